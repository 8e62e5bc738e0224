// Number texts for NFF files: the runtime's texts trimmed, and the lossless
// coordinate text that widens the seven-digit rules to the digits a value
// needs.
#include "nff/number_texts.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "nff/nff_rules.h"
#include "strings/num_chars.h"

static_assert(nff_coordinate_room == num_chars_room_single);
static_assert(nff_vertex_number_room == num_chars_room_double);

namespace {

// The trimmed part of a text made in a scratch buffer, copied to out.
char* put_trimmed(const char* text, size_t length, char* out)
{
    std::string_view t = nff_trimmed(std::string_view(text, length));
    std::memcpy(out, t.data(), t.size());
    return out + t.size();
}

// The significant digits and the decimal exponent of the shortest text that
// reads back as value (finite, not zero).
int shortest_digits(float value, char* digits, int* exponent)
{
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
    const char* p = text;
    int s = 0;
    for (; p < result.ptr && *p != 'e'; ++p) {
        if (*p != '.')
            digits[s++] = *p;
    }
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, *exponent);
    while (s > 1 && digits[s - 1] == '0')
        --s;
    return s;
}

// The lossless text: the default notation's rules for seven digits widened
// to the digits the value needs (fixed while the exponent is below that
// number and no more than that many digits follow the point).
char* lossless_text(float value, char* out)
{
    if (std::signbit(value))
        *out++ = '-';
    if (value == 0) {
        *out++ = '0';
        return out;
    }
    char digits[16];
    int e = 0;
    int s = shortest_digits(value, digits, &e);
    return out + num_chars_layout(digits, s, e, s > 7 ? s : 7, 'E', out);
}

}   // namespace

char* nff_coordinate_text(float value, bool lossless, char* out)
{
    if (lossless && std::isfinite(value))
        return lossless_text(value, out);
    return out + num_chars_single_trimmed(value, out);
}

char* nff_vertex_number_text(double number, char* out)
{
    if (std::fabs(number) < 1e15 && number == std::trunc(number))   // the plain digits
        return std::to_chars(out, out + nff_vertex_number_room, static_cast<int64_t>(number)).ptr;
    char text[num_chars_room_double];
    return put_trimmed(text, num_chars_double(number, text), out);
}

std::string nff_count_text(int64_t count)
{
    char text[num_chars_room_i64];
    return std::string(nff_trimmed(std::string_view(text, num_chars_i64(count, text))));
}

std::string nff_count_text(int32_t count)
{
    char text[num_chars_room_i32];
    return std::string(nff_trimmed(std::string_view(text, num_chars_i32(count, text))));
}
