// Conversions between the program's Windows-1252 bytes and UTF-16.
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <cstring>

namespace {

// Both directions ask the conversion call for the size first, allocate exactly that much, then
// convert into the string; a size of zero or less yields an empty string.
constexpr UINT program_code_page = 1252;

}   // namespace

std::wstring wide_from_program(const char* text)
{
    int length = static_cast<int>(std::strlen(text));
    // The conversion call counts a zero length as an error, so empty text returns before it.
    if (length == 0)
        return {};
    // The length leaves out the terminator, so the returned count has none either.
    int needed = MultiByteToWideChar(program_code_page, 0, text, length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(needed > 0 ? needed : 0), L'\0');
    if (needed > 0)
        MultiByteToWideChar(program_code_page, 0, text, length, wide.data(), needed);
    return wide;
}

std::string program_from_wide(const wchar_t* text, size_t length)
{
    if (length == 0)
        return {};
    int count = static_cast<int>(length);
    int needed = WideCharToMultiByte(program_code_page, 0, text, count, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0)
        WideCharToMultiByte(program_code_page, 0, text, count, bytes.data(), needed, "?", nullptr);
    return bytes;
}

std::string program_from_wide(const std::wstring& text)
{
    return program_from_wide(text.data(), text.size());
}
