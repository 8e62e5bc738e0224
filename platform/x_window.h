// The X side of the program's window: its connection and drawable as the
// current GLX context has them, the key hook's own connection to the window's
// server, and Xlib's thread support. Display pointers are passed untyped so
// that callers need no Xlib header.
#pragma once

#include <cstdint>
#include <string>

// The connection the window was made on and its drawable; both empty when
// the calling thread has no current context.
struct XWindowRef {
    void* display = nullptr;
    unsigned long window = 0;
};
XWindowRef x_current_window();

// The name of the server a connection is on ("host:0.0").
std::string x_display_string(void* display);

// Whether the current context's GLX offers GLX_MESA_copy_sub_buffer (looked
// up once) and the thread has a drawable.
bool x_copy_sub_buffer_available();
// Puts the back buffer's rectangle (x, y from the bottom left, in pixels)
// into the current window; false when the extension or the drawable is
// missing.
bool x_copy_sub_buffer(int x, int y, int width, int height);

// Makes Xlib safe for connections used on several threads; called before any
// other Xlib call of the process.
void x_threads_init();

// Keys the hook reports beyond their scan code: FreeGLUT reports neither.
enum class XHookKey : int {
    other = 0,
    pause = 1,       // Pause
    break_key = 2,   // Break (Ctrl+Pause) or Cancel
};
// Called on the hook's thread for every press and release of a key on the
// window: its scan code (the X key code less 8) and what it is; a release
// names the key its press named, even when a modifier went up in between.
using XHookKeyFn = void (*)(int32_t scan_code, bool pressed, XHookKey key);
// Called on the hook's thread when part of the window is exposed.
using XHookExposeFn = void (*)();

// Opens a second connection to the window's server (not DISPLAY's), counts it
// as the window's own for x_failures, and starts a thread named "key hook"
// that reports the window's keys and exposures. False when there is no window
// or the connection fails.
bool x_key_hook_start(XWindowRef window, XHookKeyFn on_key, XHookExposeFn on_expose);
