// Sequential text output: one item to an output file, optionally followed by
// a space, spaces up to the next 14-column print zone, and CR LF.
#pragma once

#include <cstdint>

#include "strings/string_store.h"

// At start-up, before any file is printed to: fills the run of 32 blanks the
// fill spaces come from.
void text_output_init();

void file_print(int32_t number, const StringDesc* text, bool space_after, bool zone_after, bool newline);
