// Picture geometry: where a frame lands in the window (scaled, stretched or
// letterboxed), the texture coordinates of a source rectangle, and the part of
// a picture that changed. Pure maths, no OpenGL.
#pragma once

#include <cstdint>

enum class BarsKind : int32_t { none = 0, left_right = 1, top_bottom = 2 };

struct PictureGeometry {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = -1;
    int32_t y2 = -1;
    int32_t width = 0;
    int32_t height = 0;
    double scale_x = 1.0;
    double scale_y = 1.0;
    bool smooth = false;
    BarsKind bars = BarsKind::none;
};

// Frame fw x fh in a client area ww x wh; mode 0 windowed (1:1 at the top
// left), 1 stretched, 2 stretched keeping proportions. smooth_flag applies in
// the full-screen modes.
PictureGeometry picture_geometry(int32_t fw, int32_t fh, int32_t ww, int32_t wh, int32_t mode, bool smooth_flag);

struct PixelRect {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;
};
// A rectangle of frame pixels mapped into window pixels through the geometry.
PixelRect picture_map(const PictureGeometry& geometry, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

struct TextureSpan {
    float s1 = 0;
    float t1 = 0;
    float s2 = 0;
    float t2 = 0;
};
// Source pixels sx1..sx2, sy1..sy2 of a tw x th texture, inset a hair inside
// the outer pixels' edges.
TextureSpan texture_span(int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, int32_t tw, int32_t th);

// The smallest rectangle holding every pixel in which two pictures of width x
// height differ (row after row, top row first); x1 > x2 when they are equal.
PixelRect pixels_changed(const uint32_t* before, const uint32_t* after, int32_t width, int32_t height);

// The next power of two at or above n (n >= 1).
int32_t power_of_two_above(int32_t n);
