// Placeholders until the display lands.
#include <GL/freeglut.h>

#include "display/display.h"

// Satisfies the display's callers with empty functions, while the one registered callback just
// presents a black picture.
void display_reset() {}
void hardware_image_list_create() {}
void glyph_tables_load() {}
void renderer_note_framebuffer_objects(bool) {}
void compose_frame() {}
void key_hook_start() {}

namespace {
void on_display()
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glutSwapBuffers();
}
}  // namespace

void window_callbacks_register()
{
    // FreeGLUT attaches the callback to the current window, so one must exist already.
    glutDisplayFunc(on_display);
}
