// The X side of the program's window: its connection and drawable as the
// current GLX context has them, the key hook's own connection to the window's
// server, and Xlib's thread support; on X, window_hooks.h's watchers are made
// of these. (The partial buffer copy is in gl_window.h, which has a version
// for every window system.) Display pointers are passed untyped so
// that callers need no Xlib header.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window_hooks.h"

// The connection the window was made on and its drawable; both empty when
// the calling thread has no current context.
struct XWindowRef {
    void* display = nullptr;
    unsigned long window = 0;
};
XWindowRef x_current_window();

// The name of the server a connection is on ("host:0.0").
std::string x_display_string(void* display);

// Makes Xlib safe for connections used on several threads; called before any
// other Xlib call of the process.
void x_threads_init();

// Opens a second connection to the window's server (not DISPLAY's), counts it
// as the window's own for x_failures, and starts a thread named "key hook"
// that reports the window's keys and exposures, with the X key code less 8 as
// the scan code. False when there is no window or the connection fails.
bool x_key_hook_start(XWindowRef window, HookKeyFn on_key, HookExposeFn on_expose);
