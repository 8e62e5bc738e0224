// Conversions between bytes and UTF-16, in one pair of functions for
// every code page the layer uses (UTF-8 for names, Windows-1252 for the
// program's texts).
#include "platform/windows/wide_text.h"

#include <windows.h>

namespace {

constexpr UINT program_code_page = 1252;

// Converts in two calls: the first, without a buffer, returns the number of UTF-16 units, the
// second fills a string of that size. The length is passed explicitly, so the text needs no
// terminating zero.
std::wstring wide_from(UINT code_page, const char* text, size_t length)
{
    // Windows treats a length of 0 as an error, so empty text is answered before the call.
    if (length == 0)
        return {};
    int count = static_cast<int>(length);
    int needed = MultiByteToWideChar(code_page, 0, text, count, nullptr, 0);
    // A failed measurement returns 0 and ends as an empty string.
    std::wstring wide(static_cast<size_t>(needed > 0 ? needed : 0), L'\0');
    if (needed > 0)
        MultiByteToWideChar(code_page, 0, text, count, wide.data(), needed);
    return wide;
}

std::string bytes_from(UINT code_page, const wchar_t* text, size_t length)
{
    if (length == 0)
        return {};
    int count = static_cast<int>(length);
    // The last two arguments must stay null: Windows rejects a default character for UTF-8.
    int needed = WideCharToMultiByte(code_page, 0, text, count, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0)
        WideCharToMultiByte(code_page, 0, text, count, bytes.data(), needed, nullptr, nullptr);
    return bytes;
}

}   // namespace

std::wstring wide_from_utf8(std::string_view text)
{
    return wide_from(CP_UTF8, text.data(), text.size());
}

std::string utf8_from_wide(const wchar_t* text, size_t length)
{
    return bytes_from(CP_UTF8, text, length);
}

std::string utf8_from_wide(const std::wstring& text)
{
    return utf8_from_wide(text.data(), text.size());
}

std::wstring wide_from_program(std::string_view text)
{
    return wide_from(program_code_page, text.data(), text.size());
}
