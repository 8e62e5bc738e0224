// The X side of the program's window: the current GLX context's connection
// and drawable, Xlib's thread support, and the key hook: a thread on its own
// connection that reads the window's key and exposure events.
#include "platform/x_window.h"

#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <thread>

#include "platform/session.h"
#include "platform/system.h"
#include "platform/x_failures.h"

namespace {

HookKey hook_key(KeySym keysym)
{
    if (keysym == XK_EuroSign)
        return HookKey::euro_sign;
    if (keysym == XK_Pause)
        return HookKey::pause;
    if (keysym == XK_Break || keysym == XK_Cancel)
        return HookKey::break_key;
    return HookKey::other;
}

void key_hook_main(Display* display, Window window, HookKeyFn on_key, HookExposeFn on_expose)
{
    thread_name_set("key hook");
    std::array<HookKey, 256> sent{};   // what each X key was at its press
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
        HookKey key = HookKey::other;
        if (pressed) {
            KeySym keysym = NoSymbol;
            unsigned int consumed = 0;
            XkbLookupKeySym(display, static_cast<KeyCode>(keycode), event.xkey.state, &consumed, &keysym);
            key = hook_key(keysym);
            sent[keycode] = key;
        } else {
            key = sent[keycode];   // the release matches the press even when Ctrl went up first
            sent[keycode] = HookKey::other;
        }
        on_key(static_cast<int32_t>(keycode) - 8, pressed, key);
    }
}

}   // namespace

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

bool x_key_hook_start(XWindowRef window, HookKeyFn on_key, HookExposeFn on_expose)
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

bool window_key_hook_start(HookKeyFn on_key, HookExposeFn on_expose)
{
    return x_key_hook_start(x_current_window(), on_key, on_expose);
}

void window_loss_handle(void (*window_gone)(), void (*end)(int code))
{
    XWindowRef window = x_current_window();
    if (window.display != nullptr)
        window_display_set(x_display_string(window.display));   // message boxes and the keyboard state open this server
    x_failures_handle(window.display, window.window, window_gone, end);
}

bool window_lost()
{
    return x_window_gone();
}

void window_threads_init()
{
    x_threads_init();
}
