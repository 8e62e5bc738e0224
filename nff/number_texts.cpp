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
    if (value == 0) {
        if (std::signbit(value))
            *out++ = '-';
        *out++ = '0';
        return out;
    }
    char digits[16];
    int e = 0;
    int s = shortest_digits(value, digits, &e);
    int room = s > 7 ? s : 7;
    if (std::signbit(value))
        *out++ = '-';
    if (e <= room - 1 && s - e - 1 <= room) {
        if (e >= 0) {
            for (int i = 0; i <= e; ++i)
                *out++ = i < s ? digits[i] : '0';
            if (s > e + 1)
                *out++ = '.';
            for (int i = e + 1; i < s; ++i)
                *out++ = digits[i];
        } else {
            *out++ = '.';
            for (int i = 0; i < -e - 1; ++i)
                *out++ = '0';
            for (int i = 0; i < s; ++i)
                *out++ = digits[i];
        }
        return out;
    }
    *out++ = digits[0];
    if (s > 1) {
        *out++ = '.';
        for (int i = 1; i < s; ++i)
            *out++ = digits[i];
    }
    *out++ = 'E';
    *out++ = e < 0 ? '-' : '+';
    int magnitude = e < 0 ? -e : e;
    if (magnitude >= 100)
        *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
    return out;
}

}   // namespace

char* nff_coordinate_text(float value, bool lossless, char* out)
{
    if (lossless && std::isfinite(value))
        return lossless_text(value, out);
    // The runtime's text has one sign position and no trailing blanks, so
    // trimming it is skipping a leading blank; the whole room is copied at
    // once from there instead of the text's own length.
    char text[num_chars_room_single + 1];
    text[num_chars_room_single] = ' ';
    size_t length = num_chars_single(value, text);
    size_t blank = text[0] == ' ' ? 1 : 0;
    std::memcpy(out, text + blank, nff_coordinate_room);
    return out + (length - blank);
}

char* nff_vertex_number_text(double number, char* out)
{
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
