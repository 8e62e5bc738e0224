// The working glyph tables and how each built-in font draws from them.
#include <gtest/gtest.h>

#include "data/glyphs.h"
#include "display/display.h"
#include "display/glyph_tables.h"

namespace {

TEST(glyph_tables, expand_bits_into_one_byte_a_pixel)
{
    glyph_tables_load();
    // The letter A of the 8 x 16 table, row 7 is FE: seven pixels on, the last off.
    const uint8_t* a_row7 = glyph_tables.large.data() + 65 * glyph_8x16_bytes + 7 * 8;
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(a_row7[x], 255) << x;
    EXPECT_EQ(a_row7[7], 0);
    // Row 2 is 10: only the fourth pixel.
    const uint8_t* a_row2 = glyph_tables.large.data() + 65 * glyph_8x16_bytes + 2 * 8;
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(a_row2[x], x == 3 ? 255 : 0) << x;
    // Every pixel of both tables follows its bit.
    for (size_t i = 0; i < glyph_tables.small.size(); ++i)
        ASSERT_EQ(glyph_tables.small[i] != 0, (cp437_8x8[i / 8] & (0x80 >> (i % 8))) != 0) << i;
    for (size_t i = 0; i < glyph_tables.large.size(); ++i)
        ASSERT_EQ(glyph_tables.large[i] != 0, (cp437_8x16[i / 8] & (0x80 >> (i % 8))) != 0) << i;
}

TEST(glyph_tables, fonts_draw_from_the_right_rows_and_width)
{
    glyph_tables_load();
    struct Case {
        int font;
        const uint8_t* table;
        int first_row;
        int rows;
        int repeat;
    };
    // clang-format off
    const Case cases[] = {
        { 8, glyph_tables.small.data(), 0,  8, 1},
        { 9, glyph_tables.small.data(), 0,  8, 2},
        {14, glyph_tables.large.data(), 1, 14, 1},   // without the top and bottom row
        {15, glyph_tables.large.data(), 1, 14, 2},
        {16, glyph_tables.large.data(), 0, 16, 1},
        {17, glyph_tables.large.data(), 0, 16, 2},
    };
    // clang-format on
    for (const Case& c : cases) {
        GlyphSource source = glyph_source(c.font);
        EXPECT_EQ(source.table, c.table) << c.font;
        EXPECT_EQ(source.first_row, c.first_row) << c.font;
        EXPECT_EQ(source.rows, c.rows) << c.font;
        EXPECT_EQ(source.repeat, c.repeat) << c.font;
    }
    for (int font : {0, 7, 10, 13, 18, 48, -1})
        EXPECT_EQ(glyph_source(font).table, nullptr) << font;
}

}   // namespace
