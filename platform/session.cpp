// The session on Linux: a trial connection to the X server, the name of the
// window's server, getcwd, and HOME or the password database for the home folder.
#include "platform/session.h"

#include <X11/Xlib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace {

// The window's server as last named; the window thread sets it while the
// program and housekeeping threads may be reading it.
struct WindowDisplay {
    std::mutex lock;
    std::string name;
};
WindowDisplay window_server;

}   // namespace

DisplayReach display_reach(const std::string& name)
{
    std::string server = name.empty() ? display_name() : name;
    if (server.empty())
        return DisplayReach::not_set;
    // The trial connection is left open for the life of the process: a
    // server that resets when its last client leaves (a bare Xvfb) would
    // otherwise refuse the window's own connection, made a moment later.
    if (XOpenDisplay(server.c_str()) == nullptr)
        return DisplayReach::refused;
    return DisplayReach::ok;
}

std::string display_name()
{
    const char* name = std::getenv("DISPLAY");
    return name == nullptr ? std::string() : std::string(name);
}

void window_display_set(const std::string& name)
{
    std::lock_guard<std::mutex> guard(window_server.lock);
    window_server.name = name;
}

std::string window_display()
{
    {
        std::lock_guard<std::mutex> guard(window_server.lock);
        if (!window_server.name.empty())
            return window_server.name;
    }
    return display_name();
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
