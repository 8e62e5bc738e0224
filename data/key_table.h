// The key translation table: 528 rows of ten columns. Rows 0-255 belong to
// the character codes, 256-511 to the extended codes by their high byte,
// 512-527 to keypad codes. Column 1 is the scan code, 2 the code with no
// modifier, 3 with Shift, 4 with Ctrl, 5 with Alt.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int key_table_rows = 528;
inline constexpr int key_table_columns = 10;
using KeyTableRow = std::array<int32_t, key_table_columns>;

extern const std::array<KeyTableRow, key_table_rows> key_translation_table;
