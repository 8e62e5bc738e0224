// Number texts as plain characters: the bytes of the integer, single and
// double texts (a sign position, then the digits) written into a caller's
// buffer, with no string store behind them.
#pragma once

#include <cstddef>
#include <cstdint>

// The room each text needs; out must hold at least that many bytes.
constexpr size_t num_chars_room_i64 = 20;
constexpr size_t num_chars_room_i32 = 11;
constexpr size_t num_chars_room_u8 = 4;
constexpr size_t num_chars_room_single = 16;
constexpr size_t num_chars_room_double = 32;

// Each writes the text into out and returns its length. The single texts
// may write anywhere in their room, the bytes past the text being scratch.
size_t num_chars_i64(int64_t value, char* out);
size_t num_chars_i32(int32_t value, char* out);
size_t num_chars_u8(uint32_t value, char* out);   // the low 8 bits of value
size_t num_chars_single(float value, char* out);
// The single text without the blank of its sign position, as files take it
// (".5", "-1.5", "1E+07", "0", "INF").
size_t num_chars_single_trimmed(float value, char* out);
size_t num_chars_double(double value, char* out);

// A real's text after its sign position, from its significant digits
// (count of them, the last not "0") and the decimal exponent of the first:
// fixed notation while the exponent is below width and at most width digits
// follow the point (".5", "120", "1.25"), else the digits with a point after
// the first, the letter, the exponent's sign and its digits, two or three
// ("1.5E-07", "1D+100"). Writes at most width + 1 bytes in fixed notation,
// count + 6 in exponent form, at out; returns the length. Count and width
// are at most 16.
size_t num_chars_layout(const char* digits, int count, int exponent, int width, char letter, char* out);
