// The key translation table, built at compile time from the keys that
// translate: the character keys with their scan codes and Ctrl and Alt
// codes, and the extended keys with their Shift, Ctrl and Alt codes.
#include "data/key_table.h"

namespace {

struct CharacterKeys {
    int32_t unshifted;   // the two characters of one key (the same twice for
    int32_t shifted;     // keys with a single character)
    int32_t scan;
    int32_t ctrl;   // 0: nothing is queued
    int32_t alt;
};

// clang-format off
constexpr CharacterKeys character_keys[] = {
    // chars      scan  Ctrl    Alt
    { 27,  27,     1,    27,      0 },     // Esc
    { 49,  33,     2,     0, 0x7800 },     // 1 !
    { 50,  64,     3, 0x0300, 0x7900 },    // 2 @
    { 51,  35,     4,     0, 0x7A00 },     // 3 #
    { 52,  36,     5,     0, 0x7B00 },     // 4 $
    { 53,  37,     6,     0, 0x7C00 },     // 5 %
    { 54,  94,     7,    30, 0x7D00 },     // 6 ^
    { 55,  38,     8,     0, 0x7E00 },     // 7 &
    { 56,  42,     9,     0, 0x7F00 },     // 8 *
    { 57,  40,    10,     0, 0x8000 },     // 9 (
    { 48,  41,    11,     0, 0x8100 },     // 0 )
    { 45,  95,    12,    31, 0x8200 },     // - _
    { 61,  43,    13,     0, 0x8300 },     // = +
    {  8,   8,    14,   127, 0x0E00 },     // Backspace
    {  9,   9,    15, 0x9400,     0 },     // Tab (Shift+Tab below)
    { 13,  13,    28,    10,      0 },     // Enter
    { 32,  32,    57,    32,      0 },     // space
    { 91, 123,    26,    27, 0x1A00 },     // [ {
    { 93, 125,    27,    29, 0x1B00 },     // ] }
    { 92, 124,    43,    28, 0x2B00 },     // backslash, vertical bar
    { 59,  58,    39,     0, 0x2700 },     // ; :
    { 39,  34,    40,     0, 0x2800 },     // ' "
    { 96, 126,    41,     0, 0x2900 },     // ` ~
    { 44,  60,    51,     0, 0x3300 },     // , <
    { 46,  62,    52,     0, 0x3400 },     // . >
    { 47,  63,    53,     0, 0x3500 },     // / ?
};

// Scan codes of the letters A to Z.
constexpr int32_t letter_scan[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,   // A-M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,   // N-Z
};

struct ExtendedKey {
    int32_t code;
    int32_t scan;
    int32_t shift;
    int32_t ctrl;
    int32_t alt;
};

constexpr ExtendedKey extended_keys[] = {
    //  code    scan  Shift   Ctrl    Alt
    { 0x4700,   71, 0x4700, 0x7700, 0x9700 },   // Home
    { 0x4800,   72, 0x4800, 0x8D00, 0x9800 },   // Up
    { 0x4900,   73, 0x4900, 0x8400, 0x9900 },   // Page Up
    { 0x4B00,   75, 0x4B00, 0x7300, 0x9B00 },   // Left
    { 0x4D00,   77, 0x4D00, 0x7400, 0x9D00 },   // Right
    { 0x4F00,   79, 0x4F00, 0x7500, 0x9F00 },   // End
    { 0x5000,   80, 0x5000, 0x9100, 0xA000 },   // Down
    { 0x5100,   81, 0x5100, 0x7600, 0xA100 },   // Page Down
    { 0x5200,   82, 0x5200, 0x9200, 0xA200 },   // Insert
    { 0x5300,   83, 0x5300, 0x9300, 0xA300 },   // Delete
    { 0x8500,   87, 0x8500, 0x8900, 0x8B00 },   // F11
    { 0x8600,   88, 0x8600, 0x8A00, 0x8C00 },   // F12
};
// clang-format on

constexpr int32_t shift_tab = 0x0F00;

constexpr KeyTableRow character_row(int32_t code, int32_t scan, int32_t shifted, int32_t ctrl, int32_t alt)
{
    KeyTableRow row{};
    row[key_column_scan] = scan;
    row[key_column_plain] = code;
    row[key_column_shift] = shifted;
    row[key_column_ctrl] = ctrl;
    row[key_column_alt] = alt;
    return row;
}

constexpr std::array<KeyTableRow, key_table_rows> build_table()
{
    std::array<KeyTableRow, key_table_rows> table{};
    for (const CharacterKeys& key : character_keys) {
        for (int32_t code : {key.unshifted, key.shifted})
            table[code] = character_row(code, key.scan, code, key.ctrl, key.alt);
    }
    table[9][key_column_shift] = shift_tab;
    for (int32_t letter = 0; letter < 26; ++letter) {
        int32_t scan = letter_scan[letter];
        for (int32_t code : {'A' + letter, 'a' + letter})
            table[code] = character_row(code, scan, code, letter + 1, scan * 256);
    }
    for (int32_t f = 0; f < 10; ++f) {   // F1 to F10 step by 0x100 in every column
        int32_t code = 0x3B00 + f * 0x100;
        table[key_table_extended_rows + (code >> 8)] =
            character_row(code, 59 + f, 0x5400 + f * 0x100, 0x5E00 + f * 0x100, 0x6800 + f * 0x100);
    }
    for (const ExtendedKey& key : extended_keys)
        table[key_table_extended_rows + (key.code >> 8)] =
            character_row(key.code, key.scan, key.shift, key.ctrl, key.alt);
    return table;
}

}   // namespace

constinit const std::array<KeyTableRow, key_table_rows> key_translation_table = build_table();
