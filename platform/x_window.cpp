// The X side of the program's window: the current GLX context's connection
// and drawable, Xlib's thread support, and the key hook: a thread on its own
// connection that reads the window's key and exposure events.
#include "platform/x_window.h"

#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>   // XESetWireToEvent, xEvent; it defines min and max as macros
#include <X11/keysym.h>
#undef min
#undef max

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

// Enter and Tab with Ctrl. X gives them their own characters (13 and 9)
// with the Ctrl state, which the runtime's Ctrl rule would take for Ctrl+M
// and Ctrl+I, the control characters it turns back into their letters.
// Windows gives Ctrl+Enter as 10 and Ctrl+Tab as no character. Converting the
// window connection's events of these keys without Ctrl makes FreeGLUT report
// the key's own character; the held Ctrl key still picks the key table's Ctrl
// column for it, as on Windows.
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

struct CtrlPlainKeys {
    std::array<bool, 256> keycodes{};        // the X keys of Return, the keypad's Enter and Tab
    WireToEvent press_converter = nullptr;   // Xlib's own, called first
    WireToEvent release_converter = nullptr;
};
CtrlPlainKeys ctrl_plain_keys;

// Runs inside Xlib with the display locked: converts the event as Xlib would
// and takes Ctrl off it for the keys above.
Bool on_key_wire(Display* display, XEvent* event, xEvent* wire)
{
    bool press = (wire->u.u.type & 0x7F) == KeyPress;
    WireToEvent convert = press ? ctrl_plain_keys.press_converter : ctrl_plain_keys.release_converter;
    Bool converted = convert(display, event, wire);
    if ((event->type == KeyPress || event->type == KeyRelease) && ctrl_plain_keys.keycodes[event->xkey.keycode & 0xFF])
        event->xkey.state &= ~static_cast<unsigned int>(ControlMask);
    return converted;
}

void ctrl_plain_keys_watch(Display* display)
{
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display, &first, &last);
    for (int keycode = first; keycode <= last && keycode < 256; ++keycode) {
        KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
        ctrl_plain_keys.keycodes[keycode] =
            keysym == XK_Return || keysym == XK_KP_Enter || keysym == XK_Tab || keysym == XK_ISO_Left_Tab;
    }
    WireToEvent previous = XESetWireToEvent(display, KeyPress, on_key_wire);
    ctrl_plain_keys.press_converter = previous != nullptr ? previous : _XWireToEvent;
    previous = XESetWireToEvent(display, KeyRelease, on_key_wire);
    ctrl_plain_keys.release_converter = previous != nullptr ? previous : _XWireToEvent;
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
    XWindowRef window = x_current_window();
    if (window.display != nullptr)
        ctrl_plain_keys_watch(static_cast<Display*>(window.display));
    return x_key_hook_start(window, on_key, on_expose);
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
