// The Windows-1252 character set as a table of the 32 bytes whose characters
// differ from their numbers (0x80 to 0x9F); every other byte is the
// character of the same number.
#include "platform/code_page_1252.h"

#include <array>
#include <cstddef>

namespace {

// clang-format off
constexpr std::array<char32_t, 32> high_characters = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,   // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,   // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,   // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,   // 98-9F
};
// clang-format on

}   // namespace

char32_t windows_1252_character(uint8_t byte)
{
    return (byte >= 0x80 && byte <= 0x9F) ? high_characters[byte - 0x80] : char32_t{byte};
}

bool windows_1252_byte(char32_t character, uint8_t* byte)
{
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
        *byte = static_cast<uint8_t>(character);
        return true;
    }
    for (std::size_t i = 0; i < high_characters.size(); ++i) {
        if (high_characters[i] == character) {
            *byte = static_cast<uint8_t>(0x80 + i);
            return true;
        }
    }
    return false;
}
