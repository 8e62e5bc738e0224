// Picture geometry, texture coordinates, and the rectangle in which two
// pictures differ.
#include "display/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

// The edges are inclusive, so width is x2 - x1 + 1, and the scales are taken last from the
// whole-pixel size, letting picture_map() agree with the rounding done here.
PictureGeometry picture_geometry(int32_t fw, int32_t fh, int32_t ww, int32_t wh, int32_t mode, bool smooth_flag)
{
    PictureGeometry g;
    g.smooth = mode != 0 && smooth_flag;
    // Empty sizes take the 1:1 branch too, which keeps the divisions by fh below away from zero.
    if ((fw == ww && fh == wh) || mode == 0 || fw <= 0 || fh <= 0 || ww <= 0 || wh <= 0) {
        if (fw == ww && fh == wh)
            g.smooth = false;
        g.x2 = fw - 1;
        g.y2 = fh - 1;
    } else if (mode == 2 && static_cast<int64_t>(ww) * fh != static_cast<int64_t>(wh) * fw) {
        // Cross products in 64 bits compare the proportions without division or overflow. A 640 x
        // 400 frame in 1920 x 1080 gives 768000 > 691200, so width is 1728, x1 is 96 and x2 is
        // 1823.
        if (static_cast<int64_t>(ww) * fh > static_cast<int64_t>(wh) * fw) {   // window relatively wider
            int32_t width = static_cast<int32_t>(static_cast<int64_t>(wh) * fw / fh);
            g.x1 = ww / 2 - width / 2;
            g.x2 = g.x1 + width - 1;
            g.y2 = wh - 1;
            g.bars = BarsKind::left_right;
        } else {
            int32_t height = static_cast<int32_t>(ww / (static_cast<double>(fw) / fh));
            g.y1 = wh / 2 - height / 2;
            g.y2 = g.y1 + height - 1;
            g.x2 = ww - 1;
            g.bars = BarsKind::top_bottom;
        }
    } else {
        g.x2 = ww - 1;
        g.y2 = wh - 1;
    }
    g.width = g.x2 - g.x1 + 1;
    g.height = g.y2 - g.y1 + 1;
    if (fw > 0 && fh > 0) {
        g.scale_x = static_cast<double>(g.width) / fw;
        g.scale_y = static_cast<double>(g.height) / fh;
    }
    return g;
}

PixelRect picture_map(const PictureGeometry& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    PixelRect r;
    r.x1 = static_cast<int32_t>(std::nearbyint(x1 * g.scale_x)) + g.x1;   // ties to even
    r.y1 = static_cast<int32_t>(std::nearbyint(y1 * g.scale_y)) + g.y1;
    // Adding 0.99 rounds a partial pixel up: 8 pixels at scale 2.7 make 21.6, hence 22, and the
    // neighbour starting at 8 also lands on 22, leaving no gap.
    int32_t width = static_cast<int32_t>((x2 - x1 + 1) * g.scale_x + 0.99);
    int32_t height = static_cast<int32_t>((y2 - y1 + 1) * g.scale_y + 0.99);
    r.x2 = r.x1 + width - 1;
    r.y2 = r.y1 + height - 1;
    return r;
}

TextureSpan texture_span(int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, int32_t tw, int32_t th)
{
    TextureSpan span;
    span.s1 = static_cast<float>((sx1 + 0.01) / tw);
    span.s2 = static_cast<float>((sx2 + 0.99) / tw);
    span.t1 = static_cast<float>((sy1 + 0.01) / th);
    span.t2 = static_cast<float>((sy2 + 0.99) / th);
    return span;
}

int32_t power_of_two_above(int32_t n)
{
    // 640 gives 1024 and 1024 stays; growth stops at 1 << 30 because one more shift would overflow
    // int32_t.
    int32_t p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

PixelRect pixels_changed(const uint32_t* before, const uint32_t* after, int32_t width, int32_t height)
{
    PixelRect r{0, 0, -1, -1};
    // A negative width is clamped before it becomes a huge unsigned size; zero bytes compare
    // equal.
    size_t row_bytes = static_cast<size_t>(std::max(width, 0)) * 4;
    auto row_of = [width](const uint32_t* pixels, int32_t y) { return pixels + static_cast<size_t>(y) * width; };
    int32_t top = 0;
    while (top < height && std::memcmp(row_of(before, top), row_of(after, top), row_bytes) == 0)
        ++top;
    if (top == height)
        return r;   // nothing changed
    int32_t bottom = height - 1;
    // Row top is known to differ, so the search can stop there.
    while (bottom > top && std::memcmp(row_of(before, bottom), row_of(after, bottom), row_bytes) == 0)
        --bottom;
    // Each row is searched only outside the bounds found so far: after differences at 5 and 9, the
    // next row checks 0 to 4 and from the right edge down to 10.
    int32_t left = width;
    int32_t right = -1;
    for (int32_t y = top; y <= bottom; ++y) {
        const uint32_t* b = row_of(before, y);
        const uint32_t* a = row_of(after, y);
        for (int32_t x = 0; x < left; ++x)
            if (a[x] != b[x]) {
                left = x;
                break;
            }
        for (int32_t x = width - 1; x > right; --x)
            if (a[x] != b[x]) {
                right = x;
                break;
            }
    }
    return PixelRect{left, top, right, bottom};
}
