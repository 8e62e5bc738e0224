// X failures: a hook on the conversion of DestroyNotify events of the
// window's connection, and the process-wide Xlib error and I/O error
// handlers, which report and end the process through the caller's exit.
#include "platform/x_failures.h"

#include <atomic>
#include <cstdio>

#include <X11/Xlib.h>
#include <X11/Xlibint.h>   // XESetWireToEvent, xEvent; it defines min and max as macros
#undef min
#undef max

namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

struct XFailureState {
    Window window = 0;
    std::atomic<Display*> window_connection{nullptr};   // the connection the window was made on
    std::atomic<Display*> hook_connection{nullptr};     // the key hook's own, on the same server
    XWindowGone window_gone = nullptr;
    XEnd end = nullptr;
    WireToEvent destroy_notify_converter = nullptr;   // Xlib's own, called first
};

XFailureState x_failures;
std::atomic<bool> window_gone_seen{false};
std::atomic<bool> connection_loss_told{false};

void note_window_gone()
{
    if (!window_gone_seen.exchange(true) && x_failures.window_gone != nullptr)
        x_failures.window_gone();
}

// Runs inside Xlib with the display locked: converts the event as Xlib
// would, and only notes a destruction of the window.
Bool on_destroy_notify_wire(Display* display, XEvent* event, xEvent* wire)
{
    Bool converted = x_failures.destroy_notify_converter(display, event, wire);
    if (event->type == DestroyNotify && event->xdestroywindow.window == x_failures.window)
        note_window_gone();
    return converted;
}

// The error says that the window, or the drawable made on it, is gone. Only
// the connections to the window's server count: on another server the same
// number names some other resource, or none.
bool names_lost_window(Display* display, const XErrorEvent& error)
{
    bool window_server = display == x_failures.window_connection.load() || display == x_failures.hook_connection.load();
    bool missing = error.error_code == BadWindow || error.error_code == BadDrawable ||
                   error.error_code >= 128;   // an extension's error, such as GLXBadDrawable
    return window_server && missing && error.resourceid == x_failures.window;
}

int on_x_error(Display* display, XErrorEvent* error)
{
    if (window_gone_seen.load() || names_lost_window(display, *error)) {
        note_window_gone();
        return 0;
    }
    char text[160];
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "stl2nff: X error: %s (request %d.%d, resource 0x%lx)\n", text, error->request_code,
                 error->minor_code, error->resourceid);
    x_failures.end(1);
    return 0;
}

int on_x_io_error(Display*)
{
    if (!connection_loss_told.exchange(true))
        std::fprintf(stderr, "stl2nff: the connection to the X display was lost; ending\n");
    x_failures.end(1);   // does not return: Xlib would end the process itself
    return 0;
}

}   // namespace

void x_failures_handle(void* display, unsigned long window, XWindowGone window_gone, XEnd end)
{
    auto* connection = static_cast<Display*>(display);
    x_failures.window = window;
    x_failures.window_connection.store(connection);
    x_failures.window_gone = window_gone;
    x_failures.end = end;
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_io_error);
    if (connection != nullptr && window != 0) {
        WireToEvent previous = XESetWireToEvent(connection, DestroyNotify, on_destroy_notify_wire);
        x_failures.destroy_notify_converter = previous != nullptr ? previous : _XWireToEvent;
    }
}

void x_failures_watch_hook(void* display)
{
    x_failures.hook_connection.store(static_cast<Display*>(display));
}

bool x_window_gone()
{
    return window_gone_seen.load();
}
