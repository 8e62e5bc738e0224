// Number to text in the string store: each text is made by the characters
// functions of num_chars.h straight into a new registered temporary. Also
// round_to_i64 and check_subscript.
#include "strings/num_text.h"

#include <cmath>

#include "core/errors.h"
#include "strings/num_chars.h"

namespace {

// A new temporary of room bytes holding what make writes into it.
template <typename Make>
StringDesc* text_of(size_t room, Make make)
{
    StringDesc* result = string_new(static_cast<int32_t>(room), true);
    result->len = static_cast<int32_t>(make(reinterpret_cast<char*>(result->chars)));
    return result;
}

}   // namespace

StringDesc* num_text_i64(int64_t value)
{
    return text_of(num_chars_room_i64, [value](char* out) { return num_chars_i64(value, out); });
}

StringDesc* num_text_i32(int32_t value)
{
    return text_of(num_chars_room_i32, [value](char* out) { return num_chars_i32(value, out); });
}

StringDesc* num_text_u8(uint32_t value)
{
    return text_of(num_chars_room_u8, [value](char* out) { return num_chars_u8(value, out); });
}

StringDesc* num_text_single(float value)
{
    return text_of(num_chars_room_single, [value](char* out) { return num_chars_single(value, out); });
}

StringDesc* num_text_double(double value)
{
    return text_of(num_chars_room_double, [value](char* out) { return num_chars_double(value, out); });
}

int64_t round_to_i64(long double x)
{
    // The processor's answer outside the range, and for a NaN: the most negative value.
    if (!(x >= -9223372036854775808.0L && x < 9223372036854775808.0L))
        return INT64_MIN;
    long double whole = std::floor(x);
    long double fraction = x - whole;
    if (fraction > 0.5L || (fraction == 0.5L && std::fmod(whole, 2.0L) != 0))
        whole += 1;
    if (whole >= 9223372036854775808.0L)
        return INT64_MIN;
    return static_cast<int64_t>(whole);
}

int64_t check_subscript(int64_t offset, int64_t count)
{
    if (static_cast<uint64_t>(offset) < static_cast<uint64_t>(count))
        return offset;
    raise_error(ErrorCode::subscript_out_of_range);
    return 0;
}
