// Screen modes, text size, font and palette entries: the pages each mode
// builds, the font-8 rule, page selection with its colour and region reset,
// the refusals that change nothing, an image as the screen, the composition
// pause around a rebuild, and the stored Surface record.
#include <thread>

#include "console/input.h"
#include "console/surface_internal.h"
#include "console_fixture.h"
#include "data/glyphs.h"

namespace {

using ScreenModeTest = ConsoleTest;

// Returns a copy by value, so a list taken before a call can still be compared after the call has
// rewritten the table.
std::vector<int32_t> page_slots()
{
    return surfaces.page_table;
}

// Everything a refusal must leave alone.
struct ScreenState {
    std::vector<int32_t> pages;
    // The three handles tell which surfaces are current. The mode and font are read from page 0's
    // own record, so a page rebuilt in the same slot with another mode or font still shows up as a
    // difference.
    int32_t write, read, display, page0_mode, page0_font;
    bool operator==(const ScreenState&) const = default;
};

// Looks page 0 up in the table directly, because page_surface can build a page that is asked for
// and a reader must not alter what it measures. The table must hold at least one page.
ScreenState screen_state()
{
    const Surface* first = surface_at(surfaces.page_table[0]);
    return {page_slots(),          write_surface_get(), read_surface_get(),
            display_surface_get(), first->screen_mode,  first->font};
}

// Runs the sizes one after another in the same fixture, so each rebuild starts from the grid the
// previous one left, not from the start-up pages.
TEST_F(ScreenModeTest, text_size_rebuilds_every_page_in_the_font_of_its_rows)
{
    struct Case {
        int32_t columns, rows, font;
        // Distance in bytes between the buffers of neighbouring pages. It is columns * rows * 2 in
        // three cases, as 80 * 50 * 2 = 8000. The 40 x 25 case steps by 2048 although its cells
        // fill only 2000 bytes.
        size_t page_size;
        // How many pages have their cells in the text video area. Eight pages of 8000 bytes take
        // 64000 and fit. At 15840 bytes four pages take 63360 and a fifth would need 79200, so the
        // others have buffers elsewhere.
        int32_t pages_in_area;
    };
    const Case cases[] = {
        {80, 50, 8, 8000, 8},
        {40, 25, 17, 2048, 8},
        {80, 43, 14, 6880, 8},
        {132, 60, 8, 15840, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns * 1000 + c.rows);
        // Page 0 starts at text_video_address in each size, so without this text the check for a
        // blank first cell could pass on a page that was never cleared.
        print_text("old", 1);
        text_size_set(c.columns, c.rows);
        ASSERT_EQ(pending_error.load(), ErrorCode::none);
        ASSERT_EQ(page_slots().size(), 8u);
        for (int page = 0; page < 8; ++page) {
            Surface* s = surface_at(page_surface(page));
            EXPECT_EQ(s->width, c.columns);
            EXPECT_EQ(s->height, c.rows);
            EXPECT_EQ(s->font, c.font);
            EXPECT_EQ(s->view_top, 1);
            // The last row stays outside the print region: 50 rows give a region of 1 to 49.
            EXPECT_EQ(s->view_bottom, c.rows - 1);
            EXPECT_EQ(s->surface_flags & surface_is_page, surface_is_page);
            uint8_t* in_area = emulated_memory + text_video_address + page * c.page_size;
            // Compares two truth values, so it also fails when a page that should lie elsewhere is
            // placed in the area. For 132 x 60, pages 0 to 3 must match their address and pages 4
            // to 7 must not.
            EXPECT_EQ(s->buffer == in_area, page < c.pages_in_area) << page;
            EXPECT_EQ(s->buffer[0], ' ');
        }
        // page_surface gives a slot number and the getters give a handle, which is the slot
        // negated.
        EXPECT_EQ(write_surface_get(), -page_surface(0));
        EXPECT_EQ(display_surface_get(), -page_surface(0));
        // Both must read -1 again after the rebuild, so no request from this pass is left for the
        // next one.
        EXPECT_EQ(requested_columns, -1);
        EXPECT_EQ(requested_font, -1);
    }
}

// Asking for the size already in force must not rebuild. Equal slots alone would not prove that,
// since a rebuild hands the pages the same slots again. The kept text and the cursor at column 5,
// after four letters, do.
TEST_F(ScreenModeTest, start_up_size_asks_for_nothing)
{
    print_text("kept");
    ScreenState before = screen_state();
    text_size_set(80, 25);
    EXPECT_EQ(screen_state(), before);
    EXPECT_EQ(row_text(1).substr(0, 4), "kept");
    EXPECT_EQ(cursor(), std::make_pair(1, 5));
}

// Steps through the modes in one fixture, so each page zero is built over that of the mode before.
// Mode 0 comes last and checks the way back from a single pixel page to eight text pages.
TEST_F(ScreenModeTest, every_mode_builds_its_page_zero)
{
    struct Case {
        // Width and height count pixels, except in mode 0, where they count character cells. bits
        // is the colour depth and not the storage: a 4-bit pixel still takes a whole byte.
        int32_t mode, width, height, bits, font, fg;
        uint32_t palette0, palette1, palette15;
    };
    // Expected colours are named by their place in the built-in tables, which shows the remapping.
    // Entry 1 of mode 1 is table entry 3, and entry 15 of mode 9 is entry 63 of the 64-colour
    // table. Modes 2 and 11 use plain 0 and 0xFFFFFF, with no alpha byte.
    const uint32_t* vga = default_palette_256.data();
    const uint32_t* ega = default_palette_64.data();
    const Case cases[] = {
        {1, 320, 200, 2, 8, 3, vga[0], vga[3], 0},         {2, 640, 200, 1, 8, 1, 0, 0xFFFFFF, 0},
        {7, 320, 200, 4, 8, 15, vga[0], vga[1], vga[15]},  {8, 640, 200, 4, 8, 15, vga[0], vga[1], vga[15]},
        {9, 640, 350, 4, 14, 15, ega[0], ega[1], ega[63]}, {10, 640, 350, 2, 14, 3, 0, 0, 0},
        {11, 640, 480, 1, 16, 1, 0, 0xFFFFFF, 0},          {12, 640, 480, 4, 16, 15, vga[0], vga[1], vga[15]},
        {13, 320, 200, 8, 8, 15, vga[0], vga[1], vga[15]}, {0, 80, 25, 16, 16, 7, vga[0], vga[1], vga[15]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        screen_mode_set(c.mode, 0, 0, screen_set_mode);
        ASSERT_EQ(pending_error.load(), ErrorCode::none);
        Surface* s = write_surface();
        EXPECT_EQ(s, display_surface());
        EXPECT_EQ(s->screen_mode, c.mode);
        EXPECT_EQ(s->width, c.width);
        EXPECT_EQ(s->height, c.height);
        EXPECT_EQ(s->bits_per_cell, c.bits);
        EXPECT_EQ(s->bytes_per_cell, c.mode == 0 ? 2 : 1);
        EXPECT_EQ(s->font, c.font);
        EXPECT_EQ(s->fg_colour, c.fg);
        EXPECT_EQ(s->bg_colour, 0);
        EXPECT_EQ(s->palette[0], c.palette0);
        EXPECT_EQ(s->palette[1], c.palette1);
        EXPECT_EQ(s->palette[15], c.palette15);
        // The region ends one row above the last text row: 200 / 8 = 25 rows give 24, and 480 / 16
        // = 30 rows give 29. Mode 0 needs its own value because its height already counts rows,
        // and 25 / 16 - 1 would give 0.
        EXPECT_EQ(s->view_bottom, c.mode == 0 ? 24 : c.height / font_height[c.font] - 1);
        EXPECT_EQ(page_slots().size(), c.mode == 0 ? 8u : 1u);
        EXPECT_EQ(screen_is_image, 0);
    }
}

// The page's pixels are the emulated memory itself, so what a program stores at
// pixel_video_address is what the surface holds.
TEST_F(ScreenModeTest, mode_thirteen_lives_in_the_pixel_video_area)
{
    // Leaves a pattern in the 320 * 200 = 64000 bytes, so the loop at the end proves that setting
    // the mode clears them.
    std::memset(emulated_memory + pixel_video_address, 0x55, 64000);
    screen_mode_set(13, 0, 0, screen_set_mode);
    Surface* s = write_surface();
    EXPECT_EQ(s->buffer, emulated_memory + pixel_video_address);
    // The buffer is a part of emulated memory, so the surface must not carry the flag that says
    // the buffer is its own.
    EXPECT_EQ(s->surface_flags & surface_owns_buffer, 0u);
    EXPECT_EQ(s->view_top, 1);
    EXPECT_EQ(s->view_bottom, 24);
    EXPECT_EQ(s->colour_mask, 255u);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(s->palette[i], default_palette_256[i]) << i;
    for (size_t i = 0; i < 64000; ++i)
        ASSERT_EQ(s->buffer[i], 0) << i;
}

// The rule looks at the text grid in force when the pixel mode is set. Font 8 is kept only where
// that grid is 80 columns wide and its rows match what font 8 gives in the new mode. Otherwise the
// mode's own font is used.
TEST_F(ScreenModeTest, ega_and_vga_modes_keep_forty_three_and_sixty_rows_in_font_eight)
{
    struct Case {
        int32_t columns, rows, mode, font;
    };
    // The first four cases match: 350 / 8 = 43 rows for modes 9 and 10, and 480 / 8 = 60 rows for
    // modes 11 and 12. The others miss by their row count, or, in the last one, by having 40
    // columns.
    const Case cases[] = {
        {80, 43, 9, 8},  {80, 43, 10, 8}, {80, 60, 11, 8},  {80, 60, 12, 8},
        {80, 25, 9, 14}, {80, 60, 9, 14}, {80, 43, 12, 16}, {40, 43, 9, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 100 + c.rows);
        // Goes back to text first, so that text_size_set shapes a text grid and not the pixel page
        // of the previous pass.
        screen_mode_set(0, 0, 0, screen_set_mode);
        text_size_set(c.columns, c.rows);
        screen_mode_set(c.mode, 0, 0, screen_set_mode);
        EXPECT_EQ(write_surface()->font, c.font);
        // With font 8 this is 350 / 8 - 1 = 42 or 480 / 8 - 1 = 59. With the mode's own font it is
        // 350 / 14 - 1 = 24 or 480 / 16 - 1 = 29.
        EXPECT_EQ(write_surface()->view_bottom, write_surface()->height / font_height[c.font] - 1);
    }
}

TEST_F(ScreenModeTest, active_and_visible_pages_are_selected_with_colours_and_region_reset)
{
    // Page 2 is given odd colours, a narrow region and a cursor row, and then left, so the later
    // selection has something to reset on a page that was not current.
    write_surface_set(2);
    Surface* page2 = write_surface();
    page2->fg_colour = 12;
    page2->bg_colour = 3;
    page2->view_top = 5;
    page2->view_bottom = 10;
    page2->cursor_row = 7;
    write_surface_set(0);
    // Active page 2 and visible page 0 are given apart, so the write and read surfaces must move
    // while the display stays where it is.
    screen_mode_set(0, 2, 0, screen_set_active | screen_set_visible);
    EXPECT_EQ(write_surface(), page2);
    EXPECT_EQ(read_surface(), page2);
    EXPECT_EQ(display_surface_get(), -page_surface(0));
    EXPECT_EQ(active_page, 2);
    EXPECT_EQ(page2->fg_colour, 7);
    EXPECT_EQ(page2->bg_colour, 0);
    EXPECT_EQ(page2->view_top, 1);
    EXPECT_EQ(page2->view_bottom, 24);
    EXPECT_EQ(page2->cursor_row, 7);   // still on the page

    // The visible argument of 0 has no effect here because screen_set_visible is not among the
    // flags.
    screen_mode_set(0, 5, 0, screen_set_active);   // the visible page follows the active one
    EXPECT_EQ(display_surface_get(), -page_surface(5));
    EXPECT_EQ(write_surface_get(), -page_surface(5));
}

// Compares the whole state before and after each call, so a request that is partly carried out
// before it is refused fails as well.
TEST_F(ScreenModeTest, refusals_change_nothing)
{
    struct Case {
        int32_t mode, active, visible, which;
        int32_t error;
    };
    // Number 5 is an illegal function call and 258 an invalid handle. Handles -4000 and -1 name no
    // live surface. Handle -3 names a live one, but it is already page 1. In the case with active
    // 1 and visible -2 the first page is acceptable, so both must be checked before either is
    // selected.
    const Case cases[] = {
        {3, 0, 0, screen_set_mode, 5},
        {6, 0, 0, screen_set_mode, 5},
        {14, 0, 0, screen_set_mode, 5},
        {-4000, 0, 0, screen_set_mode, 258},
        {-1, 0, 0, screen_set_mode, 258},
        {0, -1, 0, screen_set_active, 5},
        {0, 1, -2, screen_set_active | screen_set_visible, 5},
        {-3, 0, 0, screen_set_mode, 5},
        {0, page_number_limit + 1, 0, screen_set_active, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A pending error makes the surface operations do nothing, so an error left from the
        // previous case would hide what this one does.
        errors_reset();
        ScreenState before = screen_state();
        screen_mode_set(c.mode, c.active, c.visible, c.which);
        EXPECT_EQ(error_number(pending_error.load()), c.error);
        EXPECT_EQ(screen_state(), before);
    }
    errors_reset();
    text_size_set(0, 25);
    EXPECT_EQ(pending_error.load(), ErrorCode::illegal_function_call);
    errors_reset();
    // 70000 rows do not fit in 16 bits.
    text_size_set(80, 70000);
    EXPECT_EQ(pending_error.load(), ErrorCode::illegal_function_call);
}

// On text pages a font changes only how cells are drawn, so rows, cursor and region stay. On a
// pixel page it changes how many text rows fit, so both start over.
TEST_F(ScreenModeTest, font_fourteen_goes_on_every_page_and_thirteen_is_refused)
{
    // Gives the pages different columns, 3 to 10, so a cursor reset or copied from another page
    // would be noticed.
    for (int page = 0; page < 8; ++page)
        surface_at(page_surface(page))->cursor_col = static_cast<int16_t>(page + 3);
    font_set(14);
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
    for (int page = 0; page < 8; ++page) {
        Surface* s = surface_at(page_surface(page));
        EXPECT_EQ(s->font, 14);
        EXPECT_EQ(s->cursor_col, page + 3);
        EXPECT_EQ(s->view_bottom, 24);
    }
    font_set(13);
    EXPECT_EQ(pending_error.load(), ErrorCode::invalid_handle);
    EXPECT_EQ(write_surface()->font, 14);

    // The refused font 13 left an error pending, which would keep the mode change below from
    // taking place.
    errors_reset();
    screen_mode_set(13, 0, 0, screen_set_mode);   // one pixel surface: cursor and region start over
    // Row 9 would still fit the new region of 1 to 11, so finding the cursor on row 1 afterwards
    // shows a true reset and not a clamp.
    write_surface()->cursor_row = 9;
    font_set(16);
    EXPECT_EQ(write_surface()->font, 16);
    EXPECT_EQ(write_surface()->cursor_row, 1);
    // 200 / 16 leaves 12 whole text rows, and the last one stays outside the region.
    EXPECT_EQ(write_surface()->view_bottom, 11);
}

TEST_F(ScreenModeTest, palette_entries_within_their_range_only)
{
    palette_entry_set(3, 0xFF123456, 0);
    EXPECT_EQ(write_surface()->palette[3], 0xFF123456u);
    // 256 and -1 lie just outside the 256 entries. The third case has a good index and a handle
    // that names no surface, and it raises a different error.
    const struct {
        int32_t index, handle;
        int32_t error;
    } refused[] = {{256, 0, 5}, {-1, 0, 5}, {0, -4000, 258}};
    for (const auto& c : refused) {
        errors_reset();
        palette_entry_set(c.index, 1, c.handle);
        EXPECT_EQ(error_number(pending_error.load()), c.error) << c.index;
    }
    errors_reset();
    // Entry 0 is accepted on a surface with a palette, so the refusal here comes from the surface
    // and not from the index.
    int32_t true_colour = image_new(4, 4, 32, true);
    palette_entry_set(0, 1, true_colour);   // no palette to set
    EXPECT_EQ(pending_error.load(), ErrorCode::illegal_function_call);
}

// The program keeps ownership of the image throughout. As the screen it is marked as a page and
// cannot be freed. Leaving it must take off that mark without releasing the image, so that the
// program can free it later.
TEST_F(ScreenModeTest, an_image_becomes_the_screen_and_outlives_it)
{
    int32_t image = image_new(64, 48, 13, true);
    screen_mode_set(image, 0, 0, screen_set_mode);
    EXPECT_EQ(screen_is_image, 1);
    // The image's handle is its negated slot, so page 0 uses the image's own slot and no copy is
    // made.
    EXPECT_EQ(page_surface(0), -image);
    EXPECT_EQ(write_surface_get(), image);
    EXPECT_EQ(display_surface_get(), image);
    image_free(image);   // it is a page now
    EXPECT_EQ(pending_error.load(), ErrorCode::illegal_function_call);
    errors_reset();
    screen_mode_set(0, 0, 0, screen_set_mode);
    EXPECT_EQ(screen_is_image, 0);
    Surface* kept = surface_at(-image);
    EXPECT_EQ(kept->valid, 1);
    EXPECT_EQ(kept->surface_flags & surface_is_page, 0u);
    EXPECT_EQ(write_surface()->is_text, 1);
    image_free(image);
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
}

// The pause is a handshake on one variable: 0 is idle, 1 asks the composer to stop and 2 is its
// answer. The thread below plays the composer by turning 1 into 2 and counting its answers. A
// rebuild must ask once and put the variable back to 0, while selecting a page must not ask at
// all.
TEST_F(ScreenModeTest, rebuild_waits_for_the_composer_and_selection_does_not)
{
    auto_display = 1;
    composition_pause_enabled = 1;
    std::atomic<bool> stop{false};
    std::atomic<int> acknowledged{0};
    std::thread composer([&] {
        while (!stop) {
            // Set anew on each turn because a failed compare_exchange_strong overwrites it with
            // the value it found. Left at 0, it would then match the idle state.
            int32_t requested = 1;
            if (composition_pause.compare_exchange_strong(requested, 2))
                ++acknowledged;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    screen_mode_set(13, 0, 0, screen_set_mode);
    // These checks are EXPECT and not ASSERT: an early return would destroy a thread that is still
    // joinable, which ends the process.
    EXPECT_EQ(acknowledged.load(), 1);
    EXPECT_EQ(composition_pause.load(), 0);
    screen_mode_set(0, 0, 0, screen_set_mode);
    screen_mode_set(0, 3, 0, screen_set_active | screen_set_visible);
    // One answer for mode 13 and one for the return to text. The page selection adds none.
    EXPECT_EQ(acknowledged.load(), 2);
    stop = true;
    composer.join();
    // With the composer thread gone nothing would answer a request, so the pause is switched off
    // again.
    composition_pause_enabled = 0;
}

// ---------------------------------------------------------------- the stored record

TEST_F(ScreenModeTest, stored_record_comes_back_over_a_page_with_its_positions_kept_on_it)
{
    // Fills page 0's record with values that differ from the defaults, so that each one can be
    // recognised when it comes back on another page.
    Surface* page = write_surface();
    page->fg_colour = 14;
    page->cursor_row = 3;
    page->cursor_col = 9;
    page->view_top = 2;
    page->view_bottom = 20;
    page->font = 14;
    StoredRecord stored{};
    surface_record_store(*page, stored);
    // Numbers are stored low byte first, with the width in bytes 20 and 21.
    EXPECT_EQ(stored[20] | stored[21] << 8, 80);
    EXPECT_EQ(stored[24], 2);
    EXPECT_EQ(stored[48], 14);

    // Restores onto page 4, whose buffer and palette differ from those of page 0, so a pointer
    // taken from the record would be seen.
    screen_mode_set(0, 4, 4, screen_set_active | screen_set_visible);
    uint8_t* buffer = write_surface()->buffer;
    uint32_t* palette = write_surface()->palette;
    std::memset(stored.data() + 64, 0xAB, 4);   // the writer's pointers are never taken
    std::memset(stored.data() + 72, 0xCD, 4);
    // If the stored flags were used, the page would take on bits it does not have, such as the
    // ownership of a buffer that lies in the video area.
    stored[68] = 0xFF;   // nor its ownership bits
    EXPECT_EQ(surface_record_read_over(4, stored), ErrorCode::none);
    Surface* restored = write_surface();
    EXPECT_EQ(restored->buffer, buffer);
    EXPECT_EQ(restored->palette, palette);
    EXPECT_EQ(restored->surface_flags, surface_is_page | surface_owns_palette);
    EXPECT_EQ(std::make_pair(int(restored->cursor_row), int(restored->cursor_col)), std::make_pair(3, 9));
    EXPECT_EQ(restored->view_top, 2);
    EXPECT_EQ(restored->view_bottom, 20);
    EXPECT_EQ(restored->fg_colour, 14);
    EXPECT_EQ(restored->font, 14);

    // The first five fields go into the record and the want_ fields are what the page must then
    // hold. Positions are clamped one by one, while a bad region is replaced as a whole.
    struct Clamp {
        int16_t col, row, top, bottom;
        int32_t font;
        int want_col, want_row, want_top, want_bottom, want_font;
    };
    // Column 500 becomes 80 and row 300 becomes 25, which is allowed although the region ends at
    // row 24. In the last case a bottom of 26 on a page of 25 rows also discards the good top of
    // 5.
    const Clamp clamps[] = {
        {500, 300, 1, 24, 16, 80, 25, 1, 24, 16},
        {-5, 0, 0, 24, 40, 1, 1, 1, 24, 16},       // a loadable font number keeps the page's own
        {10, 10, 20, 10, 13, 10, 10, 1, 24, 16},   // a region upside down or off the page: the default
        {10, 10, 5, 26, 8, 10, 10, 1, 24, 8},
    };
    for (const Clamp& c : clamps) {
        SCOPED_TRACE(c.col);
        // The page's own font is the fallback, so it is put back each time. Otherwise a font
        // accepted in one pass would become the fallback of the next.
        restored->font = 16;
        // Writes the low byte first, as the record keeps it: -5 is 0xFFFB and is stored as 0xFB,
        // 0xFF.
        auto put16 = [&stored](size_t at, int16_t v) {
            stored[at] = static_cast<uint8_t>(v);
            stored[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        };
        put16(56, c.col);
        put16(58, c.row);
        put16(52, c.top);
        put16(54, c.bottom);
        std::memcpy(stored.data() + 48, &c.font, 4);
        EXPECT_EQ(surface_record_read_over(4, stored), ErrorCode::none);
        EXPECT_EQ(restored->cursor_col, c.want_col);
        EXPECT_EQ(restored->cursor_row, c.want_row);
        EXPECT_EQ(restored->view_top, c.want_top);
        EXPECT_EQ(restored->view_bottom, c.want_bottom);
        EXPECT_EQ(restored->font, c.want_font);
    }

    // Changes only the low byte of the height, 25 to 50, so the shape is the one reason for the
    // refusal.
    StoredRecord other = stored;
    other[22] = 50;   // a height the page does not have
    // The record holds row 10, so a cursor still on row 4 shows that a refused record was not
    // applied in part.
    restored->cursor_row = 4;
    std::vector<uint8_t> cells(80 * 25 * 2, 'x');
    EXPECT_EQ(surface_record_read_over(4, other, cells.data(), cells.size()), ErrorCode::illegal_function_call);
    EXPECT_EQ(pending_error.load(), ErrorCode::none);   // the caller decides what a refusal raises
    EXPECT_EQ(restored->cursor_row, 4);
    EXPECT_EQ(restored->buffer[0], ' ');
    // One byte short of the 4000 that 80 * 25 cells need is refused, so a short block is never
    // copied in part.
    EXPECT_EQ(surface_record_read_over(4, stored, cells.data(), cells.size() - 1), ErrorCode::illegal_function_call);
    EXPECT_EQ(surface_record_read_over(4, stored, cells.data(), cells.size()), ErrorCode::none);
    EXPECT_EQ(restored->buffer[0], 'x');
}

// ---------------------------------------------------------------- text on pixels

uint8_t pixel(int x, int y)
{
    // Reads the current write surface with one byte per pixel and no bounds check, so it suits the
    // palette modes only and x and y must lie on the surface.
    Surface* s = write_surface();
    return s->buffer[y * s->width + x];
}

TEST_F(ScreenModeTest, printing_on_a_pixel_page_draws_glyphs_and_scrolls_text_rows)
{
    screen_mode_set(13, 0, 0, screen_set_mode);
    // A cleared page holds 0, so background 1 tells pixels that printing painted from pixels it
    // left alone.
    write_surface()->bg_colour = 1;
    print_text("A");
    // The glyph table has eight bytes for each character, one per pixel line, with the leftmost
    // pixel in the top bit. 'A' is 65, so its lines start at byte 520.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(pixel(x, y), (cp437_8x8['A' * 8 + y] & (0x80 >> x)) != 0 ? 15 : 1) << x << "," << y;
    EXPECT_EQ(cursor(), std::make_pair(1, 2));
    // The 39 letters fill columns 2 to 40. The cursor stays on column 40 and the break is carried
    // out only when more is printed.
    print_text(std::string(39, 'b'));   // 40 columns: the line break is owed
    EXPECT_EQ(cursor(), std::make_pair(1, 40));
    EXPECT_EQ(write_surface()->pending_wrap, 1);
    // The owed break moves to row 2 before the letter is drawn, and the line end then moves on to
    // row 3.
    print_text("c", 1);
    EXPECT_EQ(cursor(), std::make_pair(3, 1));

    Surface* s = write_surface();
    std::memset(s->buffer + 8 * 320, 9, 8 * 320);        // text row 2
    std::memset(s->buffer + 24 * 8 * 320, 7, 8 * 320);   // row 25, outside the region
    // Row 24 is the bottom of the region, so the line end below must scroll instead of moving
    // down.
    s->cursor_row = 24;
    print_text("", 1);
    EXPECT_EQ(cursor(), std::make_pair(24, 1));
    EXPECT_EQ(pixel(5, 3), 9);            // row 2 moved up to row 1
    EXPECT_EQ(pixel(5, 23 * 8 + 2), 1);   // the freed row in the background colour
    EXPECT_EQ(pixel(5, 24 * 8 + 2), 7);   // row 25 untouched
}

TEST_F(ScreenModeTest, true_colour_scroll_fills_the_freed_row_with_the_background)
{
    int32_t image = image_new(24, 32, 32, true);   // font 16 by default: two text rows, region 1-1
    screen_mode_set(image, 0, 0, screen_set_mode);
    font_set(8);   // four rows, region 1-3
    Surface* s = write_surface();
    s->fg_colour = static_cast<int32_t>(0xFF00FF00u);
    s->bg_colour = static_cast<int32_t>(0xFF0000FFu);
    // Rows 1 to 3 take "ab", "cd" and "ef". The scroll then leaves "cd", "ef" and an empty row 3,
    // where "gh" is printed.
    print_text("ab\ncd\nef\ngh", 0);   // the third line end scrolls rows 2-3 up
    // Pixels take four bytes here, so the byte-wise pixel() cannot read them. The 24 is this
    // image's width.
    auto at = [s](int x, int y) {
        uint32_t colour;
        std::memcpy(&colour, s->buffer + (y * 24 + x) * 4, 4);
        return colour;
    };
    for (int y = 0; y < 8; ++y)   // row 1 now shows "cd"
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(at(x, y), (cp437_8x8['c' * 8 + y] & (0x80 >> x)) != 0 ? 0xFF00FF00u : 0xFF0000FFu);
    EXPECT_EQ(cursor(), std::make_pair(3, 3));
    // The image is three 8-pixel columns wide and "gh" fills two. Pixel 20 is in the third, which
    // only the scroll has painted.
    EXPECT_EQ(at(20, 2 * 8 + 3), 0xFF0000FFu);   // the freed row 3 beyond "gh"
    EXPECT_EQ(at(20, 3 * 8 + 1), 0u);            // row 4, outside the region, untouched
}

TEST_F(ScreenModeTest, true_colour_and_wide_fonts_draw_inside_the_surface)
{
    int32_t image = image_new(20, 10, 32, true);   // narrower and lower than one 16 x 16 cell row
    screen_mode_set(image, 0, 0, screen_set_mode);
    font_set(17);
    print_text("WWW\nW", 1);   // wraps and scrolls past the surface's edges without touching outside it
    Surface* s = write_surface();
    uint32_t first;
    std::memcpy(&first, s->buffer, 4);
    // Which of the two colours lands here depends on the glyph and the scrolling. Both differ from
    // the 0 of a new image, so the check proves that something was drawn.
    EXPECT_TRUE(first == 0xFFFFFFFFu || first == 0xFF000000u);
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
}

TEST_F(ScreenModeTest, the_editor_draws_its_cursor_into_pixels_and_takes_it_away)
{
    screen_mode_set(12, 0, 0, screen_set_mode);   // 16 colours: the whole cell, steady
    // With the 8 x 16 font of this mode, column 3 covers pixels 16 to 23, the range that cell_is
    // looks at.
    write_surface()->cursor_col = 3;
    StringDesc* target = string_new(0, false);
    // Entry 0 of both tables describes the single field and must be filled in before the editor
    // thread starts.
    input_target_table[0] = target;
    input_type_table[0] = input_type_string;
    // Takes the surface lock itself. A std::mutex cannot be locked twice by one thread, so it must
    // not be called with the lock held.
    auto cell_is = [](uint8_t colour) {
        std::lock_guard<std::mutex> guard(surface_lock());   // the editor draws on its own thread
        for (int y = 0; y < 16; ++y)
            for (int x = 16; x < 24; ++x)
                if (pixel(x, y) != colour)
                    return false;
        return true;
    };
    ProgramThread editor([] { input_fields(1, 1); });
    EXPECT_TRUE(eventually([&] { return cell_is(15); }));
    {
        // The inner block lets go of the lock before the key is typed, so the editor can draw
        // again and finish.
        std::lock_guard<std::mutex> guard(surface_lock());
        EXPECT_EQ(pixel(15, 0), 0);   // the cell before it untouched
    }
    type_keys({13});
    ASSERT_TRUE(editor.finish());
    // The cell is back to the background colour once the editor has returned, so no trace of the
    // cursor is left in the pixels.
    EXPECT_TRUE(cell_is(0));
    EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

}   // namespace
