// Picture geometry and texture coordinates.
#include "display/geometry.h"

#include <cmath>

PictureGeometry picture_geometry(int32_t fw, int32_t fh, int32_t ww, int32_t wh, int32_t mode, bool smooth_flag)
{
    PictureGeometry g;
    g.smooth = mode != 0 && smooth_flag;
    if ((fw == ww && fh == wh) || mode == 0 || fw <= 0 || fh <= 0 || ww <= 0 || wh <= 0) {
        if (fw == ww && fh == wh)
            g.smooth = false;
        g.x2 = fw - 1;
        g.y2 = fh - 1;
    } else if (mode == 2 && static_cast<int64_t>(ww) * fh != static_cast<int64_t>(wh) * fw) {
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
    int32_t p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}
