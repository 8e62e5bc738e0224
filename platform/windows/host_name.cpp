// File names between the program and Windows. The program's Windows-1252
// bytes are spelled in UTF-8, the names of every call of this layer (which
// turns them into UTF-16 for the wide-character calls); names are compared
// and matched in UTF-16 through Windows' own upper-case table, which knows
// every letter of the code page.
#include "platform/host_name.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/windows/wide_text.h"

namespace {

wchar_t name_upper(wchar_t c)
{
    return static_cast<wchar_t>(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(uintptr_t{c}))));
}

std::wstring wide_name(std::string_view name)
{
    return wide_from_utf8(name);
}

bool wide_matches(const wchar_t* p, const wchar_t* n, bool ignore_case)
{
    const wchar_t* star = nullptr;   // the last "*" seen, and where its match ends for now
    const wchar_t* resume = nullptr;
    while (*n != 0) {
        if (*p == L'*') {
            star = p++;
            resume = n;
        } else if (*p != 0 && (*p == L'?' || *p == *n || (ignore_case && name_upper(*p) == name_upper(*n)))) {
            ++p;
            ++n;
        } else if (star != nullptr) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == L'*')
        ++p;
    return *p == 0;
}

}   // namespace

std::string host_name_from_program(std::string_view program_name)
{
    return utf8_from_wide(wide_from_program(program_name));
}

bool host_names_equal_ignoring_case(std::string_view a, std::string_view b)
{
    std::wstring wide_a = wide_name(a);
    std::wstring wide_b = wide_name(b);
    if (wide_a.size() != wide_b.size())
        return false;
    for (size_t i = 0; i < wide_a.size(); ++i) {
        if (wide_a[i] != wide_b[i] && name_upper(wide_a[i]) != name_upper(wide_b[i]))
            return false;
    }
    return true;
}

bool host_name_matches(std::string_view pattern, std::string_view name, bool)
{
    // Names on Windows never differ in case alone: the match always ignores it.
    return wide_matches(wide_name(pattern).c_str(), wide_name(name).c_str(), true);
}
