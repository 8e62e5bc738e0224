// The session on Windows: the desktop the process runs on is always there
// (no display server to reach or name), GetCurrentDirectoryW, and the user's
// profile folder for home.
#include "platform/session.h"

#include <windows.h>

#include <cstdlib>
#include <mutex>

#include "platform/windows/wide_text.h"

namespace {

struct WindowDisplay {
    std::mutex lock;
    std::string name;
};
WindowDisplay window_server;

}   // namespace

DisplayReach display_reach(const std::string&)
{
    return DisplayReach::ok;
}

std::string display_name()
{
    return {};
}

void window_display_set(const std::string& name)
{
    std::lock_guard<std::mutex> guard(window_server.lock);
    window_server.name = name;
}

std::string window_display()
{
    std::lock_guard<std::mutex> guard(window_server.lock);
    return window_server.name;
}

std::string current_folder()
{
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0)
        return {};
    std::wstring path(needed, L'\0');
    DWORD n = GetCurrentDirectoryW(needed, path.data());
    if (n == 0 || n >= needed)
        return {};
    path.resize(n);
    return utf8_from_wide(path);
}

std::string home_folder()
{
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    if (profile == nullptr || profile[0] == L'\0')
        return {};
    return utf8_from_wide(profile, wcslen(profile));
}
