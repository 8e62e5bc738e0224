// The display callback: chooses the newest ready frame, fits the window, and
// draws the frame as one texture with letterbox bars where the picture leaves
// the window uncovered; and the pacing timer's question whether one is due.
#include <GL/glew.h>
#include <GL/freeglut.h>

#include "console/keyboard.h"
#include "display/frame_slots.h"
#include "display/presentation.h"
#include "display/renderer.h"
#include "display/window.h"
#include "frame/errors.h"
#include "frame/flags.h"

PresentationState presentation;

namespace {

void draw_bars(const PictureGeometry& g)
{
    if (g.bars == BarsKind::none)
        return;
    if (presentation.black_texture == 0) {
        static const uint32_t black = 0xFF000000;
        presentation.black_texture = hardware_image_from_pixels(1, 1, &black, 0);
    }
    int32_t ww = window_state.window_width;
    int32_t wh = window_state.window_height;
    if (g.bars == BarsKind::left_right) {
        draw_window_rect(0, 0, g.x1 - 1, wh - 1, presentation.black_texture);
        draw_window_rect(g.x2 + 1, 0, ww - 1, wh - 1, presentation.black_texture);
    } else {
        draw_window_rect(0, 0, ww - 1, g.y1 - 1, presentation.black_texture);
        draw_window_rect(0, g.y2 + 1, ww - 1, wh - 1, presentation.black_texture);
    }
    render_flush();
}

// Pass 1: the composed frame as the software layer, uploaded once per frame.
void draw_software_layer(const DisplayFrame& frame, bool shown_changed)
{
    if (shown_changed && presentation.layer_texture != 0) {
        hardware_image_free(presentation.layer_texture);
        presentation.layer_texture = 0;
    }
    if (presentation.layer_texture == 0) {
        presentation.layer_texture = hardware_image_from_pixels(frame.width, frame.height, frame.pixels, 0);
        ++presentation.uploads;
    }
    if (presentation.layer_texture == 0) {
        alert_text("Invalid software_screen_hardware_frame!!");
        return;
    }
    const auto* image = hardware_image_list().get_as<HardwareImage>(presentation.layer_texture);
    if (image == nullptr) {
        alert_text("Invalid software_screen_hardware_frame!");
        return;
    }
    draw_textured_rect(0, 0, frame.width - 1, frame.height - 1, presentation.layer_texture, 0, 0, 0,
                       image->width - 1, image->height - 1, false, picture.smooth);
    render_flush();
}

// Draws a picture of the newest frame, or of the shown one while the program
// is paused (the window keeps its last picture then). Called for the pacing
// timer's requests and for FreeGLUT's own (an expose, a map): it always draws.
void present()
{
    int64_t latest = latest_frame_order.load();
    int shown = suspended.load() == 0 ? frame_take_newest() : frame_shown();
    if (shown < 0) {
        presentation.last_drawn_order = latest;   // nothing composed yet
        return;
    }
    const DisplayFrame& frame = display_frames[shown];
    int64_t shown_order = frame.order.load();
    bool shown_changed = shown_order != presentation.shown_order;
    window_state.resize_seen = 0;
    presentation.shown_order = shown_order;

    window_fit_frame(frame.width, frame.height);
    picture = picture_geometry(frame.width, frame.height, window_state.window_width, window_state.window_height,
                               fullscreen_mode.load(), fullscreen_smooth.load() != 0);
    render_target_set(0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_software_layer(frame, shown_changed);
    // no drawing commands are ever queued for hardware images here
    draw_bars(picture);
    if (suspended.load() == 0)
        presentation.last_drawn_order = latest;
    ++presentation.pictures;
    glutSwapBuffers();
}

}  // namespace

bool presentation_due()
{
    return window_state.resize_seen != 0 || fullscreen_request.load() != -1 ||
           (suspended.load() == 0 && latest_frame_order.load() != presentation.last_drawn_order);
}

void on_display()
{
    if (presentation.drawing)
        return;   // re-entered from inside a picture
    presentation.drawing = true;
    present();
    presentation.drawing = false;
}
