// The X connection's failures, handled instead of Xlib's exit: the program's
// window destroyed by another client, the connection lost, and any other
// protocol error. Display and window are passed untyped so that callers need
// no Xlib header.
#pragma once

// Called at most once, when the watched window is found destroyed.
using XWindowGone = void (*)();
// Ends the process with the code; must not return.
using XEnd = void (*)(int code);

// Installs the process's X error handlers and watches window on display, the
// connection the window was made on:
// - a DestroyNotify of the window read on that connection, or an error on it
//   (or on the connection given to x_failures_watch_hook) that says the
//   window or its drawable no longer exists, calls window_gone;
//   every later protocol error is then ignored (drawing into the lost window
//   fails until the process ends);
// - the loss of any X connection (the server ended, the client was killed)
//   says so on standard error and calls end(1);
// - any other protocol error is described on standard error and calls end(1).
void x_failures_handle(void* display, unsigned long window, XWindowGone window_gone, XEnd end);

// Counts display, a second connection that watches the window on its server
// (the key hook's), as the window's own for errors that say it is gone.
void x_failures_watch_hook(void* display);

// True once the watched window is known to be destroyed.
bool x_window_gone();
