// Part of the back buffer into the window on X: glXCopySubBufferMESA, when the
// window's GLX has the extension.
#include "platform/gl_window.h"

#include <GL/glx.h>

#include <cstring>

namespace {

using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);

// glXCopySubBufferMESA when the window's GLX offers it, looked up once.
CopySubBuffer copy_sub_buffer()
{
    static const CopySubBuffer copy = [] {
        Display* display = glXGetCurrentDisplay();
        const char* extensions = display != nullptr ? glXQueryExtensionsString(display, DefaultScreen(display)) : "";
        if (extensions == nullptr || std::strstr(extensions, "GLX_MESA_copy_sub_buffer") == nullptr)
            return CopySubBuffer{nullptr};
        return reinterpret_cast<CopySubBuffer>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
    }();
    return copy;
}

}   // namespace

bool window_copy_available()
{
    return copy_sub_buffer() != nullptr && glXGetCurrentDrawable() != 0;
}

bool window_copy_area(int x, int y, int width, int height)
{
    CopySubBuffer copy = copy_sub_buffer();
    GLXDrawable drawable = glXGetCurrentDrawable();
    if (copy == nullptr || drawable == 0)
        return false;
    copy(glXGetCurrentDisplay(), drawable, x, y, width, height);
    return true;
}
