// Scientific and fixed texts of a double through std::to_chars, which rounds
// the exact binary value to nearest (ties to even) as the C formats do.
#include "strings/c_format.h"

#include <charconv>
#include <cmath>

namespace {

constexpr size_t format_e_room = 40;

// An infinity's or a NaN's text as "% E" or "% f" writes it in the GNU C
// library: the sign position ("-" or a blank), then INF or NAN in the
// format's letter case. Spelled out here, as other C libraries drop the
// sign of a NaN.
size_t nonfinite_text(double x, bool upper, char* out)
{
    out[0] = std::signbit(x) ? '-' : ' ';
    const char* word = std::isnan(x) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    out[1] = word[0];
    out[2] = word[1];
    out[3] = word[2];
    out[4] = '\0';
    return 4;
}

}   // namespace

size_t format_e(double x, int precision, char* out)
{
    if (!std::isfinite(x))
        return nonfinite_text(x, true, out);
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
    if (!std::isfinite(x))
        return size > 4 ? nonfinite_text(x, false, out) : 0;
    out[0] = std::signbit(x) ? '-' : ' ';
    auto result = std::to_chars(out + 1, out + size, std::fabs(x), std::chars_format::fixed, precision);
    if (result.ec != std::errc{})
        return 0;
    return static_cast<size_t>(result.ptr - out);
}
