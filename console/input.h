// The line input editor: one typed line on the write surface, split into
// comma-separated fields stored in the statement's string targets.
#pragma once

#include <array>
#include <cstdint>

#include "strings/string_store.h"

inline constexpr uint32_t input_type_string = 0x40000000;
inline constexpr int input_max_targets = 16;

// Filled by the caller, one entry per target.
extern std::array<StringDesc*, input_max_targets> input_target_table;
extern std::array<uint32_t, input_max_targets> input_type_table;

// Reads one line into the first count targets; line_end 1 ends the screen
// line afterwards. Returns at once when stop_requested is set.
void input_fields(int32_t count, int32_t line_end);
