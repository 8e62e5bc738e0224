// The window lost: watches the window's X connection for the window destroyed
// by another client and for the connection's loss, and keeps FreeGLUT's own
// error exit from ending the process first.
#include <GL/freeglut.h>

#include <cstdarg>
#include <cstdio>

#include "display/display.h"
#include "platform/session.h"
#include "platform/system.h"
#include "platform/x_failures.h"
#include "platform/x_window.h"

namespace {

XEnd window_loss_end = nullptr;

// FreeGLUT calls this instead of printing and exiting with status 1.
void on_freeglut_error(const char* format, va_list arguments)
{
    if (!x_window_gone()) {
        std::fputs("stl2nff: freeglut: ", stderr);
        std::vfprintf(stderr, format, arguments);
        std::fputc('\n', stderr);
        window_loss_end(1);
    }
    // The window is gone and its close request is on its way: FreeGLUT
    // cannot go on, so this thread waits for the exit sequence.
    for (;;)
        sleep_ms(16);
}

}   // namespace

void window_loss_watch(void (*window_gone)(), void (*end)(int code))
{
    window_loss_end = end;
    XWindowRef window = x_current_window();
    if (window.display != nullptr)
        window_display_set(x_display_string(window.display));   // message boxes and the keyboard state open this server
    x_failures_handle(window.display, window.window, window_gone, end);
    glutInitErrorFunc(on_freeglut_error);
}
