// Picture geometry in the window, rectangle mapping and texture coordinates.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "display/geometry.h"
#include "display/renderer.h"

namespace {

// Mode 2 keeps the frame's proportions and centres it. For 640 x 400 in 1920 x 1080 the height is
// the limit, so the scale is 2.7, the picture is 1728 wide and (1920 - 1728) / 2 = 96 columns
// remain on each side. When the leftover is odd, the extra pixel goes to the left or top bar: in
// 1366 x 767 the picture is 1227 wide and the 139 spare columns split into 70 and 69.
TEST(picture_geometry, windowed_stretched_and_letterboxed)
{
    struct Case {
        int fw, fh, ww, wh, mode;
        // What the caller asks for; the later smooth field is what must come out. The request is
        // dropped in mode 0 and whenever the picture is shown 1:1, even in mode 2.
        bool smooth_flag;
        // Corners are inclusive, so a width is x2 - x1 + 1.
        int x1, y1, x2, y2;
        bool smooth;
        BarsKind bars;
    };
    // clang-format off
    const Case cases[] = {
        // frame      window      mode smooth   rectangle            smooth  bars
        {640, 400,   640,  400,  0, false,   0,   0,  639,  399,  false, BarsKind::none},
        {640, 400,   640,  400,  2, true,    0,   0,  639,  399,  false, BarsKind::none},   // same size: 1:1
        {640, 400,   800,  600,  0, false,   0,   0,  639,  399,  false, BarsKind::none},   // windowed: top left
        {640, 400,   800,  600,  0, true,    0,   0,  639,  399,  false, BarsKind::none},   // windowed: never smoothed
        {640, 400,  1920, 1080,  2, false,  96,   0, 1823, 1079,  false, BarsKind::left_right},
        {640, 400,  1920, 1080,  2, true,   96,   0, 1823, 1079,  true,  BarsKind::left_right},
        {640, 400,  1366,  767,  2, false,  70,   0, 1296,  766,  false, BarsKind::left_right},   // odd width
        {640, 400,  1280, 1024,  2, false,   0, 112, 1279,  911,  false, BarsKind::top_bottom},
        {640, 400,  1279, 1024,  2, false,   0, 113, 1278,  911,  false, BarsKind::top_bottom},   // odd height
        {640, 400,  1280, 1024,  1, false,   0,   0, 1279, 1023,  false, BarsKind::none},   // stretched
        {640, 400,  1920, 1080,  1, true,    0,   0, 1919, 1079,  true,  BarsKind::none},
        {640, 400,  1280,  800,  2, true,    0,   0, 1279,  799,  true,  BarsKind::none},   // equal ratios
    };
    // clang-format on
    for (const Case& c : cases) {
        PictureGeometry g = picture_geometry(c.fw, c.fh, c.ww, c.wh, c.mode, c.smooth_flag);
        SCOPED_TRACE(testing::Message() << c.fw << "x" << c.fh << " in " << c.ww << "x" << c.wh << " mode " << c.mode);
        EXPECT_EQ(g.x1, c.x1);
        EXPECT_EQ(g.y1, c.y1);
        EXPECT_EQ(g.x2, c.x2);
        EXPECT_EQ(g.y2, c.y2);
        EXPECT_EQ(g.width, c.x2 - c.x1 + 1);
        EXPECT_EQ(g.height, c.y2 - c.y1 + 1);
        // The scales come from the rounded picture size, so the two axes can differ slightly in
        // mode 2: 1227 / 640 against 767 / 400 in the 1366 x 767 case.
        EXPECT_DOUBLE_EQ(g.scale_x, static_cast<double>(c.x2 - c.x1 + 1) / c.fw);
        EXPECT_DOUBLE_EQ(g.scale_y, static_cast<double>(c.y2 - c.y1 + 1) / c.fh);
        EXPECT_EQ(g.smooth, c.smooth);
        EXPECT_EQ(g.bars, c.bars);
    }
}

TEST(picture_geometry, maps_frame_rectangles_into_the_picture)
{
    PictureGeometry mode2 = picture_geometry(640, 400, 1920, 1080, 2, false);
    // The far corner maps to the last window pixel its source pixel covers: 96 + 640 * 2.7 - 1 =
    // 1823. Scaling 639 itself would stop near 1821 and leave a gap at the edge.
    PixelRect whole = picture_map(mode2, 0, 0, 639, 399);
    EXPECT_EQ(whole.x1, 96);
    EXPECT_EQ(whole.y1, 0);
    EXPECT_EQ(whole.x2, 1823);
    EXPECT_EQ(whole.y2, 1079);
    PictureGeometry one = picture_geometry(640, 400, 640, 400, 0, false);
    // At scale 1 with no offset, the rectangle of one 8 x 16 text cell must come back unchanged.
    PixelRect cell = picture_map(one, 8, 16, 15, 31);
    EXPECT_EQ(cell.x1, 8);
    EXPECT_EQ(cell.y1, 16);
    EXPECT_EQ(cell.x2, 15);
    EXPECT_EQ(cell.y2, 31);
}

TEST(texture_span, covers_the_source_pixels_of_own_size_and_padded_textures)
{
    // Coordinates lie 0.01 of a pixel inside the outer edges, so they stay within the first and
    // last source pixels: the inclusive 639 becomes 639.99, not 640.
    TextureSpan own = texture_span(0, 0, 639, 399, 640, 400);
    EXPECT_FLOAT_EQ(own.s1, 0.01f / 640);
    EXPECT_FLOAT_EQ(own.t1, 0.01f / 400);
    EXPECT_FLOAT_EQ(own.s2, 639.99f / 640);
    EXPECT_FLOAT_EQ(own.t2, 399.99f / 400);
    // A driver that rejects 640 x 400 gets a 1024 x 512 texture.
    EXPECT_EQ(power_of_two_above(640), 1024);
    EXPECT_EQ(power_of_two_above(400), 512);
    // An exact power of two is returned as it is, despite the name.
    EXPECT_EQ(power_of_two_above(512), 512);
    EXPECT_EQ(power_of_two_above(1), 1);
    // The divisor is the texture's size, not the picture's, so the span ends at about 0.625 across
    // and leaves the padding out.
    TextureSpan padded = texture_span(0, 0, 639, 399, 1024, 512);
    EXPECT_FLOAT_EQ(padded.s2, 639.99f / 1024);
    EXPECT_FLOAT_EQ(padded.t2, 399.99f / 512);
    EXPECT_FLOAT_EQ(padded.s1, 0.01f / 1024);
}

TEST(texture_span, padding_repeats_the_last_column_and_row_once)
{
    const uint32_t pixels[] = {1, 2, 3, 4, 5, 6};   // 3 x 2
    // Linear filtering at the picture's far edge blends in the neighbouring texel, so that texel
    // has to repeat the edge colour. One extra column and row are enough, corner included; the
    // rest stays zero.
    std::vector<uint32_t> padded = pad_pixels(pixels, 3, 2, 4, 4);
    // clang-format off
    const std::vector<uint32_t> expected = {
        1, 2, 3, 3,
        4, 5, 6, 6,
        4, 5, 6, 6,
        0, 0, 0, 0,
    };
    // clang-format on
    EXPECT_EQ(padded, expected);
}

// The rectangle a partial texture update writes: every changed pixel inside
// it, nothing more, for changes at the corners, in one cell, and none.
TEST(pixels_changed, smallest_rectangle_around_every_changed_pixel)
{
    constexpr int w = 640;
    constexpr int h = 400;
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> changed;   // x, y
        // Inclusive corners again. No change gives x2 = -1 and y2 = -1, which makes width and
        // height 0, whereas 0, 0, 0, 0 means one changed pixel.
        PixelRect expected;
    };
    // clang-format off
    const Case cases[] = {
        {"nothing",            {},                           {0, 0, -1, -1}},
        {"one pixel",          {{5, 7}},                     {5, 7, 5, 7}},
        {"top left corner",    {{0, 0}},                     {0, 0, 0, 0}},
        {"bottom right",       {{w - 1, h - 1}},             {w - 1, h - 1, w - 1, h - 1}},
        {"a cursor row",       {{80, 30}, {87, 30}},         {80, 30, 87, 30}},
        {"two far cells",      {{600, 10}, {16, 390}},       {16, 10, 600, 390}},
        {"left above, right below", {{3, 100}, {4, 50}, {630, 101}}, {3, 50, 630, 101}},
    };
    // clang-format on
    std::vector<uint32_t> before(static_cast<size_t>(w) * h, 0xFF000000);
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one case's changes out of the next.
        std::vector<uint32_t> after = before;
        for (auto [x, y] : c.changed)
            after[static_cast<size_t>(y) * w + x] = 0xFFAAAAAA;
        // Each side is found separately and may come from a different pixel: in the last case the
        // left is 3 from the first, the top 50 from the second, and the right and bottom 630 and
        // 101 from the third.
        PixelRect r = pixels_changed(before.data(), after.data(), w, h);
        EXPECT_EQ(r.x1, c.expected.x1) << c.name;
        EXPECT_EQ(r.y1, c.expected.y1) << c.name;
        EXPECT_EQ(r.x2, c.expected.x2) << c.name;
        EXPECT_EQ(r.y2, c.expected.y2) << c.name;
    }
}

}   // namespace
