// Surfaces: the pages after start-up, handles and slot reuse, images and
// copies, the print region, clearing, and the default palettes.
#include "console_fixture.h"

namespace {

using SurfaceTest = ConsoleTest;

// Alpha, red, green and blue from the top byte down. The colours stand here apart from the
// library's tables, so a changed entry there is noticed.
constexpr uint32_t text_colours[16] = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
    0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
};

TEST_F(SurfaceTest, start_up_makes_eight_blank_text_pages)
{
    for (int page = 0; page < 8; ++page) {
        SCOPED_TRACE(page);
        int32_t slot = page_surface(page);
        // Slots 0 and 1 are reserved, so the pages take 2 to 9. Many expected handles in these
        // tests rest on this.
        EXPECT_EQ(slot, page + 2);
        Surface* s = surface_at(slot);
        EXPECT_EQ(s->valid, 1);
        EXPECT_EQ(s->is_text, 1);
        EXPECT_EQ(s->width, 80);
        EXPECT_EQ(s->height, 25);
        EXPECT_EQ(s->bytes_per_cell, 2);
        EXPECT_EQ(s->font, 16);
        EXPECT_EQ(s->colour_mask, 0xFFFFu);
        // Pages are 4096 bytes apart although 80 * 25 cells of two bytes fill only 4000.
        EXPECT_EQ(s->buffer, emulated_memory + text_video_address + page * 4096);
        EXPECT_EQ(s->surface_flags, surface_is_page | surface_owns_palette);
        EXPECT_EQ(s->view_top, 1);
        EXPECT_EQ(s->view_bottom, 24);
        EXPECT_EQ(std::make_pair(int(s->cursor_row), int(s->cursor_col)), std::make_pair(1, 1));
        EXPECT_EQ(s->cursor_visible, 0);
        EXPECT_EQ(s->cursor_first_line, 4);
        EXPECT_EQ(s->cursor_last_line, 4);
        EXPECT_EQ(s->fg_colour, 7);
        EXPECT_EQ(s->bg_colour, 0);
        EXPECT_EQ(s->pending_wrap, 0);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(s->palette[i], text_colours[i]) << i;
        // A text page uses 16 colours. The other entries must be zero and not left over from a
        // larger palette.
        for (int i = 16; i < 256; ++i)
            ASSERT_EQ(s->palette[i], 0u) << i;
    }
    // Walks the whole area, so the bytes between the pages are checked too. Each cell is a blank
    // followed by its colour, 7.
    for (size_t i = 0; i < text_video_size; i += 2) {
        ASSERT_EQ(emulated_memory[text_video_address + i], 32) << i;
        ASSERT_EQ(emulated_memory[text_video_address + i + 1], 7) << i;
    }
    EXPECT_EQ(write_surface_get(), -2);
    EXPECT_EQ(read_surface_get(), -2);
    EXPECT_EQ(display_surface_get(), -2);
    EXPECT_EQ(active_page, 0);
    EXPECT_EQ(surface_at(0)->valid, 0);   // the two reserved slots are never in use
    EXPECT_EQ(surface_at(1)->valid, 0);
    EXPECT_EQ(frame_cache_valid.load(), 0u);
}

// Freed slots come back last freed first, so pages given up in rising order would return with
// their slots reversed. Page 0 must get slot 2 and page 7 slot 9 again, or handles such as -2
// would name another page.
TEST_F(SurfaceTest, second_screen_set_up_gives_the_pages_their_slots_again)
{
    print_text("old text", 1);
    screen_mode_set(0);
    EXPECT_EQ(page_surface(0), 2);
    EXPECT_EQ(page_surface(7), 9);
    EXPECT_EQ(row_text(1), padded(""));
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

// An argument of 0 or more is a page number and a negative one is a negated slot. The getters
// answer with a slot handle in both cases, so page 3 reads back as -5.
TEST_F(SurfaceTest, handles_name_slots_and_freed_slots_come_back_last_freed_first)
{
    write_surface_set(-2);
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
    EXPECT_EQ(write_surface_get(), -2);
    write_surface_set(3);   // page 3
    EXPECT_EQ(write_surface_get(), -5);
    write_surface_set(0);
    EXPECT_EQ(write_surface_get(), -2);

    // The pages hold slots 2 to 9, so the first image gets slot 10.
    int32_t first = image_new(10, 5, 0, true);
    int32_t second = image_new(10, 5, 0, true);
    EXPECT_EQ(first, -10);
    EXPECT_EQ(second, -11);
    image_free(first);
    EXPECT_EQ(image_new(4, 4, 0, true), first);   // the same handle comes back
    // Slot 10 is freed before slot 11, so 11 lies on top of the free stack and is handed out
    // first.
    image_free(first);
    image_free(second);
    EXPECT_EQ(image_new(4, 4, 0, true), second);
    EXPECT_EQ(image_new(4, 4, 0, true), first);
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
}

struct BadFree {
    int32_t handle;
    // The number behind the error code: 5 for an illegal function call, 258 for an invalid handle.
    int32_t error;
};

// A fixture of its own, so each handle runs as a separate test with fresh pages and no pending
// error from another handle.
class ImageFreeRefusal : public ConsoleTest, public ::testing::WithParamInterface<BadFree> {};

TEST_P(ImageFreeRefusal, raises_the_error_and_frees_nothing)
{
    image_free(GetParam().handle);
    EXPECT_EQ(error_number(pending_error.load()), GetParam().error);
    // Three of the handles name a page, so the page slots are checked to be still in use after the
    // refusal.
    for (int page = 0; page < 8; ++page)
        EXPECT_EQ(surface_at(page + 2)->valid, 1);
}

// The first three name a live surface that is a page and give 5. The others name no live surface
// and give 258.
INSTANTIATE_TEST_SUITE_P(Handles, ImageFreeRefusal,
                         ::testing::Values(BadFree{0, 5},         // a page number
                                           BadFree{3, 5},         // another page number
                                           BadFree{-2, 5},        // page 0 by its slot
                                           BadFree{-1, 258},      // the reserved slot 1
                                           BadFree{-4000, 258},   // never handed out
                                           BadFree{-500000, 258}));

// A freed slot can be handed out again, so the write and read surfaces must not go on naming it.
// Both return to page 0, which is on display.
TEST_F(SurfaceTest, freeing_the_write_image_falls_back_to_the_display_page)
{
    int32_t image = image_new(80, 25, 0, true);
    write_surface_set(image);
    read_surface_set(image);
    image_free(image);
    EXPECT_EQ(write_surface_get(), -2);
    EXPECT_EQ(read_surface_get(), -2);
    EXPECT_EQ(surface_at(-image)->valid, 0);
}

TEST_F(SurfaceTest, image_new_refuses_bad_sizes_and_modes)
{
    struct Case {
        int32_t width, height, mode;
        // When false, the mode argument is not used and the image takes the mode of the write
        // surface.
        bool mode_given;
    };
    const Case refused[] = {{0, 5, 0, true}, {5, 0, 0, true},  {-1, 5, 0, false},
                            {5, 5, 3, true}, {5, 5, 14, true}, {5, 5, 31, true}};
    for (const Case& c : refused) {
        errors_reset();
        EXPECT_EQ(image_new(c.width, c.height, c.mode, c.mode_given), 0);
        EXPECT_EQ(pending_error.load(), ErrorCode::illegal_function_call);
    }
    errors_reset();
    // Handles of images lie below -1, since 0 means failure and slot 1 is reserved.
    EXPECT_LT(image_new(5, 5, 13, true), -1);
    EXPECT_LT(image_new(5, 5, 32, true), -1);
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
}

TEST_F(SurfaceTest, image_of_the_write_mode_takes_its_colours_and_palette)
{
    write_surface()->fg_colour = 14;
    write_surface()->bg_colour = 1;
    // Entry 3 no longer has its default colour, so finding it in the image shows that the palette
    // came from the write page and not from the built-in table.
    write_surface()->palette[3] = 0xFF123456;
    int32_t image = image_new(20, 10, 0, false);
    Surface* s = surface_at(-image);
    EXPECT_EQ(s->fg_colour, 14);
    EXPECT_EQ(s->bg_colour, 1);
    EXPECT_EQ(s->palette[3], 0xFF123456u);
    EXPECT_EQ(s->view_bottom, 9);
    EXPECT_EQ(s->surface_flags, surface_owns_buffer | surface_owns_palette);
    // The blanks carry colour 7 even though the image prints with 14 on 1, which would be 0x1E.
    // The inherited colours apply to later printing only.
    EXPECT_EQ(s->buffer[0], 32);   // blank cells of its own
    EXPECT_EQ(s->buffer[1], 7);
}

// image_copy makes a whole surface with its own buffer and palette, including cursor and region.
// surface_copy moves only the cells into a surface that already exists.
TEST_F(SurfaceTest, image_copy_keeps_cells_cursor_and_region_and_copies_back_only_cells)
{
    print_text("first line", 1);
    print_text("second");
    // Setting the region moves the cursor to (2, 1), so the "x" overwrites the "s" of "second" and
    // leaves the cursor at (2, 2).
    view_print(2, 20);
    print_text("x");
    int32_t copy = image_copy(write_surface_get());
    ASSERT_LT(copy, -1);
    Surface* image = surface_at(-copy);
    EXPECT_EQ(image->is_text, 1);
    EXPECT_EQ(image->surface_flags & surface_is_page, 0u);
    // Separate memory for cells and palette keeps the copy unchanged while the page is cleared and
    // printed on below.
    EXPECT_NE(image->buffer, write_surface()->buffer);
    EXPECT_NE(image->palette, write_surface()->palette);
    EXPECT_EQ(std::memcmp(image->buffer, write_surface()->buffer, 4000), 0);
    EXPECT_EQ(image->cursor_row, 2);
    EXPECT_EQ(image->cursor_col, 2);
    EXPECT_EQ(image->view_top, 2);
    EXPECT_EQ(image->view_bottom, 20);

    print_text("\x0c");   // clear the page, cursor to (2, 1)
    // Puts the page's cursor on column 4, while the copy's stands on column 2, so the last check
    // can tell which of them was kept.
    print_text("new");
    surface_copy(copy, 0);
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
    EXPECT_EQ(row_text(1), padded("first line"));
    EXPECT_EQ(row_text(2), padded("xecond"));
    EXPECT_EQ(cursor(), std::make_pair(2, 4));   // the page's cursor stays
}

// Source and target must have the same shape: 10 x 10 cells do not go onto an 80 x 25 page, and
// the refusal leaves the target's text as it was.
TEST_F(SurfaceTest, surface_copy_refuses_other_shapes_and_bad_handles)
{
    int32_t small = image_new(10, 10, 0, true);
    print_text("keep");
    surface_copy(small, 0);
    EXPECT_EQ(pending_error.load(), ErrorCode::illegal_function_call);
    EXPECT_EQ(row_text(1), padded("keep"));
    errors_reset();
    // An unknown handle raises an illegal function call here, where image_free reports an invalid
    // handle.
    surface_copy(-4000, 0);
    EXPECT_EQ(pending_error.load(), ErrorCode::illegal_function_call);
    errors_reset();
    // Page number 0 and handle -2 both name slot 2. Copying a surface onto itself is accepted
    // without an error.
    surface_copy(0, -2);   // the same surface twice
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
}

// While an error is pending each of these calls returns without doing anything. The functions that
// make an image report this with 0, the same value as for a failure.
TEST_F(SurfaceTest, pending_error_stops_the_surface_operations)
{
    raise_error(ErrorCode::file_not_found);
    EXPECT_EQ(image_new(5, 5, 0, true), 0);
    EXPECT_EQ(image_copy(0), 0);
    view_print(3, 4);
    write_surface_set(-3);
    print_text("x");
    errors_reset();
    EXPECT_EQ(write_surface_get(), -2);
    EXPECT_EQ(write_surface()->view_top, 1);
    EXPECT_EQ(row_text(1), padded(""));
    // Slot 10 is the one the first image would have taken.
    EXPECT_EQ(surface_at(10)->valid, 0);
}

struct Region {
    int32_t top, bottom;
    bool accepted;
};

class ViewPrint : public ConsoleTest, public ::testing::WithParamInterface<Region> {};

// An accepted region moves the cursor to its first row, column 1. A refused one leaves region and
// cursor alone, which shows as column 4 after the three letters.
TEST_P(ViewPrint, accepts_rows_of_the_page_only)
{
    print_text("abc");
    view_print(GetParam().top, GetParam().bottom);
    Surface* s = write_surface();
    if (GetParam().accepted) {
        EXPECT_EQ(pending_error.load(), ErrorCode::none);
        EXPECT_EQ(s->view_top, GetParam().top);
        EXPECT_EQ(s->view_bottom, GetParam().bottom);
        EXPECT_EQ(cursor(), std::make_pair(int(GetParam().top), 1));
    } else {
        EXPECT_EQ(pending_error.load(), ErrorCode::illegal_function_call);
        EXPECT_EQ(s->view_top, 1);
        EXPECT_EQ(s->view_bottom, 24);
        EXPECT_EQ(cursor(), std::make_pair(1, 4));
    }
}

// Row 25 may be included although the default region stops at 24, and a region may be a single
// row. Refused are a top below 1, a bottom above 25 and a top greater than the bottom.
INSTANTIATE_TEST_SUITE_P(Rows, ViewPrint,
                         ::testing::Values(Region{25, 25, true}, Region{1, 25, true}, Region{5, 10, true},
                                           Region{0, 5, false}, Region{5, 4, false}, Region{1, 26, false},
                                           Region{26, 26, false}, Region{-1, 3, false}));

// Filling 80 columns leaves the break owed. If it outlived the change of region, the "y" would
// move on to row 4 instead of landing at (3, 1).
TEST_F(SurfaceTest, view_print_clears_the_owed_line_break)
{
    print_text(std::string(80, 'x'));
    ASSERT_EQ(write_surface()->pending_wrap, 1);
    view_print(3, 10);
    EXPECT_EQ(write_surface()->pending_wrap, 0);
    print_text("y");
    EXPECT_EQ(cell_char(3, 1), 'y');
}

TEST_F(SurfaceTest, clear_screen_blanks_the_region_and_the_last_row)
{
    fill_rows_with_letters();
    view_print(5, 10);
    write_surface()->fg_colour = 2;
    write_surface()->bg_colour = 4;
    clear_screen();
    for (int row = 1; row <= 25; ++row) {
        SCOPED_TRACE(row);
        // Row 25 is cleared although the region ends at 10. The rows between them, and those above
        // row 5, keep their letters.
        bool cleared = (row >= 5 && row <= 10) || row == 25;
        EXPECT_EQ(row_text(row), cleared ? padded("") : std::string(80, char('A' + row - 1)));
        // The background goes into the high four bits: 4 * 16 + 2 = 0x42. Column 80 is checked so
        // that a row cleared only in part is noticed.
        EXPECT_EQ(cell_attribute(row, 80), cleared ? 0x42 : 7);
    }
    EXPECT_EQ(cursor(), std::make_pair(5, 1));
}

TEST_F(SurfaceTest, default_palettes_come_from_the_built_in_tables)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(default_palette_256[i], text_colours[i]) << i;
    EXPECT_EQ(default_palette_256[16], 0xFF000000u);   // the grey ramp
    EXPECT_EQ(default_palette_256[31], 0xFFFFFFFFu);
    EXPECT_EQ(default_palette_256[32], 0xFF0000FFu);   // the first colour ramp starts at blue
    for (int i = 248; i < 256; ++i)
        EXPECT_EQ(default_palette_256[i], 0xFF000000u) << i;
    EXPECT_EQ(default_palette_64[0], 0xFF000000u);
    EXPECT_EQ(default_palette_64[1], 0xFF0000AAu);
    // In this table the low three bits of an index add 0xAA to blue, green and red, and the next
    // three add 0x55. 20 is 16 + 4, so red gets 0xAA and green 0x55.
    EXPECT_EQ(default_palette_64[20], 0xFFAA5500u);   // brown: red 0xAA, green 0x55
    EXPECT_EQ(default_palette_64[56], 0xFF555555u);
    EXPECT_EQ(default_palette_64[63], 0xFFFFFFFFu);
}

TEST_F(SurfaceTest, palettes_of_the_pixel_modes)
{
    // image_new returns the negated slot, and the minus sign turns it back into the index that
    // surface_at takes.
    Surface* vga = surface_at(-image_new(8, 8, 13, true));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(vga->palette[i], default_palette_256[i]) << i;
    Surface* ega = surface_at(-image_new(8, 8, 9, true));
    // A 16-colour mode picks its entries from the table of 64 and not in order: 6 is entry 20 and
    // 8 is entry 56.
    EXPECT_EQ(ega->palette[6], default_palette_64[20]);
    EXPECT_EQ(ega->palette[8], default_palette_64[56]);
    Surface* mono = surface_at(-image_new(8, 8, 2, true));
    EXPECT_EQ(mono->palette[1], 0xFFFFFFu);
    Surface* true_colour = surface_at(-image_new(8, 8, 32, true));
    // Pixels of a 32-bit surface hold their colour directly, so code that reaches for the palette
    // must allow for null here.
    EXPECT_EQ(true_colour->palette, nullptr);
    EXPECT_EQ(true_colour->bytes_per_cell, 4);
    EXPECT_EQ(true_colour->colour_mask, 0xFFFFFFFFu);
    // The colour fields are signed, so opaque colours read as negative numbers. The cast compares
    // the bits.
    EXPECT_EQ(uint32_t(true_colour->fg_colour), 0xFFFFFFFFu);
    EXPECT_EQ(uint32_t(true_colour->bg_colour), 0xFF000000u);
}

TEST_F(SurfaceTest, font_metrics)
{
    struct Font {
        int number, width, height;
    };
    // 9, 15 and 17 are the double-width forms of 8, 14 and 16 and have the same heights.
    for (Font f :
         {Font{8, 8, 8}, Font{9, 16, 8}, Font{14, 8, 14}, Font{15, 16, 14}, Font{16, 8, 16}, Font{17, 16, 16}}) {
        EXPECT_EQ(font_width[f.number], f.width) << f.number;
        EXPECT_EQ(font_height[f.number], f.height) << f.number;
        EXPECT_EQ(font_flags[f.number], 16) << f.number;
    }
    // A number without a built-in font has zero sizes, so it must be ruled out before a height is
    // used as a divisor.
    EXPECT_EQ(font_width[10], 0);
    EXPECT_EQ(font_height[48], 0);
}

// The snapshot follows the display surface and not the write surface, and it holds its own copy of
// cells and palette.
TEST_F(SurfaceTest, snapshot_copies_the_displayed_page)
{
    print_text("shown");
    write_surface()->cursor_visible = 1;
    DisplaySnapshot snapshot;
    ASSERT_TRUE(display_surface_snapshot(snapshot));
    EXPECT_TRUE(snapshot.is_text);
    EXPECT_EQ(snapshot.width, 80);
    EXPECT_EQ(snapshot.height, 25);
    EXPECT_EQ(snapshot.font, 16);
    EXPECT_EQ(snapshot.cursor_col, 6);
    EXPECT_EQ(snapshot.cursor_visible, 1);
    // 80 * 25 cells of two bytes each, character first and colour second.
    ASSERT_EQ(snapshot.cells.size(), 4000u);
    EXPECT_EQ(snapshot.cells[0], 's');
    EXPECT_EQ(snapshot.cells[1], 7);
    EXPECT_TRUE(snapshot.has_palette);
    EXPECT_EQ(snapshot.palette[15], 0xFFFFFFFFu);

    write_surface_set(5);   // printing elsewhere does not change what is shown
    print_text("hidden");
    ASSERT_TRUE(display_surface_snapshot(snapshot));
    EXPECT_EQ(snapshot.cells[0], 's');
}

TEST_F(SurfaceTest, pages_beyond_the_first_eight_are_made_on_demand_and_share_page_zeros_palette)
{
    // Page 9 is asked for before page 8 and so gets the lower slot. Beyond the first eight, slots
    // follow the order of the requests and not the page numbers.
    int32_t slot = page_surface(9);
    Surface* s = surface_at(slot);
    EXPECT_EQ(slot, 10);
    EXPECT_EQ(s->palette, surface_at(2)->palette);
    // surface_owns_palette is missing because the palette is page 0's. With that flag set, two
    // surfaces would claim the same memory.
    EXPECT_EQ(s->surface_flags, surface_is_page | surface_owns_buffer);
    EXPECT_EQ(s->width, 80);
    EXPECT_EQ(s->view_bottom, 24);
    EXPECT_EQ(page_surface(8), 11);
}

TEST_F(SurfaceTest, table_and_free_stack_grow_beyond_their_first_room)
{
    std::vector<int32_t> images;
    for (int i = 0; i < 4200; ++i)   // 10 slots are taken already
        images.push_back(image_new(1, 1, 0, true));
    // The first image takes slot 10, so the 4200th takes 10 + 4199 = 4209.
    EXPECT_EQ(images.back(), -4209);
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
    print_text("still page 0");   // the current surfaces survive the move of the table
    EXPECT_EQ(write_surface_get(), -2);
    EXPECT_EQ(row_text(1), padded("still page 0"));
    // Puts 4200 slots back, which also makes the free stack grow. The highest slot goes on last
    // and is the one handed out next.
    for (int32_t image : images)
        image_free(image);
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
    EXPECT_EQ(image_new(1, 1, 0, true), images.back());   // last freed, first reused
}

}   // namespace

// Works on the bare slots, below the level of handles and images: taking one marks it as in use,
// and releasing it answers 1, or 0 when there is nothing to release.
TEST_F(SurfaceTest, slots_come_from_the_free_stack_and_are_released_once)
{
    int32_t first = surface_slot_take();
    int32_t second = surface_slot_take();
    EXPECT_GT(first, 9);   // past the reserved slots and the eight pages
    EXPECT_NE(first, second);
    EXPECT_EQ(surface_at(first)->valid, 1);
    EXPECT_EQ(surface_slot_release(first), 1);
    EXPECT_EQ(surface_at(first)->valid, 0);
    // A slot released twice must not go on the free stack twice, or two later takers would share
    // one surface.
    for (int32_t refused : {first, 0, 1, -1, 1 << 30})   // released, reserved, outside the table
        EXPECT_EQ(surface_slot_release(refused), 0) << refused;
    EXPECT_EQ(surface_slot_take(), first) << "the latest released slot is reused first";
    EXPECT_EQ(surface_slot_release(first), 1);
    EXPECT_EQ(surface_slot_release(second), 1);
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
}

// surface_new gives a slot, not a handle, and reports a refused size by 0 alone. No error is
// raised, unlike image_new.
TEST_F(SurfaceTest, new_surfaces_own_a_cleared_buffer_and_refuse_sizes_out_of_range)
{
    struct Case {
        int32_t width, height, mode;
        uint8_t bytes_per_cell;
        bool has_palette;
    };
    const Case cases[] = {{10, 3, 0, 2, true}, {4, 4, 13, 1, true}, {2, 2, 32, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        int32_t slot = surface_new(c.width, c.height, c.mode);
        ASSERT_NE(slot, 0);
        const Surface& s = *surface_at(slot);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.bytes_per_cell, c.bytes_per_cell);
        EXPECT_EQ(s.palette != nullptr, c.has_palette);
        EXPECT_NE(s.surface_flags & surface_owns_buffer, 0u);
        // The cast comes first so that the whole product is computed as size_t and not as int.
        size_t bytes = size_t(c.width) * c.height * c.bytes_per_cell;
        for (size_t i = 0; i < bytes; ++i) {
            uint8_t expected = c.mode != 0 ? 0 : (i % 2 == 0 ? 32 : 7);   // text: blanks on colour 7
            ASSERT_EQ(s.buffer[i], expected) << i;
        }
        image_free(-slot);
        EXPECT_EQ(surface_at(slot)->valid, 0);
    }
    // Zero and 65536, the first size that does not fit in 16 bits, are tried for the width and the
    // height separately.
    for (auto [width, height] : {std::pair{0, 4}, {4, 0}, {65536, 1}, {1, 65536}})
        EXPECT_EQ(surface_new(width, height, 13), 0) << width << " x " << height;
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
}
