// The session on Linux: a trial connection to the X server, getcwd, and HOME or
// the password database for the home folder.
#include "platform/session.h"

#include <X11/Xlib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

DisplayReach display_reach(const std::string& name)
{
    std::string server = name.empty() ? display_name() : name;
    if (server.empty())
        return DisplayReach::not_set;
    Display* display = XOpenDisplay(server.c_str());
    if (display == nullptr)
        return DisplayReach::refused;
    XCloseDisplay(display);
    return DisplayReach::ok;
}

std::string display_name()
{
    const char* name = std::getenv("DISPLAY");
    return name == nullptr ? std::string() : std::string(name);
}

std::string current_folder()
{
    char path[65536];
    if (getcwd(path, sizeof path) == nullptr)
        return {};
    return path;
}

std::string home_folder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return home;
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return {};
}
