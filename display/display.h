// The display as start-up and the housekeeping thread see it: frame slots,
// glyph tables, composition, and the window's callbacks.
#pragma once

#include <cstdint>

// At start-up, before any frame is composed: resets the renderer's cached
// OpenGL state and marks the three frame slots free.
void display_reset();
// At start-up: creates the hardware-image list with its two mutexes.
void hardware_image_list_create();
// At start-up, before the first composition: expands the built-in glyphs
// into the one-byte-a-pixel working tables.
void glyph_tables_load();
// Notes that framebuffer objects are available (start-up asks GLEW once the
// window's context exists).
void renderer_note_framebuffer_objects(bool available);

// One composition pass of the displayed page (housekeeping thread).
void compose_frame();

// Registers the window callbacks with FreeGLUT in order, and the close
// callback; start-up calls it once the window exists.
void window_callbacks_register();
// Starts the thread that watches the window for the keys FreeGLUT does not
// report (Pause, Break). Call after the window exists.
void key_hook_start();
// Call after the window exists: the window destroyed by another client calls
// window_gone (a close request); the X connection lost, any other X error or
// a FreeGLUT error calls end(1) after a line on standard error. end must not
// return.
void window_loss_watch(void (*window_gone)(), void (*end)(int code));
