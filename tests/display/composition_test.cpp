// Frame composition: cell pixels, blink and cursor, which cells each frame
// redraws, slot choice, pixel surfaces and the pause handshake.
#include "composition_fixture.h"

namespace {

using namespace display_test;

using CellPixels = Composition;
using CursorShape = Composition;
using Incremental = Composition;
using Slots = Composition;
using PixelSurface = Composition;
using ComposeFrame = Composition;

TEST_F(CellPixels, glyphs_in_the_attribute_colours_with_blink_in_both_phases)
{
    struct Case {
        uint8_t character;
        uint8_t attribute;
        bool blink_phase;
    };
    // clang-format off
    const Case cases[] = {
        {'A',  0x07, false},   // grey on black
        {'A',  0x1E, false},   // yellow on blue
        {'g',  0x4F, true},    // white on red, not blinking: the phase does not matter
        {'A',  0x8F, false},   // blinking white on black: visible...
        {'A',  0x8F, true},    // ...and drawn as background in the other phase
        {'#',  0xCE, true},    // blinking yellow on red: all red
        {0xDB, 0x70, false},   // full block, black on grey
        {0x00, 0x3A, false},   // blank glyph on cyan
    };
    // clang-format on
    for (const Case& c : cases) {
        SetUp();
        put(3, 4, c.character, c.attribute);
        put(4, 4, 'B', 0x07);
        frame_counter = c.blink_phase ? 8 : 0;
        int slot = compose();
        ASSERT_GE(slot, 0);
        EXPECT_TRUE(cell_is(slot, 3, 4, c.character, c.attribute, c.blink_phase))
            << "character " << int(c.character) << " attribute " << int(c.attribute);
        EXPECT_TRUE(cell_is(slot, 4, 4, 'B', 0x07, c.blink_phase));
    }
}

TEST_F(CellPixels, frame_size_follows_the_font)
{
    struct Case {
        int font, width, height;
    };
    for (Case c : {Case{16, 640, 400}, Case{14, 640, 350}, Case{8, 640, 200}, Case{17, 1280, 400}}) {
        SetUp();
        page.font = c.font;
        put(0, 0, 'A', 0x0F);
        int slot = compose();
        ASSERT_GE(slot, 0);
        EXPECT_EQ(display_frames[slot].width, c.width) << c.font;
        EXPECT_EQ(display_frames[slot].height, c.height) << c.font;
        if (c.font == 14) {   // row 0 of the cell is row 1 of the 8 x 16 glyph: A's 0x10 row
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(pixel(slot, x, 1), x == 3 ? 0xFFFFFFFFu : 0xFF000000u) << x;
        }
        if (c.font == 17) {   // each glyph pixel twice across
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(pixel(slot, x, 2), (x / 2) == 3 ? 0xFFFFFFFFu : 0xFF000000u) << x;
        }
    }
}

TEST(cursor_rows, every_row_of_the_shape_table)
{
    struct Case {
        int start, end, height, first, last;   // first > last: no cursor
    };
    // clang-format off
    const Case cases[] = {
        // S   E   h    rows
        { 0,  0, 16,   0,  0},   // E = 0 and S = 0: row 0
        { 5,  0, 16,   1,  0},   // E = 0, S != 0: none
        { 9,  3, 16,   3, 15},   // E < S: E to h - 1
        { 2,  2, 16,   2,  2},   // S = E <= 3
        { 3,  3,  8,   3,  3},
        { 4,  4, 16,  14, 14},   // S = E > 3: b, 14 in the 16-row font
        { 7,  7, 14,  13, 13},   //   b = h - 1 otherwise
        { 7,  7,  8,   7,  7},
        { 0,  3, 16,   0,  3},   // S <= 1, E <= 3
        { 1,  2, 16,   1,  2},
        { 0,  7, 16,   0, 15},   // S <= 1, E > 3: S to h - 1
        { 1, 12,  8,   1,  7},
        { 2,  3, 16,   2,  3},   // S = 2, E = 3
        { 2,  4, 16,  12, 14},   // S = 2, E = 4: b - 2 to b
        { 2,  4, 14,  11, 13},
        { 2,  9, 16,   2, 15},   // S = 2, E > 4
        { 6,  7, 16,  13, 14},   // S >= 3, E = S + 1: b - 1 and b
        { 3,  4,  8,   6,  7},
        { 6,  8, 16,  12, 14},   // S >= 3, E = S + 2: b - 2 to b
        { 3,  9, 16,   8, 15},   // S >= 3, E > S + 2: lower half
        { 3,  9, 14,   7, 13},
        {20, 20, 16,  14, 14},   // S = E > 3, whatever the size
        {16,  5, 16,   5, 15},   // E < S with S beyond the cell
        { 8,  3,  8,   3,  7},
        {17,  0, 16,   1,  0},
        { 0, 30,  8,   0,  7},
        {30,  9,  8,   1,  0},   // E < S with E at or below the cell's height: none
    };
    // clang-format on
    for (const Case& c : cases) {
        CursorRows rows = cursor_rows(c.start, c.end, c.height);
        if (c.first > c.last) {
            EXPECT_TRUE(rows.empty()) << c.start << "," << c.end << " h " << c.height;
        } else {
            EXPECT_EQ(rows.first, c.first) << c.start << "," << c.end << " h " << c.height;
            EXPECT_EQ(rows.last, c.last) << c.start << "," << c.end << " h " << c.height;
        }
    }
}

TEST_F(CursorShape, drawn_in_the_cells_foreground_only_when_visible_and_in_phase)
{
    put(10, 2, 'A', 0x1E);
    page.cursor_col = 11;
    page.cursor_row = 3;
    page.cursor_visible = 1;
    frame_counter = 8;
    int slot = compose();
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(cell_is(slot, 10, 2, 'A', 0x1E, true, 14, 14));   // the default shape: row 14

    SetUp();
    put(10, 2, 'A', 0x9E);   // blinking: the cursor keeps the unblinked colour
    page.cursor_col = 11;
    page.cursor_row = 3;
    page.cursor_visible = 1;
    page.cursor_first_line = 0;
    page.cursor_last_line = 7;
    frame_counter = 8;
    slot = compose();
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(cell_is(slot, 10, 2, 'A', 0x9E, true, 0, 15));

    for (bool visible : {false, true}) {   // the other phase, or an invisible cursor: no cursor
        SetUp();
        put(10, 2, 'A', 0x1E);
        page.cursor_col = 11;
        page.cursor_row = 3;
        page.cursor_visible = visible ? 1 : 0;
        frame_counter = visible ? 0 : 8;
        slot = compose();
        ASSERT_GE(slot, 0);
        EXPECT_TRUE(cell_is(slot, 10, 2, 'A', 0x1E, !visible));
    }
}

TEST_F(CursorShape, owed_line_break_shows_the_cursor_at_the_next_rows_start)
{
    page.cursor_col = 80;
    page.cursor_row = 5;
    page.cursor_visible = 1;
    page.pending_wrap = 2;
    frame_counter = 8;
    int slot = compose();
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(cell_is(slot, 0, 5, ' ', 7, true, 14, 14));
    EXPECT_TRUE(cell_is(slot, 79, 4, ' ', 7, true));

    SetUp();   // on the last row there is no next row: the cursor stays
    page.cursor_col = 80;
    page.cursor_row = 25;
    page.cursor_visible = 1;
    page.pending_wrap = 2;
    frame_counter = 8;
    slot = compose();
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(cell_is(slot, 79, 24, ' ', 7, true, 14, 14));
}

// ---------------------------------------------------------------- which cells are redrawn

TEST_F(Incremental, first_frame_draws_every_cell)
{
    put_text(0, 0, "Hello");
    put_text(70, 24, "end", 0x4E);
    int slot = compose();
    ASSERT_GE(slot, 0);
    EXPECT_EQ(display_frames[slot].width, 640);
    EXPECT_EQ(display_frames[slot].height, 400);
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) {
            size_t at = (static_cast<size_t>(row) * 80 + col) * 2;
            ASSERT_TRUE(cell_is(slot, col, row, page.cells[at], page.cells[at + 1], false));
        }
    EXPECT_EQ(frame_cache_valid.load(), 1u);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(Incremental, idle_page_publishes_only_when_the_phases_flip)
{
    for (bool cursor_visible : {true, false}) {
        SetUp();
        put_text(0, 0, "steady");
        put(5, 3, 'X', 0x8F);
        put(60, 20, 'Y', 0xA1);
        page.cursor_col = 11;
        page.cursor_row = 3;
        page.cursor_visible = cursor_visible ? 1 : 0;
        int shown = compose_and_show();
        for (uint32_t counter = 1; counter < 8; ++counter) {
            frame_counter = counter;
            EXPECT_EQ(compose(), -1) << counter;
            EXPECT_EQ(frame_take_newest(), shown);
        }
        fill(shown, poison);   // what the composer copies shows through where it does not draw
        frame_counter = 8;
        int slot = compose();
        ASSERT_GE(slot, 0);
        ASSERT_NE(slot, shown);
        EXPECT_TRUE(cell_is(slot, 5, 3, 'X', 0x8F, true));
        EXPECT_TRUE(cell_is(slot, 60, 20, 'Y', 0xA1, true));
        if (cursor_visible)
            EXPECT_TRUE(cell_is(slot, 10, 2, ' ', 7, true, 14, 14));
        else
            EXPECT_TRUE(cell_is(slot, 10, 2, ' ', 7, true));
        EXPECT_EQ(count_untouched(slot), 80 * 25 - 3);
        EXPECT_TRUE(untouched(slot, 0, 0));
    }
}

TEST_F(Incremental, palette_change_redraws_everything)
{
    put_text(0, 0, "colour");
    int shown = compose_and_show();
    fill(shown, poison);
    page.palette[7] = 0xFF00FF00;
    int slot = compose();
    ASSERT_GE(slot, 0);
    EXPECT_EQ(count_untouched(slot), 0);
    for (int x = 0; x < 8; ++x)   // 'c' in green now
        EXPECT_EQ(pixel(slot, x, 8), (cp437_8x16['c' * 16 + 8] & (0x80 >> x)) != 0 ? 0xFF00FF00 : 0xFF000000);
}

TEST_F(Incremental, screen_change_redraws_everything)
{
    int shown = compose_and_show();
    fill(shown, poison);
    frame_cache_valid = 0;   // what a screen-mode change does
    int slot = compose();
    ASSERT_GE(slot, 0);
    EXPECT_EQ(count_untouched(slot), 0);
}

TEST_F(Incremental, changed_cells_and_a_moved_cursor_redraw_alone)
{
    page.cursor_col = 11;
    page.cursor_row = 3;
    page.cursor_visible = 1;
    int shown = compose_and_show();
    fill(shown, poison);
    page.cursor_col = 40;   // the cursor moves, out of phase: both cells all the same
    page.cursor_row = 10;
    put(70, 24, 'Z', 0x0C);
    int slot = compose();
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(cell_is(slot, 10, 2, ' ', 7, false));
    EXPECT_TRUE(cell_is(slot, 39, 9, ' ', 7, false));
    EXPECT_TRUE(cell_is(slot, 70, 24, 'Z', 0x0C, false));
    EXPECT_EQ(count_untouched(slot), 80 * 25 - 3);
}

TEST_F(Incremental, lost_previous_frame_is_reported_and_the_frame_drawn_in_full)
{
    int first = compose();
    ASSERT_GE(first, 0);
    for (DisplayFrame& frame : display_frames)
        frame.state = slot_free;   // no finished frame to copy from
    put_text(0, 0, "again");
    int slot = compose();
    ASSERT_GE(slot, 0);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0], "Alert: Text Screen Update: Failed to locate previous frame's data for comparison");
    for (int col = 0; col < 80; ++col)
        ASSERT_TRUE(cell_is(slot, col, 0, col < 5 ? "again"[col] : ' ', 7, false));
    EXPECT_TRUE(cell_is(slot, 79, 24, ' ', 7, false));
}

// ---------------------------------------------------------------- slots

TEST_F(Slots, oldest_ready_frame_is_recycled_when_none_is_free)
{
    int64_t orders[3];
    int slots[3];
    for (int i = 0; i < 3; ++i) {   // three frames nobody presents
        put(i, 0, 'a', 7);
        slots[i] = compose();
        ASSERT_GE(slots[i], 0);
        orders[i] = display_frames[slots[i]].order;
    }
    put(3, 0, 'b', 7);
    int slot = compose();
    EXPECT_EQ(slot, slots[0]);
    EXPECT_GT(display_frames[slot].order.load(), orders[2]);
    EXPECT_EQ(display_frames[slots[1]].order.load(), orders[1]);
    EXPECT_TRUE(cell_is(slot, 3, 0, 'b', 7, false));
    EXPECT_TRUE(cell_is(slot, 2, 0, 'a', 7, false));   // copied from the newest
    EXPECT_EQ(frame_take_newest(), slot);
    EXPECT_EQ(display_frames[slots[1]].state.load(), slot_free);
    EXPECT_EQ(display_frames[slots[2]].state.load(), slot_free);
}

TEST_F(Slots, no_slot_to_compose_into_is_reported)
{
    for (DisplayFrame& frame : display_frames)
        frame.state = slot_composing;
    int64_t before = latest_frame_order.load();
    compose_from_snapshot(&page);
    EXPECT_EQ(latest_frame_order.load(), before);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0], "Alert: Software frame buffer: Failed to find available frame");
}

TEST_F(Slots, no_display_surface_publishes_nothing)
{
    compose_from_snapshot(nullptr);
    EXPECT_EQ(latest_frame_order.load(), 0);
    for (DisplayFrame& frame : display_frames)
        EXPECT_EQ(frame.state.load(), slot_free);
}

TEST_F(Slots, presenter_shows_the_newest_and_frees_the_older_ones)
{
    EXPECT_EQ(frame_take_newest(), -1);
    int shown = compose_and_show();
    put(0, 0, 'a', 7);
    int older = compose();
    put(0, 0, 'b', 7);
    int newer = compose();
    ASSERT_GE(older, 0);
    ASSERT_GE(newer, 0);
    EXPECT_EQ(frame_take_newest(), newer);
    EXPECT_EQ(display_frames[newer].state.load(), slot_shown);
    EXPECT_EQ(display_frames[older].state.load(), slot_free);
    EXPECT_EQ(display_frames[shown].state.load(), slot_free);
    EXPECT_EQ(frame_take_newest(), newer);   // nothing newer: it stays shown
}

// ---------------------------------------------------------------- pixel surfaces

TEST_F(PixelSurface, true_colour_is_copied_and_palette_pixels_looked_up)
{
    DisplaySnapshot pixels;
    pixels.is_text = false;
    pixels.width = 3;
    pixels.height = 2;
    pixels.bytes_per_cell = 4;
    pixels.screen_mode = 32;
    const uint32_t colours[] = {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C, 0xFF0D0E0F, 0xFFFFFFFF};
    pixels.cells.assign(reinterpret_cast<const uint8_t*>(colours), reinterpret_cast<const uint8_t*>(colours) + 24);
    compose_from_snapshot(&pixels);
    int slot = frame_take_newest();
    ASSERT_GE(slot, 0);
    ASSERT_EQ(display_frames[slot].width, 3);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(display_frames[slot].pixels[i], colours[i]);
    int64_t order = latest_frame_order.load();
    compose_from_snapshot(&pixels);   // nothing changed: nothing published, nothing new to draw
    EXPECT_EQ(frame_take_newest(), slot);
    EXPECT_EQ(latest_frame_order.load(), order);

    pixels.bytes_per_cell = 1;
    pixels.screen_mode = 13;
    pixels.has_palette = true;
    pixels.palette.fill(0xFF000000);
    pixels.palette[1] = 0xFFFF0000;
    pixels.palette[200] = 0xFF00FF00;
    pixels.cells = {0, 1, 200, 1, 0, 200};
    compose_from_snapshot(&pixels);
    slot = frame_take_newest();
    const uint32_t expected[] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF000000, 0xFF00FF00};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(display_frames[slot].pixels[i], expected[i]);
}

// ---------------------------------------------------------------- the pass as a whole

TEST_F(ComposeFrame, pause_request_is_acknowledged_and_nothing_composed)
{
    composition_pause = 1;
    int64_t before = latest_frame_order.load();
    compose_frame();
    EXPECT_EQ(composition_pause.load(), 2);
    EXPECT_EQ(latest_frame_order.load(), before);
    compose_frame();   // still paused
    EXPECT_EQ(latest_frame_order.load(), before);
    composition_pause = 0;
}

TEST_F(ComposeFrame, one_time_display_request_is_used_up)
{
    auto_display = -1;
    compose_frame();
    EXPECT_EQ(auto_display.load(), 0);
    auto_display = 1;
    compose_frame();
    EXPECT_EQ(auto_display.load(), 1);
}

}   // namespace
