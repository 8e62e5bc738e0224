// The key translation table: 528 rows of ten columns. Rows 0-255 belong to
// the character codes, 256-511 to the extended codes by their high byte,
// 512-527 to keypad codes. Column 1 is the scan code (0: the code is queued
// untranslated), 2 the code to queue with no modifier, 3 with Shift, 4 with
// Ctrl, 5 with Alt; 0 there queues nothing, 256 or more is an extended key.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int key_table_rows = 528;
inline constexpr int key_table_columns = 10;
using KeyTableRow = std::array<int32_t, key_table_columns>;

inline constexpr int key_column_scan = 1;
inline constexpr int key_column_plain = 2;
inline constexpr int key_column_shift = 3;
inline constexpr int key_column_ctrl = 4;
inline constexpr int key_column_alt = 5;

inline constexpr int key_table_extended_rows = 256;   // row of extended code c: 256 + (c >> 8)
inline constexpr int key_table_keypad_rows = 512;

extern const std::array<KeyTableRow, key_table_rows> key_translation_table;
