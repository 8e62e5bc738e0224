// Scientific and fixed texts of a double through std::to_chars, which rounds
// the exact binary value to nearest (ties to even) as the C formats do.
#include "strings/c_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr size_t format_e_room = 40;

}   // namespace

size_t format_e(double x, int precision, char* out)
{
    if (!std::isfinite(x))   // the C library's own words for infinities and NaNs
        return static_cast<size_t>(std::snprintf(out, format_e_room, "% .*E", precision, x));
    out[0] = std::signbit(x) ? '-' : ' ';
    auto result = std::to_chars(out + 1, out + format_e_room, std::fabs(x), std::chars_format::scientific, precision);
    size_t length = static_cast<size_t>(result.ptr - out);
    size_t letter = precision > 0 ? static_cast<size_t>(precision) + 3 : 2;   // sign, digit, point, digits
    out[letter] = 'E';
    return length;
}

size_t format_f(double x, int precision, char* out, size_t size)
{
    if (size < 2)
        return 0;
    if (!std::isfinite(x)) {
        int length = std::snprintf(out, size, "% .*f", precision, x);
        return length > 0 && static_cast<size_t>(length) < size ? static_cast<size_t>(length) : 0;
    }
    out[0] = std::signbit(x) ? '-' : ' ';
    auto result = std::to_chars(out + 1, out + size, std::fabs(x), std::chars_format::fixed, precision);
    if (result.ec != std::errc{})
        return 0;
    return static_cast<size_t>(result.ptr - out);
}
