// The name that --as-window gives the window's object-name rule: UTF-8 read
// character by character and each character turned into its Windows-1252
// byte, and refused where the window's prompt could not have stored it.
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

// The longest line the window's prompt keeps, in typed bytes.
constexpr size_t typed_line_limit = 255;

// Whether the window's prompt stores a typed byte in its line: Enter (13)
// ends the line, backspace (8) and the bell (7) act instead, a tab (9)
// arrives as blanks, and 10 to 12 and 28 to 31 are ignored.
bool typed_byte_stored(uint8_t byte)
{
    return !(byte >= 7 && byte <= 13) && !(byte >= 28 && byte <= 31);
}

// Why the window's prompt cannot store the typed bytes of utf8_name as one
// line; "" when it can. A comma ends the name unless the line opens with a
// double quote, which is not stored and whose field then ends at the next
// double quote; so a name with a comma is typed after a double quote and
// holds none, and no name starts with one.
std::string typed_line_refusal(std::string_view utf8_name, std::string_view typed)
{
    char text[160];
    for (size_t i = 0; i < utf8_name.size(); ++i) {
        uint8_t byte = static_cast<uint8_t>(utf8_name[i]);
        if (byte < 0x80 && !typed_byte_stored(byte)) {
            std::snprintf(text, sizeof text, "byte %zu of the name is 0x%02X, which the window's prompt cannot store",
                          i + 1, static_cast<unsigned>(byte));
            return text;
        }
    }
    bool comma = typed.find(',') != std::string_view::npos;
    size_t limit = comma ? typed_line_limit - 1 : typed_line_limit;   // room for the opening quote
    if (!typed.empty() && typed[0] == '"')
        return "the name starts with a double quote, which the window's prompt takes for the start of a quoted "
               "name";
    if (comma && typed.find('"') != std::string_view::npos)
        return "the name holds a comma and a double quote: the window's prompt takes a comma only inside quotes, "
               "which the name's double quote would end";
    if (typed.size() > limit) {
        std::snprintf(text, sizeof text, "the name has %zu characters; the window's prompt takes at most %zu%s",
                      typed.size(), limit, comma ? " with a comma, which it takes only inside quotes" : "");
        return text;
    }
    return "";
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
    std::string refusal = typed_line_refusal(utf8_name, converted);
    if (!refusal.empty()) {
        *error = "--as-window: " + refusal;
        return false;
    }
    *bytes = std::move(converted);
    return true;
}
