// Test support for whole-program tests: the program as a child process
// (support/child_process.h), finding its X window, typing into it, reading its pixels and
// asking it to close. Header-only; include as "support/window_process.h".
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace test_support {

// A window can go between being listed and being looked at (Wine makes and
// drops windows of its own): such a request fails and the test goes on,
// where Xlib's own handler would end the test program. Other errors are
// told on standard error.
inline int x_error_told(Display* display, XErrorEvent* event)
{
    if (event->error_code == BadWindow || event->error_code == BadDrawable)
        return 0;
    char text[256] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d)\n", text, event->request_code);
    return 0;
}

// A connection to the display of the DISPLAY variable. An Xvfb started
// without -noreset resets when its last client leaves and refuses
// connections meanwhile, so a refused open is tried again for a while.
class XConnection {
public:
    XConnection() : display_(XOpenDisplay(nullptr))
    {
        XSetErrorHandler(x_error_told);
        const char* name = std::getenv("DISPLAY");
        bool named = name != nullptr && name[0] != '\0';   // without one there is nothing to wait for
        for (int tries = 0; display_ == nullptr && named && tries < 100; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            display_ = XOpenDisplay(nullptr);
        }
    }
    ~XConnection()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    Display* get() const { return display_; }
    explicit operator bool() const { return display_ != nullptr; }

private:
    Display* display_;
};

inline std::string window_title(Display* display, Window window)
{
    std::string title;
    XTextProperty property;
    if (XGetWMName(display, window, &property) != 0 && property.value != nullptr) {
        title.assign(reinterpret_cast<char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return title;
}

inline pid_t window_pid(Display* display, Window window)
{
    Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
    if (pid_atom == None)
        return 0;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        if (count == 1)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

// Top-level windows titled exactly title; when pid is not 0, none that names another process.
inline std::vector<Window> windows_titled(Display* display, const std::string& title, pid_t pid = 0)
{
    std::vector<Window> found;
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) == 0)
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        if (window_title(display, children[i]) != title)
            continue;
        pid_t owner = pid != 0 ? window_pid(display, children[i]) : 0;
        if (owner != 0 && owner != pid)   // FreeGLUT windows carry no process id
            continue;
        found.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// Waits up to timeout_ms for a mapped window with the title (of the process pid, if given).
inline Window wait_for_window(Display* display, const std::string& title, int timeout_ms, pid_t pid = 0)
{
    int64_t end = now_ms() + timeout_ms;
    do {
        std::vector<Window> found = windows_titled(display, title, pid);
        if (!found.empty())
            return found.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (now_ms() < end);
    return 0;
}

struct WindowSize {
    int width = 0;
    int height = 0;
};

inline WindowSize window_size(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return {};
    return {attributes.width, attributes.height};
}

// The window's pixels as 0xRRGGBB, row after row.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The pixels of a rectangle of a window (or of the root window: the screen).
inline Capture capture_area(Display* display, Window drawable, int x, int y, WindowSize size)
{
    Capture capture;
    if (size.width == 0)
        return capture;
    XImage* image = XGetImage(display, drawable, x, y, size.width, size.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return capture;
    capture.width = size.width;
    capture.height = size.height;
    capture.pixels.resize(static_cast<size_t>(size.width) * size.height);
    for (int row = 0; row < size.height; ++row)
        for (int col = 0; col < size.width; ++col)
            capture.pixels[static_cast<size_t>(row) * size.width + col] =
                static_cast<uint32_t>(XGetPixel(image, col, row) & 0xFFFFFF);
    XDestroyImage(image);
    return capture;
}

inline Capture capture_window(Display* display, Window window)
{
    return capture_area(display, window, 0, 0, window_size(display, window));
}

// What the screen shows where the window is: unlike the window's own
// pixels, this includes whatever covers it and what a missing repaint left.
inline Capture capture_screen_at(Display* display, Window window)
{
    int x = 0;
    int y = 0;
    Window child;
    if (XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child) == 0)
        return {};
    return capture_area(display, DefaultRootWindow(display), x, y, window_size(display, window));
}

// Sends the window manager's close request (WM_DELETE_WINDOW), as a close button would.
inline void send_close_request(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// xdotool commands against one window (focus first, then type or press).
inline int xdotool(const std::string& arguments)
{
    std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

inline void focus_window(Window window)
{
    xdotool("windowfocus --sync " + std::to_string(window));
}

// Types text with a pause between keys (quotes in text must be avoided).
inline void type_text(Window window, const std::string& text, int delay_ms = 40)
{
    focus_window(window);
    xdotool("type --delay " + std::to_string(delay_ms) + " '" + text + "'");
}

// Presses a key by its X keysym name ("Return", "alt+Return", "ctrl+Pause").
inline void press_key(Window window, const std::string& key)
{
    focus_window(window);
    xdotool("key " + key);
}

inline bool have_display()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != '\0';
}

}   // namespace test_support
