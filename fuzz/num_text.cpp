// Fuzz target: the number texts of every type against their properties. The
// first byte picks the type, the next eight are the value's bits. A real's
// text reads back as the value rounded to 7 (single) or 16 (double)
// significant digits, has no zero before the point, takes the exponent form
// exactly when fixed notation would need too many digits, and stays within
// its length bound; an integer's text is its decimal digits after a sign.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "strings/num_text.h"
#include "strings/string_store.h"

namespace {

void check(bool holds, const char* property, const std::string& text)
{
    if (holds)
        return;
    std::fprintf(stderr, "num_text: %s fails for \"%s\"\n", property, text.c_str());
    std::abort();
}

std::string take_text(StringDesc* d)
{
    std::string text(reinterpret_cast<const char*>(d->chars), static_cast<size_t>(d->len));
    temp_release_to(1, 0);
    return text;
}

// The C library's "% .<digits>E" rendering with a three-digit exponent.
std::string exponent_rendering(double x, int digits)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "% .*E", digits, x);
    std::string text = buffer;
    size_t e = text.find('E');
    if (text.size() - e == 4)   // E, sign and two digits
        text.insert(e + 2, "0");
    return text;
}

// What a real's text must stand for: the rounded mantissa digits (trailing
// zeros dropped) and the decimal exponent.
struct Rounded {
    std::string digits;   // significant digits, at least one
    int exponent;
    double value;   // the rounded value as the C library reads it
};

Rounded rounded(double x, int significant)
{
    std::string text = exponent_rendering(x, significant - 1);
    if (significant == 16 && text[17] == '9')   // a sixteenth digit of 9 rounds to fifteen
        text = exponent_rendering(x, 14);
    size_t e = text.find('E');
    Rounded r;
    r.digits = text.substr(1, 1) + text.substr(3, e - 3);
    while (r.digits.size() > 1 && r.digits.back() == '0')
        r.digits.pop_back();
    r.exponent = std::atoi(text.c_str() + e + 1);
    r.value = std::strtod(text.c_str(), nullptr);
    return r;
}

// Checks a real's text against its value: significant 7 or 16, exponent
// letter E or D, the largest fixed exponent 6 or 15, and the length bound.
void check_real(double x, const std::string& text, int significant, char letter, size_t longest)
{
    check(text.size() <= longest, "length bound", text);
    if (!std::isfinite(x))
        return;   // the C library's text for infinities and NaN
    check(text[0] == (std::signbit(x) && x != 0 ? '-' : ' '), "sign position", text);
    if (x == 0) {
        check(text == " 0", "zero text", text);
        return;
    }
    Rounded r = rounded(x, significant);
    if (r.value == 0) {
        check(text == " 0", "zero text", text);
        return;
    }
    int s = static_cast<int>(r.digits.size());
    bool fixed = r.exponent <= significant - 1 && r.exponent - s >= -(significant + 1);
    size_t letter_at = text.find(letter);
    check(fixed == (letter_at == std::string::npos), "exponent form exactly when the rules say", text);
    check(text.find(significant == 7 ? 'D' : 'E') == std::string::npos, "exponent letter", text);
    check(text.size() < 2 || text[1] != '0', "no zero before the point", text);
    // A fixed text with no digit after the point shows the value's whole
    // integer part, at most 7 or 16 digits: that is its rounding then.
    double expected = r.value;
    if (fixed && s - r.exponent - 1 < 0) {
        char whole[400];
        std::snprintf(whole, sizeof whole, "%.0f", x);
        expected = std::strtod(whole, nullptr);
    }
    std::string readable = text;
    if (letter_at != std::string::npos)
        readable[letter_at] = 'E';
    check(std::strtod(readable.c_str(), nullptr) == expected, "reads back as the rounded value", text);
    size_t point = text.find('.');
    if (fixed && point != std::string::npos) {
        check(point + 1 < text.size(), "digits after the point", text);
        check(text.back() != '0', "no trailing zero after the point", text);
    }
}

void check_integer(int64_t value, const std::string& text, size_t room)
{
    std::string digits = std::to_string(value);
    check(text == (value < 0 ? digits : " " + digits), "decimal digits after a sign position", text);
    check(text.size() <= room, "room", text);
}

bool started = false;

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!started) {
        string_store_init();
        string_store_startup();
        started = true;
    }
    if (size < 1)
        return 0;
    uint64_t bits = 0;
    std::memcpy(&bits, data + 1, size - 1 < 8 ? size - 1 : 8);
    switch (data[0] % 5) {
    case 0: {
        float x;
        uint32_t low = static_cast<uint32_t>(bits);
        std::memcpy(&x, &low, 4);
        check_real(x, take_text(num_text_single(x)), 7, 'E', 13);
        break;
    }
    case 1: {
        double x;
        std::memcpy(&x, &bits, 8);
        check_real(x, take_text(num_text_double(x)), 16, 'D', 23);
        break;
    }
    case 2:
        check_integer(static_cast<int64_t>(bits), take_text(num_text_i64(static_cast<int64_t>(bits))), 20);
        break;
    case 3:
        check_integer(static_cast<int32_t>(bits), take_text(num_text_i32(static_cast<int32_t>(bits))), 11);
        break;
    default:
        check_integer(bits & 0xFF, take_text(num_text_u8(static_cast<uint32_t>(bits))), 4);
        break;
    }
    if (pending_error.load() != ErrorCode::none)
        check(false, "no error raised", "");
    return 0;
}
