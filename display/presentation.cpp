// The display callback: chooses the newest ready frame, fits the window, and
// draws the frame as one texture, updated in place where a new frame changed
// little, with letterbox bars where the picture leaves the window uncovered;
// and the pacing timer's question whether one is due.
// GLEW's header goes before every other GL header.
#include <GL/glew.h>

#include <GL/freeglut.h>

#include <algorithm>
#include <utility>

#include "console/keyboard.h"
#include "core/errors.h"
#include "core/flags.h"
#include "display/frame_slots.h"
#include "display/presentation.h"
#include "display/renderer.h"
#include "display/window.h"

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

// What a newly shown frame changed in the software layer's texture: a
// rectangle written in place (empty when nothing), or the whole texture anew.
struct LayerChange {
    bool whole = true;
    PixelRect rect{0, 0, -1, -1};
};

// Brings the software layer's texture to the newly shown frame: only the
// rectangle that changed when the frame has the size of the texture, else a
// new texture from the whole frame.
LayerChange layer_update(const DisplayFrame& frame)
{
    PresentationState& p = presentation;
    size_t count = static_cast<size_t>(frame.width) * frame.height;
    if (p.layer_texture != 0 && frame.width == p.layer_width && frame.height == p.layer_height &&
        p.layer_pixels.size() == count) {
        PixelRect r = pixels_changed(p.layer_pixels.data(), frame.pixels, frame.width, frame.height);
        if (r.x1 > r.x2)
            return LayerChange{false, r};   // the same picture
        if (hardware_image_update(p.layer_texture, frame.pixels, r)) {
            for (int32_t y = r.y1; y <= r.y2; ++y) {
                size_t at = static_cast<size_t>(y) * frame.width + r.x1;
                std::copy(frame.pixels + at, frame.pixels + at + (r.x2 - r.x1 + 1), p.layer_pixels.begin() + at);
            }
            ++p.updates;
            return LayerChange{false, r};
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
    return LayerChange{};
}

// The software layer's texture, or null after showing why there is none.
const HardwareImage* layer_image()
{
    if (presentation.layer_texture == 0) {
        alert_text("Invalid software_screen_hardware_frame!!");
        return nullptr;
    }
    const auto* image = hardware_image_list().get_as<HardwareImage>(presentation.layer_texture);
    if (image == nullptr)
        alert_text("Invalid software_screen_hardware_frame!");
    return image;
}

// Pass 1: the composed frame as the software layer.
void draw_software_layer(const DisplayFrame& frame)
{
    const HardwareImage* image = layer_image();
    if (image == nullptr)
        return;
    draw_textured_rect(0, 0, frame.width - 1, frame.height - 1, presentation.layer_texture, 0, 0, 0, image->width - 1,
                       image->height - 1, false, picture.smooth);
    render_flush();
}

bool same_place(const PictureGeometry& a, const PictureGeometry& b)
{
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2 && a.bars == b.bars && a.smooth == b.smooth &&
           a.scale_x == b.scale_x && a.scale_y == b.scale_y;
}

// A new frame that changed a rectangle of a picture drawn 1:1 where the last
// one was: only that rectangle is drawn and put into the window. Anything else
// (the first picture, a resize, a scaled picture, a repaint FreeGLUT asked
// for, an exposed window) draws the whole picture.
bool present_changed_area(const DisplayFrame& frame, const LayerChange& change, const PictureGeometry& previous,
                          bool whole_picture_asked)
{
    const PixelRect& r = change.rect;
    if (whole_picture_asked || change.whole || !same_place(previous, picture) || picture.scale_x != 1.0 ||
        picture.scale_y != 1.0 || picture.smooth || r.x2 >= frame.width || r.y2 >= frame.height)
        return false;
    if (r.x1 > r.x2)
        return render_present_available();   // the same picture: nothing to put
    if (!render_present_available() || layer_image() == nullptr)
        return false;
    draw_textured_rect(r.x1, r.y1, r.x2, r.y2, presentation.layer_texture, 0, r.x1, r.y1, r.x2, r.y2, false, false);
    render_flush();
    PixelRect area = picture_map(picture, r.x1, r.y1, r.x2, r.y2);
    return render_present_area(area);
}

// Draws a picture of the newest frame, or of the shown one while the program
// is paused (the window keeps its last picture then). Called for the pacing
// timer's requests and for FreeGLUT's own (an expose, a map): it always draws.
void present()
{
    bool for_timer = std::exchange(presentation.timer_request, false);
    bool exposed = window_exposed.exchange(0) != 0;
    int64_t latest = latest_frame_order.load();
    int shown = suspended.load() == 0 ? frame_take_newest() : frame_shown();
    if (shown < 0) {
        presentation.last_drawn_order = latest;   // nothing composed yet
        return;
    }
    const DisplayFrame& frame = display_frames[shown];
    int64_t shown_order = frame.order.load();
    bool shown_changed = shown_order != presentation.shown_order;
    bool resized = window_state.resize_seen != 0;
    window_state.resize_seen = 0;
    presentation.shown_order = shown_order;

    window_fit_frame(frame.width, frame.height);
    PictureGeometry previous = picture;
    picture = picture_geometry(frame.width, frame.height, window_state.window_width, window_state.window_height,
                               fullscreen_mode.load(), fullscreen_smooth.load() != 0);
    LayerChange change;
    if (shown_changed || presentation.layer_texture == 0)
        change = layer_update(frame);
    else
        change.whole = false;   // the same frame: nothing changed in it
    bool whole_picture_asked = !for_timer || exposed || resized || presentation.pictures == 0;
    if (suspended.load() == 0)
        presentation.last_drawn_order = latest;
    ++presentation.pictures;
    if (present_changed_area(frame, change, previous, whole_picture_asked)) {
        ++presentation.partial_pictures;
        return;
    }
    render_target_set(0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_software_layer(frame);
    // no drawing commands are ever queued for hardware images here
    draw_bars(picture);
    glutSwapBuffers();
}

}   // namespace

std::atomic<int32_t> window_exposed{0};

bool presentation_due()
{
    bool due = window_state.resize_seen != 0 || fullscreen_request.load() != -1 || window_exposed.load() != 0 ||
               (suspended.load() == 0 && latest_frame_order.load() != presentation.last_drawn_order);
    presentation.timer_request = due;
    return due;
}

void on_display()
{
    if (presentation.drawing)
        return;   // re-entered from inside a picture
    presentation.drawing = true;
    present();
    presentation.drawing = false;
}
