// Host file names on Linux: UTF-8 made from the program's Windows-1252 bytes,
// and names compared and matched character by character with the letter
// case of the Latin letters folded.
#include "platform/host_name.h"

#include "platform/code_page_1252.h"

#include <array>
#include <cstdint>
#include <vector>

namespace {

void append_utf8(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {   // every character of Windows-1252 lies below 0x10000
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A byte that does not start a well-formed UTF-8 sequence stands for itself,
// above every character, so that it equals nothing but the same byte.
constexpr char32_t stray_byte_base = 0x110000;

// The next character of a UTF-8 name from position i, which it advances.
char32_t next_character(std::string_view name, size_t& i)
{
    auto byte = [&](size_t k) { return static_cast<uint8_t>(name[k]); };
    uint8_t lead = byte(i);
    int length = lead < 0x80             ? 1
                 : (lead & 0xE0) == 0xC0 ? 2
                 : (lead & 0xF0) == 0xE0 ? 3
                 : (lead & 0xF8) == 0xF0 ? 4
                                         : 0;
    if (length == 1) {
        ++i;
        return lead;
    }
    char32_t c = length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    bool well_formed = length != 0 && i + length <= name.size();
    for (int k = 1; well_formed && k < length; ++k) {
        well_formed = (byte(i + k) & 0xC0) == 0x80;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (well_formed && (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
        well_formed = false;   // an overlong form, a surrogate or beyond Unicode
    if (!well_formed) {
        ++i;
        return stray_byte_base + lead;
    }
    i += static_cast<size_t>(length);
    return c;
}

// The small letter of a capital of the Latin alphabets (Basic Latin, Latin-1
// and Latin Extended-A, and the hooked f of Windows-1252); other characters
// stay as they are.
char32_t small_letter(char32_t c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 0x20;
    if (c == 0x178)
        return 0xFF;   // Ÿ
    if (c == 0x191)
        return 0x192;   // Ƒ
    bool even_capitals = (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    bool odd_capitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((even_capitals && c % 2 == 0) || (odd_capitals && c % 2 == 1))
        return c + 1;
    return c;
}

std::vector<char32_t> characters(std::string_view name, bool ignore_case)
{
    std::vector<char32_t> result;
    result.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        char32_t c = next_character(name, i);
        result.push_back(ignore_case ? small_letter(c) : c);
    }
    return result;
}

}   // namespace

std::string host_name_from_program(std::string_view program_name)
{
    std::string out;
    out.reserve(program_name.size());
    for (char byte : program_name)
        append_utf8(windows_1252_character(static_cast<uint8_t>(byte)), out);
    return out;
}

bool host_names_equal_ignoring_case(std::string_view a, std::string_view b)
{
    return characters(a, true) == characters(b, true);
}

bool host_name_matches(std::string_view pattern, std::string_view name, bool ignore_case)
{
    std::vector<char32_t> p = characters(pattern, ignore_case);
    std::vector<char32_t> n = characters(name, ignore_case);
    // Greedy matching with one step back: after a mismatch the latest "*"
    // takes one more character of the name.
    size_t pi = 0;
    size_t ni = 0;
    size_t star = SIZE_MAX;
    size_t star_name = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == U'*') {
            star = pi++;
            star_name = ni;
        } else if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (star != SIZE_MAX) {
            pi = star + 1;
            ni = ++star_name;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'*')
        ++pi;
    return pi == p.size();
}
