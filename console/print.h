// Printing to the write surface: cells at the print cursor, control
// characters, wrapping at the right edge, line ends and region scrolling.
#pragma once

#include <cstdint>

#include "strings/string_store.h"

void print_fit_check(const StringDesc* item);
void print_string(const StringDesc* text, int32_t line_end);
// Part of the runtime's interface; this converter does not call it.
void cell_put(uint8_t code);
// Part of the runtime's interface; this converter does not call it.
void print_newline();
