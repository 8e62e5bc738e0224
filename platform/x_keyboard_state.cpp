// The host keyboard's state through one lazily opened X connection: lock
// toggles from the XKB indicators as the server reports them, held keys from
// the server's key map.
// Start-up and the housekeeping thread both ask, so a mutex guards it.
#include "platform/x_keyboard_state.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <mutex>

#include "platform/session.h"

namespace {

struct HostKeyName {
    HostKey key;
    KeySym keysym;
    const char* indicator;   // XKB indicator of its toggle, nullptr for none
};

// clang-format off
constexpr std::array<HostKeyName, 9> host_key_names = {{
    {HostKey::scroll_lock, XK_Scroll_Lock, "Scroll Lock"},
    {HostKey::left_shift,  XK_Shift_L,     nullptr},
    {HostKey::right_shift, XK_Shift_R,     nullptr},
    {HostKey::left_ctrl,   XK_Control_L,   nullptr},
    {HostKey::right_ctrl,  XK_Control_R,   nullptr},
    {HostKey::left_alt,    XK_Alt_L,       nullptr},
    {HostKey::right_alt,   XK_Alt_R,       nullptr},
    {HostKey::caps_lock,   XK_Caps_Lock,   "Caps Lock"},
    {HostKey::num_lock,    XK_Num_Lock,    "Num Lock"},
}};
// clang-format on

struct HostKeyboard {
    std::mutex lock;
    Display* display = nullptr;
    bool tried = false;   // an open was attempted; without a display it is not retried
    std::array<KeyCode, host_key_names.size()> keycodes{};   // 0: the key is not on the keyboard
    std::array<int, host_key_names.size()> indicators{};     // bit in the indicator state, -1: none
    int xkb_event = -1;                                      // the XKB event type, -1 without XKB
    unsigned int lit = 0;   // the indicator state, kept up to date by the server's reports
};
HostKeyboard host_keyboard;

void resolve_keycodes(HostKeyboard& kb)
{
    for (size_t i = 0; i < host_key_names.size(); ++i)
        kb.keycodes[i] = XKeysymToKeycode(kb.display, host_key_names[i].keysym);
}

void resolve_indicators(HostKeyboard& kb)
{
    int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    bool have_xkb = XkbQueryExtension(kb.display, &opcode, &event, &error, &major, &minor) != 0;
    if (have_xkb) {
        // Read the indicators once and then follow the server's reports of
        // them, instead of asking at every look.
        XkbSelectEvents(kb.display, XkbUseCoreKbd, XkbIndicatorStateNotifyMask, XkbIndicatorStateNotifyMask);
        if (XkbGetIndicatorState(kb.display, XkbUseCoreKbd, &kb.lit) == Success)
            kb.xkb_event = event;
    }
    for (size_t i = 0; i < host_key_names.size(); ++i) {
        kb.indicators[i] = -1;
        if (!have_xkb || host_key_names[i].indicator == nullptr)
            continue;
        Atom name = XInternAtom(kb.display, host_key_names[i].indicator, False);
        int index = -1;
        if (XkbGetNamedIndicator(kb.display, name, &index, nullptr, nullptr, nullptr) != 0)
            kb.indicators[i] = index;
    }
}

// The open connection to the window's server, or nullptr without a display.
// Called with the lock held.
Display* connection(HostKeyboard& kb)
{
    if (kb.display == nullptr && !kb.tried) {
        kb.tried = true;
        kb.display = XOpenDisplay(window_display().c_str());
        if (kb.display != nullptr) {
            resolve_keycodes(kb);
            resolve_indicators(kb);
        }
    }
    return kb.display;
}

// Takes the server's reports: a changed key mapping, changed indicators;
// everything else is dropped.
void drain_events(HostKeyboard& kb)
{
    while (XPending(kb.display) > 0) {
        XEvent event;
        XNextEvent(kb.display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            resolve_keycodes(kb);
        }
        const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
        if (event.type == kb.xkb_event && xkb.any.xkb_type == XkbIndicatorStateNotify)
            kb.lit = xkb.indicators.state;
    }
}

}   // namespace

namespace {

// The key's state; with_pressed false leaves out the held bit, which takes a
// round trip to the server (the toggle comes from the reports already read).
int key_state(HostKey key, bool with_pressed)
{
    size_t i = 0;
    while (i < host_key_names.size() && host_key_names[i].key != key)
        ++i;
    if (i == host_key_names.size())
        return 0;

    std::lock_guard<std::mutex> guard(host_keyboard.lock);
    Display* display = connection(host_keyboard);
    if (display == nullptr)
        return 0;
    drain_events(host_keyboard);

    int state = 0;
    KeyCode code = host_keyboard.keycodes[i];
    if (with_pressed && code != 0) {
        char keys[32];
        XQueryKeymap(display, keys);
        if ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1)
            state |= 0x8000;
    }
    int indicator = host_keyboard.indicators[i];
    if (indicator >= 0 && host_keyboard.xkb_event >= 0 && ((host_keyboard.lit >> indicator) & 1) != 0)
        state |= 1;
    return state;
}

}   // namespace

int host_key_state(HostKey key)
{
    return key_state(key, true);
}

int host_key_toggle(HostKey key)
{
    return key_state(key, false);
}

void host_keyboard_close()
{
    std::lock_guard<std::mutex> guard(host_keyboard.lock);
    if (host_keyboard.display != nullptr)
        XCloseDisplay(host_keyboard.display);
    host_keyboard.display = nullptr;
    host_keyboard.tried = false;
}
