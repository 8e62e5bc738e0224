// The quoting of names in messages. A character counts as printable when it
// is ASCII from blank to '~' or a well-formed UTF-8 sequence for a character
// outside the C1 controls, the line and paragraph separators and the
// direction and zero-width format characters (which reorder or hide text).
#include "batch/base/quote.h"

#include <cstdint>

namespace {

// The code of the well-formed UTF-8 character at text[at] and its length,
// or a length of 0 when the bytes there start none.
size_t character_at(std::string_view text, size_t at, uint32_t* code)
{
    auto byte = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t first = byte(at);
    *code = first;
    if (first < 0x80)
        return 1;
    size_t length = first >= 0xC2 && first <= 0xDF   ? 2
                    : (first & 0xF0) == 0xE0         ? 3
                    : first >= 0xF0 && first <= 0xF4 ? 4
                                                     : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    *code = first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        *code = *code << 6 | (byte(at + i) & 0x3F);
    }
    static constexpr uint32_t lowest[5] = {0, 0, 0x80, 0x800, 0x10000};
    bool well_formed = *code >= lowest[length] && *code <= 0x10FFFF && !(*code >= 0xD800 && *code <= 0xDFFF);
    return well_formed ? length : 0;
}

// The length of the printable character at text[at], or 0 when it is not one.
size_t printable_length(std::string_view text, size_t at)
{
    uint32_t code = 0;
    size_t length = character_at(text, at, &code);
    bool hidden = code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) || (code >= 0x200B && code <= 0x200F) ||
                  (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x206F) || code == 0xFEFF;
    return hidden ? 0 : length;
}

bool all_printable(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        size_t length = printable_length(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

}   // namespace

size_t utf8_length(std::string_view text, size_t at)
{
    uint32_t code = 0;
    return character_at(text, at, &code);
}

std::string escaped_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    for (size_t at = 0; at < text.size();) {
        char c = text[at];
        size_t length = printable_length(text, at);
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += c;
            ++at;
            continue;
        }
        if (length != 0) {
            out.append(text.substr(at, length));
            at += length;
            continue;
        }
        static constexpr char named[] = "\a\b\t\n\v\f\r\x1b";
        static constexpr char letters[] = "abtnvfre";
        size_t k = 0;
        while (k < 8 && named[k] != c)
            ++k;
        out += '\\';
        if (k < 8) {
            out += letters[k];
        } else {
            auto value = static_cast<uint8_t>(c);
            out += static_cast<char>('0' + (value >> 6));
            out += static_cast<char>('0' + ((value >> 3) & 7));
            out += static_cast<char>('0' + (value & 7));
        }
        ++at;
    }
    return out;
}

std::string quote_text(std::string_view text)
{
    std::string out(1, '\'');
    out += escaped_text(text);
    out += '\'';
    return out;
}

std::string quote_name(std::string_view name)
{
    if (!name.empty() && all_printable(name))
        return std::string(name);
    return quote_text(name);
}
