// The OpenGL 1.x renderer: hardware images (textures with their sizes) in a
// handle list, a cache of the OpenGL state last set, and a batch of textured
// triangles flushed whenever that state must change. Window thread only,
// except the hardware-image list's additions and releases.
#pragma once

#include <cstdint>
#include <vector>

#include "display/geometry.h"
#include "display/handle_list.h"

struct HardwareImage {
    int32_t width;
    int32_t height;
    uint32_t texture;       // 0 until created
    uint32_t framebuffer;   // when the image has been a drawing target
    uint32_t depth_texture;
    const uint32_t* pixels_copy;   // pixels kept for a texture made later
    int32_t owns_pixels;           // pixels_copy is a private copy
    int32_t upload_kind;           // 0 own size, 1 padded to powers of two, 2 mipmaps
    int32_t padded_width;
    int32_t padded_height;
    int32_t min_filter;   // texture-state cache, -1 stale
    int32_t mag_filter;
    int32_t wrap;
};

inline constexpr int32_t upload_own_size = 0;
inline constexpr int32_t upload_padded = 1;
inline constexpr int32_t upload_mipmaps = 2;

// Render modes.
inline constexpr int32_t render_none = 0;
inline constexpr int32_t render_2d = 1;
inline constexpr int32_t render_perspective = 2;
inline constexpr int32_t render_reset = 3;

HandleList& hardware_image_list();

// Picture geometry the window target maps frame pixels through.
extern PictureGeometry picture;

// hardware_image_from_pixels flags.
inline constexpr uint32_t image_keep_pixels = 1;    // no texture now: keep the pixels
inline constexpr uint32_t image_private_copy = 2;   // ... as a private copy

int32_t hardware_image_from_pixels(int32_t width, int32_t height, const uint32_t* pixels, uint32_t flags);
void hardware_image_free(int32_t handle);
// Replaces the rectangle r of the image's texture with the same rectangle of
// pixels (the image's own size, row after row). False when the texture cannot
// be updated in place (built with mipmaps, or the driver refused): the caller
// then makes a new image.
bool hardware_image_update(int32_t handle, const uint32_t* pixels, const PixelRect& r);

void draw_textured_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t image, int32_t target, int32_t sx1,
                        int32_t sy1, int32_t sx2, int32_t sy2, bool blend, bool smooth);
// A rectangle in window pixels, not mapped through the picture geometry.
void draw_window_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t image);
void render_flush();
// Whether the window's back buffer can be put into the window in part
// (GLX_MESA_copy_sub_buffer).
bool render_present_available();
// Puts the rectangle r (window pixels, top left origin) of the back buffer
// into the window, without swapping; false when that cannot be done.
bool render_present_area(const PixelRect& r);
void render_mode_set(int32_t mode);
// Draws into the hardware image target (through a framebuffer object made
// on first use) or, for 0, into the window.
// Part of the runtime's interface; this converter does not call it.
void render_target_set(int32_t target);
void texture_bind(int32_t image);

// The window's client size the projection covers (set by the reshape report).
void render_window_size(int32_t width, int32_t height);
// Marks every cached state stale so the next use sets it up from scratch.
void renderer_reset();

// A copy of the pixels padded to pw x ph: the picture at the top left, its last
// column repeated once to the right and its last row once below.
std::vector<uint32_t> pad_pixels(const uint32_t* pixels, int32_t width, int32_t height, int32_t pw, int32_t ph);
