// The program's strings are Windows-1252 bytes; the wide-character Windows
// calls take and give UTF-16. Internal to the Windows layer.
#pragma once

#include <string>

// Windows-1252 bytes (up to the first zero byte) as UTF-16.
std::wstring wide_from_program(const char* text);
// UTF-16 as Windows-1252 bytes; a character the code page lacks becomes "?".
std::string program_from_wide(const wchar_t* text, size_t length);
std::string program_from_wide(const std::wstring& text);
