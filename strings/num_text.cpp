// Number to text: a sign position and the digits for the integers; for the
// reals the significant digits of the C scientific rendering, shown fixed
// without a leading zero or in exponent form. Also round_to_i64 and
// check_subscript.
#include "strings/num_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "frame/errors.h"
#include "strings/c_format.h"

namespace {

constexpr int32_t room_i64 = 20;
constexpr int32_t room_i32 = 11;
constexpr int32_t room_u8 = 4;
constexpr int32_t room_single = 16;
constexpr int32_t room_double = 32;

// A scientific rendering with its exponent widened to three digits, and the
// positions that matter in it.
struct Rendering {
    char text[48];
    size_t length;
    size_t letter;   // position of the exponent letter
};

void widen_exponent(Rendering& r)
{
    if (r.length == r.letter + 4) {   // two exponent digits: put a "0" in front
        r.text[r.letter + 4] = r.text[r.letter + 3];
        r.text[r.letter + 3] = r.text[r.letter + 2];
        r.text[r.letter + 2] = '0';
        r.length += 1;
    }
}

// The scientific rendering with digits significant digits.
void render(Rendering& r, double x, int digits)
{
    r.length = format_e(x, digits - 1, r.text);
    r.letter = static_cast<size_t>(digits) + 2;
    widen_exponent(r);
}

// Significant digits: trailing zeros of the mantissa do not count.
int significant_digits(const Rendering& r, int digits)
{
    int s = digits;
    for (size_t i = r.letter - 1; i >= 1 && s > 0; --i) {
        if (r.text[i] == '.')
            continue;
        if (r.text[i] != '0')
            break;
        --s;
    }
    return s;
}

int exponent_of(const Rendering& r)
{
    int e = (r.text[r.letter + 2] - '0') * 100 + (r.text[r.letter + 3] - '0') * 10 + (r.text[r.letter + 4] - '0');
    return r.text[r.letter + 1] == '-' ? -e : e;
}

StringDesc* text_result(const char* text, size_t length, int32_t room)
{
    StringDesc* result = string_new(room, true);
    if (length > static_cast<size_t>(room))
        length = static_cast<size_t>(room);
    std::memcpy(result->chars, text, length);
    result->len = static_cast<int32_t>(length);
    return result;
}

// The text of a finite real from its rendering: fixed when the exponent is at
// most max_exponent and no more than max_fraction digits follow the point,
// else the significant digits with the exponent letter.
StringDesc* real_text(double x, const Rendering& r, int s, int max_exponent, int max_fraction, char letter,
                      int32_t room)
{
    if (s == 0)   // zero, of either sign
        return text_result(" 0", 2, room);
    int e = exponent_of(r);
    StringDesc* result = string_new(room, true);
    char* out = reinterpret_cast<char*>(result->chars);
    size_t n = 0;
    if (e <= max_exponent && s - e - 1 <= max_fraction) {
        int fraction = s - e - 1 > 0 ? s - e - 1 : 0;
        n = format_f(x, fraction, out, static_cast<size_t>(room));
        if (n > 1 && out[1] == '0') {   // no zero before the point
            std::memmove(out + 1, out + 2, n - 2);
            --n;
        }
    } else {
        size_t mantissa = s == 1 ? 2 : static_cast<size_t>(s) + 2;   // sign, digit, point, further digits
        std::memcpy(out, r.text, mantissa);
        n = mantissa;
        out[n++] = letter;
        out[n++] = r.text[r.letter + 1];
        size_t first = e >= -99 && e <= 99 ? r.letter + 3 : r.letter + 2;
        for (size_t i = first; i < r.letter + 5; ++i)
            out[n++] = r.text[i];
    }
    result->len = static_cast<int32_t>(n);
    return result;
}

template <typename Integer>
StringDesc* integer_text(Integer value, int32_t room)
{
    StringDesc* result = string_new(room, true);
    char* out = reinterpret_cast<char*>(result->chars);
    char* start = out;
    if (value >= 0)
        *start++ = ' ';
    auto converted = std::to_chars(start, out + room, value);
    result->len = static_cast<int32_t>(converted.ptr - out);
    return result;
}

}  // namespace

StringDesc* num_text_i64(int64_t value)
{
    return integer_text(value, room_i64);
}

StringDesc* num_text_i32(int32_t value)
{
    return integer_text(value, room_i32);
}

StringDesc* num_text_u8(uint32_t value)
{
    return integer_text(static_cast<int32_t>(value & 0xFF), room_u8);
}

StringDesc* num_text_single(float value)
{
    double x = value;
    Rendering r;
    render(r, x, 7);
    if (!std::isfinite(x))
        return text_result(r.text, r.length, room_single);
    return real_text(x, r, significant_digits(r, 7), 6, 7, 'E', room_single);
}

StringDesc* num_text_double(double value)
{
    Rendering r;
    render(r, value, 16);
    if (!std::isfinite(value))
        return text_result(r.text, r.length, room_double);
    if (r.text[17] == '9') {   // a ninth sixteenth digit: fifteen digits and a "0"
        render(r, value, 15);
        std::memmove(r.text + 18, r.text + 17, r.length - 17);
        r.text[17] = '0';
        r.length += 1;
        r.letter = 18;
    }
    return real_text(value, r, significant_digits(r, 16), 15, 16, 'D', room_double);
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
    raise_error(9);
    return 0;
}
