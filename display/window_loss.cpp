// The window lost: has the window system watched for the window destroyed by
// another program and for the loss of its connection, and keeps FreeGLUT's
// own error exit from ending the process first.
#include <GL/freeglut.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "display/display.h"
#include "platform/session_text.h"
#include "platform/system.h"
#include "platform/window_hooks.h"

namespace {

void (*window_loss_end)(int code) = nullptr;

// FreeGLUT calls this instead of printing and exiting with status 1.
void on_freeglut_error(const char* format, va_list arguments)
{
    if (!window_lost()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        session_text(std::string("stl2nff: freeglut: ") + text + "\n", true);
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
    window_loss_handle(window_gone, end);
    glutInitErrorFunc(on_freeglut_error);
}
