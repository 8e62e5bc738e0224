// What the display watches on the program's window, whatever the window
// system: the keys FreeGLUT does not report, the window's exposures, and the
// window lost to another program or to the end of its server.
#pragma once

#include <cstdint>

// Keys the hook reports beyond their scan code: FreeGLUT reports none of them.
enum class HookKey : int {
    other = 0,
    pause = 1,       // Pause
    break_key = 2,   // Break (Ctrl+Pause) or Cancel
    euro_sign = 3,   // the euro sign, which FreeGLUT gives no character for
};
// Called for every press and release of a key on the window: its scan code
// and what it is; a release names the key its press named, even when a
// modifier went up in between.
using HookKeyFn = void (*)(int32_t scan_code, bool pressed, HookKey key);
// Called when part of the window is exposed and must be drawn again.
using HookExposeFn = void (*)();

// Starts reporting the keys and exposures of the calling thread's current
// window (its OpenGL context's). False when there is no window or the hook
// cannot be made.
bool window_key_hook_start(HookKeyFn on_key, HookExposeFn on_expose);

// Watches the calling thread's current window: window_gone is called once
// when another program destroys it, end(1) when the connection to the window
// system fails or breaks (end must not return). A window system where neither
// can happen leaves this empty.
void window_loss_handle(void (*window_gone)(), void (*end)(int code));

// True once the window is known to be destroyed.
bool window_lost();

// Readies the window system for calls from several threads (message boxes
// open their own connections on other threads): before any other call of it.
void window_threads_init();
