// Text between the host layer's bytes and UTF-16, for the wide-character
// Windows calls: names in UTF-8 (as on Linux), and the program's own
// Windows-1252 texts for what it shows. Internal to the Windows layer.
#pragma once

#include <string>
#include <string_view>

// UTF-8 as UTF-16, and back.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(const wchar_t* text, size_t length);
std::string utf8_from_wide(const std::wstring& text);

// Windows-1252 bytes as UTF-16.
std::wstring wide_from_program(std::string_view text);
