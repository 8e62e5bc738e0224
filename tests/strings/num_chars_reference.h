// The single and double texts as they were first made, from the C formats'
// renderings (strings/c_format.h): the reference the exhaustive tests and the
// benchmark hold today's routines to, kept as it was.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "strings/c_format.h"

namespace num_chars_reference {

// A scientific rendering with its exponent widened to three digits, and the
// positions that matter in it.
struct Rendering {
    char text[48];
    size_t length;
    size_t letter;   // position of the exponent letter
};

inline void widen_exponent(Rendering& r)
{
    if (r.length == r.letter + 4) {   // two exponent digits: put a "0" in front
        r.text[r.letter + 4] = r.text[r.letter + 3];
        r.text[r.letter + 3] = r.text[r.letter + 2];
        r.text[r.letter + 2] = '0';
        r.length += 1;
    }
}

// The scientific rendering with digits significant digits.
inline void render(Rendering& r, double x, int digits)
{
    r.length = format_e(x, digits - 1, r.text);
    r.letter = static_cast<size_t>(digits) + 2;
    widen_exponent(r);
}

// Significant digits: trailing zeros of the mantissa do not count.
inline int significant_digits(const Rendering& r, int digits)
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

inline int exponent_of(const Rendering& r)
{
    int e = (r.text[r.letter + 2] - '0') * 100 + (r.text[r.letter + 3] - '0') * 10 + (r.text[r.letter + 4] - '0');
    return r.text[r.letter + 1] == '-' ? -e : e;
}

inline size_t copy_text(const char* text, size_t length, char* out, size_t room)
{
    if (length > room)
        length = room;
    std::memcpy(out, text, length);
    return length;
}

// The text of a finite real from its rendering: fixed when the exponent is at
// most max_exponent and no more than max_fraction digits follow the point,
// else the significant digits with the exponent letter.
inline size_t real_text(double x, const Rendering& r, int s, int max_exponent, int max_fraction, char letter, char* out,
                        size_t room)
{
    if (s == 0)   // zero, of either sign
        return copy_text(" 0", 2, out, room);
    int e = exponent_of(r);
    size_t n = 0;
    if (e <= max_exponent && s - e - 1 <= max_fraction) {
        int fraction = s - e - 1 > 0 ? s - e - 1 : 0;
        n = format_f(x, fraction, out, room);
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
    return n;
}

template <typename Integer>
inline size_t integer_text(Integer value, char* out, size_t room)
{
    char* start = out;
    if (value >= 0)
        *start++ = ' ';
    auto converted = std::to_chars(start, out + room, value);
    return static_cast<size_t>(converted.ptr - out);
}

// A whole number of at most max_digits digits, not zero: its text is the sign
// position and the digits, in fixed form with no point. Saves the rendering
// for the most common values (vertex numbers, integral coordinates).
inline bool is_short_whole(double x, double limit)
{
    return x != 0 && std::fabs(x) < limit && x == std::trunc(x);
}

// ---- singles of ordinary size -------------------------------------------

// Exact powers of ten as doubles.
constexpr std::array<double, 23> powers_of_ten = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The text of a single whose decimal exponent is between -16 and 28 from its
// seven significant digits found in double arithmetic: scaling by an exact
// power of ten is one rounding, far too small to move the result unless the
// scaled value lies next to a half, and those are left to the rendering
// (returns 0). The same bytes as real_text gives for the rendering.
inline size_t ordinary_single_text(float value, char* out)
{
    double a = std::fabs(static_cast<double>(value));
    if (!(a >= 1e-16 && a < 1e28))
        return 0;
    int binary_exponent = 0;
    std::frexp(a, &binary_exponent);
    int e = static_cast<int>(std::floor((binary_exponent - 1) * 0.30102999566398120));
    double scaled = 0;
    for (int tries = 0;; ++tries) {   // put the scaled value in [1e6, 1e7)
        int k = 6 - e;
        if (tries == 3 || k < -22 || k > 22)
            return 0;
        scaled = k >= 0 ? a * powers_of_ten[static_cast<size_t>(k)] : a / powers_of_ten[static_cast<size_t>(-k)];
        if (scaled < 1e6)
            --e;
        else if (scaled >= 1e7)
            ++e;
        else
            break;
    }
    double whole = std::floor(scaled);
    double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < 1e-6)   // next to a half: the exact rendering decides
        return 0;
    int32_t n = static_cast<int32_t>(whole) + (fraction > 0.5 ? 1 : 0);
    if (n == 10000000) {
        n = 1000000;
        ++e;
    }
    char digits[8];
    std::to_chars(digits, digits + 8, n);
    int s = 7;
    while (digits[s - 1] == '0')
        --s;
    size_t length = 0;
    out[length++] = std::signbit(value) ? '-' : ' ';
    if (e <= 6 && s - e - 1 <= 7) {   // fixed: the digits around the point, no zero before it
        if (e >= 0) {
            for (int i = 0; i <= e; ++i)
                out[length++] = digits[i];
            if (s > e + 1)
                out[length++] = '.';
            for (int i = e + 1; i < s; ++i)
                out[length++] = digits[i];
        } else {
            out[length++] = '.';
            for (int i = 0; i < -e - 1; ++i)
                out[length++] = '0';
            for (int i = 0; i < s; ++i)
                out[length++] = digits[i];
        }
        return length;
    }
    out[length++] = digits[0];
    if (s > 1) {
        out[length++] = '.';
        for (int i = 1; i < s; ++i)
            out[length++] = digits[i];
    }
    out[length++] = 'E';
    out[length++] = e < 0 ? '-' : '+';
    int magnitude = e < 0 ? -e : e;
    out[length++] = static_cast<char>('0' + magnitude / 10);
    out[length++] = static_cast<char>('0' + magnitude % 10);
    return length;
}

inline size_t single_text(float value, char* out)
{
    double x = value;
    if (is_short_whole(x, 1e7))   // at most seven digits: exact in "%.6E"
        return integer_text(static_cast<int32_t>(x), out, num_chars_room_single);
    if (size_t length = ordinary_single_text(value, out); length != 0)
        return length;
    Rendering r;
    render(r, x, 7);
    if (!std::isfinite(x))
        return copy_text(r.text, r.length, out, num_chars_room_single);
    return real_text(x, r, significant_digits(r, 7), 6, 7, 'E', out, num_chars_room_single);
}

inline size_t double_text(double value, char* out)
{
    if (is_short_whole(value, 1e15))   // at most fifteen digits: exact in "%.15E", no sixteenth "9"
        return integer_text(static_cast<int64_t>(value), out, num_chars_room_double);
    Rendering r;
    render(r, value, 16);
    if (!std::isfinite(value))
        return copy_text(r.text, r.length, out, num_chars_room_double);
    if (r.text[17] == '9') {   // a ninth sixteenth digit: fifteen digits and a "0"
        render(r, value, 15);
        std::memmove(r.text + 18, r.text + 17, r.length - 17);
        r.text[17] = '0';
        r.length += 1;
        r.letter = 18;
    }
    return real_text(value, r, significant_digits(r, 16), 15, 16, 'D', out, num_chars_room_double);
}

}   // namespace num_chars_reference
