// Working glyph tables: expands the built-in one-bit glyph rows into the
// one-byte-a-pixel tables the composition draws from.
#include "display/glyph_tables.h"

#include <cstddef>

#include "data/glyphs.h"
#include "display/display.h"

GlyphTables glyph_tables;

namespace {

template <std::size_t N, std::size_t M>
void expand(const std::array<uint8_t, N>& bits, std::array<uint8_t, M>& pixels)
{
    static_assert(M == N * 8);
    for (std::size_t row = 0; row < N; ++row)
        for (int column = 0; column < 8; ++column)
            pixels[row * 8 + column] = (bits[row] & (0x80 >> column)) != 0 ? 255 : 0;
}

}   // namespace

void glyph_tables_load()
{
    expand(cp437_8x8, glyph_tables.small);
    expand(cp437_8x16, glyph_tables.large);
}

GlyphSource glyph_source(int32_t font)
{
    GlyphSource source;
    int base = font;
    if (font == 9 || font == 15 || font == 17) {   // 40-column cells: each pixel twice
        base = font - 1;
        source.repeat = 2;
    }
    switch (base) {
    case 8:
        source = {glyph_tables.small.data(), glyph_8x8_bytes, 0, 8, source.repeat};
        break;
    case 14:   // the 8 x 16 glyphs without their top and bottom row
        source = {glyph_tables.large.data(), glyph_8x16_bytes, 1, 14, source.repeat};
        break;
    case 16:
        source = {glyph_tables.large.data(), glyph_8x16_bytes, 0, 16, source.repeat};
        break;
    default:
        return GlyphSource{};
    }
    return source;
}
