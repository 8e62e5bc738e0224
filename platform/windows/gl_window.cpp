// Part of the back buffer into the window on Windows: WGL has no such copy,
// so every picture is presented by a whole buffer swap.
#include "platform/gl_window.h"

bool window_copy_available()
{
    return false;
}

bool window_copy_area(int, int, int, int)
{
    return false;
}
