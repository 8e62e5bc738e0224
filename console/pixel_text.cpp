// Text on pixel surfaces: glyphs of the built-in fonts drawn into pixels in
// the surface's colours, the print region scrolled by whole text rows, and
// the input editor's exclusive-or cursor.
#include <algorithm>
#include <cstring>

#include "console/surface.h"
#include "console/surface_internal.h"
#include "data/glyphs.h"

namespace {

// Where a font's glyph rows come from: one bit a pixel, bit 7 leftmost.
struct GlyphBits {
    const uint8_t* table = nullptr;
    int stride = 0;   // bytes a glyph
    int first_row = 0;
    int repeat = 1;   // 2 for the double-width fonts
};

GlyphBits glyph_bits(int32_t font)
{
    int repeat = (font == 9 || font == 15 || font == 17) ? 2 : 1;
    switch (repeat == 2 ? font - 1 : font) {
    case 8:
        return {cp437_8x8.data(), 8, 0, repeat};
    case 14:   // the 8 x 16 glyphs without their top and bottom row
        return {cp437_8x16.data(), 16, 1, repeat};
    case 16:
        return {cp437_8x16.data(), 16, 0, repeat};
    default:
        return {};
    }
}

// The pixel cell of a text position, in pixels; false when the surface has
// no pixels or the font no size.
struct PixelCell {
    int64_t x = 0;
    int64_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

bool pixel_cell(const Surface& s, int32_t col, int32_t row, PixelCell& cell)
{
    if (s.is_text || s.buffer == nullptr || (s.bytes_per_cell != 1 && s.bytes_per_cell != 4))
        return false;
    if (s.font < 0 || s.font >= font_table_size || font_width[s.font] <= 0 || font_height[s.font] <= 0)
        return false;
    cell.width = font_width[s.font];
    cell.height = font_height[s.font];
    cell.x = (int64_t{col} - 1) * cell.width;
    cell.y = (int64_t{row} - 1) * cell.height;
    return true;
}

uint32_t pixel_get(const Surface& s, size_t at)
{
    if (s.bytes_per_cell == 1)
        return s.buffer[at];
    uint32_t colour;
    std::memcpy(&colour, s.buffer + at * 4, 4);
    return colour;
}

void pixel_set(Surface& s, size_t at, uint32_t colour)
{
    if (s.bytes_per_cell == 1)
        s.buffer[at] = static_cast<uint8_t>(colour & s.colour_mask);
    else
        std::memcpy(s.buffer + at * 4, &colour, 4);
}

// Calls paint(pixel index, x within the cell, y within the cell) for the
// pixels of a cell that lie on the surface.
template <typename Paint>
void cell_pixels(const Surface& s, const PixelCell& cell, int32_t cell_width, Paint paint)
{
    for (int32_t y = 0; y < cell.height; ++y) {
        int64_t py = cell.y + y;
        if (py < 0 || py >= s.height)
            continue;
        for (int32_t x = 0; x < cell_width; ++x) {
            int64_t px = cell.x + x;
            if (px < 0 || px >= s.width)
                continue;
            paint(static_cast<size_t>(py) * s.width + static_cast<size_t>(px), x, y);
        }
    }
}

// Rows first to first + count - 1, all on the surface, in one colour.
void fill_pixel_rows(Surface& s, int64_t first, int64_t count, uint32_t colour)
{
    size_t start = static_cast<size_t>(first) * s.width;
    size_t pixels = static_cast<size_t>(count) * s.width;
    if (s.bytes_per_cell == 1) {
        std::memset(s.buffer + start, static_cast<uint8_t>(colour & s.colour_mask), pixels);
        return;
    }
    for (size_t at = start; at < start + pixels; ++at)
        std::memcpy(s.buffer + at * 4, &colour, 4);
}

}   // namespace

void pixel_glyph_put(Surface& s, uint8_t code)
{
    PixelCell cell;
    GlyphBits glyph = glyph_bits(s.font);
    if (!pixel_cell(s, s.cursor_col, s.cursor_row, cell) || glyph.table == nullptr)
        return;
    const uint8_t* rows = glyph.table + size_t{code} * glyph.stride + glyph.first_row;
    uint32_t fg = static_cast<uint32_t>(s.fg_colour);
    uint32_t bg = static_cast<uint32_t>(s.bg_colour);
    cell_pixels(s, cell, cell.width, [&](size_t at, int32_t x, int32_t y) {
        bool set = (rows[y] & (0x80 >> (x / glyph.repeat))) != 0;
        pixel_set(s, at, set ? fg : bg);
    });
}

void pixel_region_scroll(Surface& s)
{
    PixelCell cell;
    if (!pixel_cell(s, 1, s.view_top, cell))
        return;
    int64_t top = cell.y;
    int64_t end = int64_t{s.view_bottom} * cell.height;
    if (s.view_top < 1 || s.view_bottom < s.view_top || end > s.height)   // a region off the surface
        return;
    size_t row_bytes = size_t{s.width} * s.bytes_per_cell;
    size_t moved_rows = static_cast<size_t>(end - top - cell.height);
    std::memmove(s.buffer + static_cast<size_t>(top) * row_bytes,
                 s.buffer + static_cast<size_t>(top + cell.height) * row_bytes, moved_rows * row_bytes);
    fill_pixel_rows(s, end - cell.height, cell.height, static_cast<uint32_t>(s.bg_colour));
}

void pixel_cursor_xor(Surface& s, int32_t col, int32_t row)
{
    PixelCell cell;
    if (!pixel_cell(s, col, row, cell))
        return;
    bool bar = s.bits_per_cell >= 8;   // 256 colours and true colour: a one-pixel bar
    uint32_t fg = static_cast<uint32_t>(s.fg_colour);
    cell_pixels(s, cell, bar ? 1 : cell.width,
                [&](size_t at, int32_t, int32_t) { pixel_set(s, at, pixel_get(s, at) ^ fg); });
}
