// The X side of the program's window: the current GLX context's connection
// and drawable, the partial buffer copy of Mesa's GLX, Xlib's thread support,
// and the key hook: a thread on its own connection that reads the window's
// key and exposure events.
#include "platform/x_window.h"

#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <cstring>
#include <thread>

#include "platform/system.h"
#include "platform/x_failures.h"

namespace {

XHookKey hook_key(KeySym keysym)
{
    if (keysym == XK_Pause)
        return XHookKey::pause;
    if (keysym == XK_Break || keysym == XK_Cancel)
        return XHookKey::break_key;
    return XHookKey::other;
}

void key_hook_main(Display* display, Window window, XHookKeyFn on_key, XHookExposeFn on_expose)
{
    thread_name_set("key hook");
    std::array<XHookKey, 256> sent{};   // what each X key was at its press
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | ExposureMask);
    XFlush(display);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose) {
            on_expose();
            continue;
        }
        if (event.type != KeyPress && event.type != KeyRelease)
            continue;
        bool pressed = event.type == KeyPress;
        unsigned int keycode = event.xkey.keycode & 0xFF;
        XHookKey key = XHookKey::other;
        if (pressed) {
            KeySym keysym = NoSymbol;
            unsigned int consumed = 0;
            XkbLookupKeySym(display, static_cast<KeyCode>(keycode), event.xkey.state, &consumed, &keysym);
            key = hook_key(keysym);
            sent[keycode] = key;
        } else {
            key = sent[keycode];   // the release matches the press even when Ctrl went up first
            sent[keycode] = XHookKey::other;
        }
        on_key(static_cast<int32_t>(keycode) - 8, pressed, key);
    }
}

using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);

// glXCopySubBufferMESA when the window's GLX offers it, looked up once.
CopySubBuffer copy_sub_buffer()
{
    static const CopySubBuffer copy = [] {
        Display* display = glXGetCurrentDisplay();
        const char* extensions = display != nullptr ? glXQueryExtensionsString(display, DefaultScreen(display)) : "";
        if (extensions == nullptr || std::strstr(extensions, "GLX_MESA_copy_sub_buffer") == nullptr)
            return CopySubBuffer{nullptr};
        return reinterpret_cast<CopySubBuffer>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
    }();
    return copy;
}

}   // namespace

bool x_copy_sub_buffer_available()
{
    return copy_sub_buffer() != nullptr && glXGetCurrentDrawable() != 0;
}

bool x_copy_sub_buffer(int x, int y, int width, int height)
{
    CopySubBuffer copy = copy_sub_buffer();
    GLXDrawable drawable = glXGetCurrentDrawable();
    if (copy == nullptr || drawable == 0)
        return false;
    copy(glXGetCurrentDisplay(), drawable, x, y, width, height);
    return true;
}

XWindowRef x_current_window()
{
    return {glXGetCurrentDisplay(), glXGetCurrentDrawable()};
}

std::string x_display_string(void* display)
{
    return DisplayString(static_cast<Display*>(display));
}

void x_threads_init()
{
    XInitThreads();
}

bool x_key_hook_start(XWindowRef window, XHookKeyFn on_key, XHookExposeFn on_expose)
{
    if (window.window == 0 || window.display == nullptr)
        return false;
    Display* display = XOpenDisplay(x_display_string(window.display).c_str());   // the window's server, not DISPLAY's
    if (display == nullptr)
        return false;
    x_failures_watch_hook(display);
    std::thread(key_hook_main, display, static_cast<Window>(window.window), on_key, on_expose).detach();
    return true;
}
