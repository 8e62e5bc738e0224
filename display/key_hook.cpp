// The key hook: a thread with its own X connection to the window's server
// that watches the program's window for the keys FreeGLUT does not report
// (Pause, Break from Ctrl+Pause or Cancel, and the euro sign), records every
// key's scan code, and notes exposures.
#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <thread>

#include "console/keyboard.h"
#include "display/display.h"
#include "display/presentation.h"
#include "display/window.h"
#include "platform/system.h"
#include "platform/x_failures.h"

namespace {

// The key code a keysym stands for, or 0.
uint32_t hook_code(KeySym keysym)
{
    if (keysym == XK_EuroSign)
        return key_euro_sign;
    if (keysym == XK_Pause)
        return key_pause;
    if (keysym == XK_Break || keysym == XK_Cancel)
        return key_break;
    return 0;
}

void key_hook_main(Display* display, Window window)
{
    thread_name_set("key hook");
    std::array<uint32_t, 256> sent{};   // the code each X key sent at its press
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | ExposureMask);
    XFlush(display);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose) {
            window_exposed.store(1);   // the next picture is drawn whole, whoever asks for it
            continue;
        }
        if (event.type != KeyPress && event.type != KeyRelease)
            continue;
        bool pressed = event.type == KeyPress;
        unsigned int keycode = event.xkey.keycode & 0xFF;
        device_key_hook(static_cast<int32_t>(keycode) - 8, pressed);
        uint32_t code = 0;
        if (pressed) {
            KeySym keysym = NoSymbol;
            unsigned int consumed = 0;
            XkbLookupKeySym(display, static_cast<KeyCode>(keycode), event.xkey.state, &consumed, &keysym);
            code = hook_code(keysym);
            sent[keycode] = code;
        } else {
            code = sent[keycode];   // the release matches the press even when Ctrl went up first
            sent[keycode] = 0;
        }
        if (code != 0)
            window_key_hook(code, pressed);
    }
}

}   // namespace

void key_hook_start()
{
    Window window = glXGetCurrentDrawable();
    Display* window_connection = glXGetCurrentDisplay();
    if (window == 0 || window_connection == nullptr)
        return;
    Display* display = XOpenDisplay(DisplayString(window_connection));   // the window's server, not DISPLAY's
    if (display == nullptr)
        return;
    x_failures_watch_hook(display);
    std::thread(key_hook_main, display, window).detach();
}
