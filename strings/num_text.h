// Number to text: the exact texts of the program's number types (a sign
// position, then the digits), rounding to an integer and subscript checks.
#pragma once

#include <cstdint>

#include "strings/string_store.h"

// Each returns a new registered temporary.
StringDesc* num_text_i64(int64_t value);
StringDesc* num_text_i32(int32_t value);
// Part of the runtime's interface; this converter does not call it.
StringDesc* num_text_u8(uint32_t value);   // the low 8 bits of value
StringDesc* num_text_single(float value);
StringDesc* num_text_double(double value);

// Nearest integer, an exact half going to the even neighbour.
int64_t round_to_i64(long double x);

// offset when 0 <= offset < count (compared as unsigned), else raises error 9
// and returns 0.
int64_t check_subscript(int64_t offset, int64_t count);
