// The name that --as-window gives the window's object-name rule: UTF-8 read
// character by character and each character turned into its Windows-1252
// byte.
#include "batch/cli/window_name.h"

#include <cstdint>
#include <cstdio>

#include "batch/base/quote.h"
#include "platform/code_page_1252.h"

namespace {

// The character that starts at name[*at], *at moved past it; false when no
// UTF-8 character starts there (a stray byte, a cut or overlong sequence, a
// surrogate).
bool next_character(std::string_view name, size_t* at, char32_t* character)
{
    auto byte = [&name](size_t i) { return static_cast<unsigned char>(name[i]); };
    unsigned char lead = byte(*at);
    size_t length = lead < 0x80                   ? 1
                    : lead >= 0xC2 && lead < 0xE0 ? 2
                    : lead >= 0xE0 && lead < 0xF0 ? 3
                    : lead >= 0xF0 && lead < 0xF5 ? 4
                                                  : 0;
    if (length == 0 || *at + length > name.size())
        return false;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(*at + k) & 0xC0) != 0x80)
            return false;
        value = (value << 6) | (byte(*at + k) & 0x3F);
    }
    constexpr char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    *at += length;
    *character = value;
    return true;
}

}   // namespace

bool batch_window_name(std::string_view utf8_name, std::string* bytes, std::string* error)
{
    std::string converted;
    for (size_t at = 0; at < utf8_name.size();) {
        size_t start = at;
        char32_t character = 0;
        uint8_t byte = 0;
        char text[96];
        if (!next_character(utf8_name, &at, &character)) {
            std::snprintf(text, sizeof text, "--as-window: the name is not UTF-8 (byte %zu is 0x%02X)", start + 1,
                          static_cast<unsigned>(static_cast<unsigned char>(utf8_name[start])));
            *error = text;
            return false;
        }
        if (!windows_1252_byte(character, &byte)) {
            std::snprintf(text, sizeof text, " (U+%04X) is not a Windows-1252 character",
                          static_cast<unsigned>(character));
            *error = "--as-window: " + quote_text(utf8_name.substr(start, at - start)) + text;
            return false;
        }
        converted += static_cast<char>(byte);
    }
    *bytes = std::move(converted);
    return true;
}
