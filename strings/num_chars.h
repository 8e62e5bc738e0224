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

// Each writes the text into out and returns its length.
size_t num_chars_i64(int64_t value, char* out);
size_t num_chars_i32(int32_t value, char* out);
size_t num_chars_u8(uint32_t value, char* out);   // the low 8 bits of value
size_t num_chars_single(float value, char* out);
size_t num_chars_double(double value, char* out);
