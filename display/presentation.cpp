// The display callback: chooses the newest ready frame, fits the window, and
// draws the frame as one texture, updated in place where a new frame changed
// little, with letterbox bars where the picture leaves the window uncovered;
// and the pacing timer's question whether one is due.
#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>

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

// Brings the software layer's texture to the newly shown frame: only the
// rectangle that changed when the frame has the size of the texture, else a
// new texture from the whole frame.
void layer_update(const DisplayFrame& frame)
{
    PresentationState& p = presentation;
    size_t count = static_cast<size_t>(frame.width) * frame.height;
    if (p.layer_texture != 0 && frame.width == p.layer_width && frame.height == p.layer_height &&
        p.layer_pixels.size() == count) {
        PixelRect r = pixels_changed(p.layer_pixels.data(), frame.pixels, frame.width, frame.height);
        if (r.x1 > r.x2)
            return;   // the same picture
        if (hardware_image_update(p.layer_texture, frame.pixels, r)) {
            for (int32_t y = r.y1; y <= r.y2; ++y) {
                size_t at = static_cast<size_t>(y) * frame.width + r.x1;
                std::copy(frame.pixels + at, frame.pixels + at + (r.x2 - r.x1 + 1), p.layer_pixels.begin() + at);
            }
            ++p.updates;
            return;
        }
    }
    if (p.layer_texture != 0) {
        hardware_image_free(p.layer_texture);
        p.layer_texture = 0;
    }
    p.layer_texture = hardware_image_from_pixels(frame.width, frame.height, frame.pixels, 0);
    p.layer_width = frame.width;
    p.layer_height = frame.height;
    p.layer_pixels.assign(frame.pixels, frame.pixels + count);
    ++p.uploads;
}

// Pass 1: the composed frame as the software layer.
void draw_software_layer(const DisplayFrame& frame, bool shown_changed)
{
    if (shown_changed || presentation.layer_texture == 0)
        layer_update(frame);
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
