// Printing: cells and cursor after texts with line ends, the fit check, the
// owed line break at the right edge, the region scroll, tabs and the
// control characters.
#include "console_fixture.h"

namespace {

using PrintTest = ConsoleTest;

// The second argument asks for a line end after the text. Cursor pairs are row and column, both
// counted from 1, and attribute 7 is foreground 7 on background 0.
TEST_F(PrintTest, text_then_line_end)
{
    print_text("abc", 1);
    EXPECT_EQ(row_text(1), padded("abc"));
    EXPECT_EQ(cursor(), std::make_pair(2, 1));
    EXPECT_EQ(cell_attribute(1, 1), 7);
}

TEST_F(PrintTest, colours_make_the_attribute)
{
    struct Case {
        int32_t fg, bg;
        uint8_t attribute;
    };
    // The attribute is the low four bits of the foreground, the low three of the background
    // shifted up by four, and 0x80 for a foreground above 15. So 18 on 3 gives 0x80 + 0x30 + 2 =
    // 0xB2, and background 9 counts as 1, which gives 0x1F.
    for (Case c : {Case{14, 1, 0x1E}, Case{7, 0, 0x07}, Case{18, 3, 0xB2}, Case{31, 7, 0xFF}, Case{15, 9, 0x1F}}) {
        write_surface()->fg_colour = c.fg;
        write_surface()->bg_colour = c.bg;
        print_text("x");
        // Each round prints one more character on row 1, so the cell to check is the one just left
        // of the cursor.
        EXPECT_EQ(cell_attribute(1, write_surface()->cursor_col - 1), c.attribute) << c.fg << " on " << c.bg;
    }
}

struct FitCase {
    int start_col;
    int length;
    bool new_line;
};

class FitCheck : public ConsoleTest, public ::testing::WithParamInterface<FitCase> {};

// An item fits when start column + length - 1 is at most 80. From column 52, 30 characters would
// end at 81, so the check starts a new line. At column 1 it never does, as a new line would gain
// no room.
TEST_P(FitCheck, starts_a_new_line_only_when_the_item_would_not_fit)
{
    // Dashes bring the cursor to the start column. At most 79 are printed, so no line break is
    // owed when the check runs.
    print_text(std::string(GetParam().start_col - 1, '-'));
    std::string item(GetParam().length, 'i');
    // The descriptor only points at the bytes of item, which must therefore outlive the call.
    StringDesc view{};
    view.chars = reinterpret_cast<uint8_t*>(item.data());
    view.len = GetParam().length;
    print_fit_check(&view);
    if (GetParam().new_line)
        EXPECT_EQ(cursor(), std::make_pair(2, 1));
    else
        EXPECT_EQ(cursor(), std::make_pair(1, GetParam().start_col));
}

INSTANTIATE_TEST_SUITE_P(Columns, FitCheck,
                         ::testing::Values(FitCase{51, 30, false},   // 51 + 30 - 1 = 80
                                           FitCase{60, 30, true}, FitCase{52, 30, true},
                                           FitCase{1, 100, false},   // a long item at column 1 wraps instead
                                           FitCase{80, 1, false}, FitCase{80, 2, true}, FitCase{2, 0, false}));

// After 80 characters the cursor stays at column 80 with the break owed. By the plain rule 30 more
// would not fit, but the next character moves to row 2 anyway, where the item has room, so the
// check must leave the cursor alone.
TEST_F(PrintTest, fit_check_waits_while_the_line_break_is_owed)
{
    print_text(std::string(80, 'x'));
    ASSERT_EQ(write_surface()->pending_wrap, 1);
    print_text("");
    std::string item(30, 'y');
    StringDesc view{};
    view.len = 30;
    view.chars = reinterpret_cast<uint8_t*>(item.data());
    print_fit_check(&view);
    EXPECT_EQ(cursor(), std::make_pair(1, 80));
}

TEST_F(PrintTest, eighty_characters_owe_the_line_break_until_the_line_end)
{
    print_text(std::string(80, 'x'));
    EXPECT_EQ(cursor(), std::make_pair(1, 80));
    EXPECT_EQ(write_surface()->pending_wrap, 1);
    print_text("", 0);   // an empty text pays nothing
    EXPECT_EQ(write_surface()->pending_wrap, 1);
    // The line end pays the owed break instead of adding to it, so the cursor moves down one row,
    // not two.
    print_text("", 1);
    EXPECT_EQ(cursor(), std::make_pair(2, 1));
    EXPECT_EQ(write_surface()->pending_wrap, 0);
}

TEST_F(PrintTest, eighty_characters_with_their_line_end_advance_one_row)
{
    print_text(std::string(80, 'x'), 1);
    EXPECT_EQ(cursor(), std::make_pair(2, 1));
    EXPECT_EQ(write_surface()->pending_wrap, 0);
}

TEST_F(PrintTest, the_character_after_an_owed_break_goes_to_the_next_row)
{
    print_text(std::string(80, 'x'));
    // The owed break is paid before the character is drawn, so 'y' lands in row 2 and does not
    // overwrite column 80.
    print_text("y");
    EXPECT_EQ(cell_char(2, 1), 'y');
    EXPECT_EQ(cursor(), std::make_pair(2, 2));
    EXPECT_EQ(row_text(1), std::string(80, 'x'));
}

TEST_F(PrintTest, eighty_one_characters_wrap)
{
    print_text(std::string(80, 'x') + "z");
    EXPECT_EQ(row_text(1), std::string(80, 'x'));
    EXPECT_EQ(row_text(2), padded("z"));
    EXPECT_EQ(cursor(), std::make_pair(2, 2));
    EXPECT_EQ(write_surface()->pending_wrap, 0);
}

TEST_F(PrintTest, line_end_on_the_last_region_row_scrolls_the_region_only)
{
    // Row r is filled with the letter 'A' + r - 1, so row 25 holds 'Y'. After a scroll by one, row
    // r must show the letter of the row below it, 'A' + r.
    fill_rows_with_letters();
    write_surface()->cursor_row = 24;
    // Set before the line end because the blank row that scrolls in takes the current colours: 7
    // on 1 is 0x17.
    write_surface()->bg_colour = 1;
    print_text("", 1);
    for (int row = 1; row <= 23; ++row)
        EXPECT_EQ(row_text(row), std::string(80, char('A' + row))) << row;
    EXPECT_EQ(row_text(24), padded(""));
    EXPECT_EQ(cell_attribute(24, 1), 0x17);
    EXPECT_EQ(row_text(25), std::string(80, 'Y'));
    EXPECT_EQ(cursor(), std::make_pair(24, 1));
}

TEST_F(PrintTest, a_line_end_below_the_region_comes_back_to_its_last_row)
{
    fill_rows_with_letters();
    // Row 25 lies outside the region of rows 1 to 24. The line end scrolls the region once, which
    // moves the 'X' of row 24 to row 23, and puts the cursor on row 24 while row 25 keeps its
    // text.
    write_surface()->cursor_row = 25;
    print_text("", 1);
    EXPECT_EQ(cursor(), std::make_pair(24, 1));
    EXPECT_EQ(row_text(23), std::string(80, 'X'));
    EXPECT_EQ(row_text(24), padded(""));
    EXPECT_EQ(row_text(25), std::string(80, 'Y'));
}

// With top and bottom on the same row there is nothing to move up, so the scroll comes down to
// blanking that row. Row 24 must not be drawn into it.
TEST_F(PrintTest, one_row_region_is_blanked_by_a_line_end)
{
    fill_rows_with_letters();
    view_print(25, 25);
    print_text("", 1);
    EXPECT_EQ(row_text(25), padded(""));
    EXPECT_EQ(row_text(24), std::string(80, 'X'));
    EXPECT_EQ(cursor(), std::make_pair(25, 1));
}

struct TabCase {
    std::string text;
    int expected_col;   // where the cursor ends
    int spaces;         // blanks the tab printed
};

class Tab : public ConsoleTest, public ::testing::WithParamInterface<TabCase> {};

// A tab prints blanks until the cursor reaches a column of the form 8k + 1. The page is filled
// with letters first, so that blanks can be told from untouched cells: the cell after the last
// blank must still be 'A'.
TEST_P(Tab, moves_to_the_next_column_after_a_multiple_of_eight)
{
    fill_rows_with_letters();
    print_text(GetParam().text);
    EXPECT_EQ(cursor(), std::make_pair(1, GetParam().expected_col));
    // find counts from 0 and columns from 1. The sum is the tab's column because each character
    // before it takes one cell.
    int tab_start = static_cast<int>(GetParam().text.find('\t')) + 1;
    for (int col = tab_start; col < tab_start + GetParam().spaces; ++col)
        EXPECT_EQ(cell_char(1, col), ' ') << col;
    EXPECT_EQ(cell_char(1, tab_start + GetParam().spaces), 'A');
}

INSTANTIATE_TEST_SUITE_P(Columns, Tab,
                         ::testing::Values(TabCase{"\t", 9, 8},            // from column 1
                                           TabCase{"1234567\t", 9, 1},     // from column 8
                                           TabCase{"12345678\t", 17, 8},   // from column 9
                                           TabCase{"a\t", 9, 7}));

TEST_F(PrintTest, tab_between_letters)
{
    print_text("a\tb");
    EXPECT_EQ(cell_char(1, 1), 'a');
    EXPECT_EQ(cell_char(1, 9), 'b');
    EXPECT_EQ(cursor(), std::make_pair(1, 10));
}

TEST_F(PrintTest, tab_at_the_right_edge_wraps_like_a_space)
{
    // After 76 characters the tab starts at column 77 and heads for column 81. Its four blanks
    // fill the row to 80 and leave the break owed, just as printed characters would.
    print_text(std::string(76, 'x') + "\t");
    EXPECT_EQ(cursor(), std::make_pair(1, 80));
    EXPECT_EQ(write_surface()->pending_wrap, 1);
    print_text(std::string(76, 'x') + "\t", 1);   // the owed break, then this line with its end
    EXPECT_EQ(cursor(), std::make_pair(3, 1));
}

TEST_F(PrintTest, tab_on_a_narrow_surface_stops_at_its_right_edge)
{
    // With 20 columns the stop after column 17 would be 25, which does not exist. From column 18
    // the tab prints three blanks and reaches the edge.
    write_surface_set(image_new(20, 5, 0, true));   // 20 is no multiple of 8
    print_text(std::string(17, 'x') + "\t");
    EXPECT_EQ(cursor(), std::make_pair(1, 20));
    EXPECT_EQ(write_surface()->pending_wrap, 1);
    // This text starts on row 2 by paying the owed break. Its tab runs on into row 3, so the line
    // end leads to row 4, not to row 3.
    print_text(std::string(17, 'x') + "\t", 1);   // a wrapping tab goes on to column 9 of the next row
    EXPECT_EQ(cursor(), std::make_pair(4, 1));
}

TEST_F(PrintTest, tab_on_a_line_narrower_than_eight_columns_ends_with_its_wrap)
{
    // On five columns a tab that looked only for column 9 would never finish. The wrap has to end
    // it, which puts 'b' at the start of row 2.
    write_surface_set(image_new(5, 4, 0, true));   // no column 8k + 1 after the wrap
    print_text("a\tb");
    EXPECT_EQ(cell_char(2, 1), 'b');
    EXPECT_EQ(cursor(), std::make_pair(2, 2));
}

TEST_F(PrintTest, backspace_is_drawn_and_return_newline_pair_ends_two_lines)
{
    print_text("\x08");
    EXPECT_EQ(cell_char(1, 1), 8);
    EXPECT_EQ(cursor(), std::make_pair(1, 2));
    // Return and newline each end a line of their own, so the pair moves from row 1 to row 3. The
    // 'a' is in column 2 because the drawn backspace took column 1.
    print_text("a\r\nb");
    EXPECT_EQ(cell_char(1, 2), 'a');
    EXPECT_EQ(cell_char(3, 1), 'b');
    EXPECT_EQ(cursor(), std::make_pair(3, 2));
}

struct CursorCase {
    const char* name;
    std::string text;
    std::pair<int, int> start;   // row, column
    std::pair<int, int> expected;
};

class ControlCharacter : public ConsoleTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(ControlCharacter, moves_the_cursor_without_drawing)
{
    // A region smaller than the screen shows that the moves are bounded by rows 3 and 20, not by
    // rows 1 and 25.
    view_print(3, 20);
    write_surface()->cursor_row = static_cast<int16_t>(GetParam().start.first);
    write_surface()->cursor_col = static_cast<int16_t>(GetParam().start.second);
    print_text(GetParam().text);
    EXPECT_EQ(cursor(), GetParam().expected) << GetParam().name;
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(row_text(row), padded("")) << GetParam().name;
}

// Left and right carry over to the neighbouring row: (10, 80) goes to (11, 1) and (10, 1) to (9,
// 80). At the corners of the region the cursor stays put and nothing scrolls. Up from row 25,
// which is below the region, does nothing either.
INSTANTIATE_TEST_SUITE_P(Moves, ControlCharacter,
                         ::testing::Values(CursorCase{"home", "\x0b", {10, 40}, {3, 1}},
                                           CursorCase{"right", "\x1c", {10, 40}, {10, 41}},
                                           CursorCase{"right at the edge", "\x1c", {10, 80}, {11, 1}},
                                           CursorCase{"right at the region's end", "\x1c", {20, 80}, {20, 80}},
                                           CursorCase{"left", "\x1d", {10, 40}, {10, 39}},
                                           CursorCase{"left at column 1", "\x1d", {10, 1}, {9, 80}},
                                           CursorCase{"left at the region's start", "\x1d", {3, 1}, {3, 1}},
                                           CursorCase{"up", "\x1e", {10, 5}, {9, 5}},
                                           CursorCase{"up at the top", "\x1e", {3, 5}, {3, 5}},
                                           CursorCase{"up below the region", "\x1e", {25, 5}, {25, 5}},
                                           CursorCase{"down", "\x1f", {10, 5}, {11, 5}},
                                           CursorCase{"down at the bottom", "\x1f", {20, 5}, {20, 5}}));

TEST_F(PrintTest, form_feed_clears_the_page)
{
    fill_rows_with_letters();
    // The literal is split because a hexadecimal escape takes in every hex digit that follows, so
    // the letter c would become part of the code.
    print_text("ab\x0c"
               "c");
    EXPECT_EQ(row_text(1), padded("c"));
    // The clearing also reaches row 25, which a line end leaves alone.
    EXPECT_EQ(row_text(25), padded(""));
    EXPECT_EQ(cursor(), std::make_pair(1, 2));
}

TEST_F(PrintTest, bell_pauses_and_draws_nothing)
{
    auto before = std::chrono::steady_clock::now();
    print_text("\x07");
    auto waited = std::chrono::steady_clock::now() - before;
    // Only a lower bound is checked, since a busy machine may take longer. The steady clock is not
    // moved by changes of the system time.
    EXPECT_GE(waited, std::chrono::milliseconds(240));
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    EXPECT_EQ(row_text(1), padded(""));
}

// With an error raised the whole call is dropped, its line end included, so the cursor does not
// move either.
TEST_F(PrintTest, nothing_is_printed_while_an_error_is_pending)
{
    raise_error(ErrorCode::bad_file_name_or_number);
    print_text("abc", 1);
    EXPECT_EQ(row_text(1), padded(""));
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

// cell_put draws at the cursor without moving it, so the caller has to advance. print_newline then
// moves to column 1 of the next row.
TEST_F(PrintTest, cell_put_and_newline_directly)
{
    cell_put('Q');
    EXPECT_EQ(cell_char(1, 1), 'Q');
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    print_newline();
    EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

TEST_F(PrintTest, a_print_statement_of_items)
{
    // As the converter prints: each item checked and printed, then the line end.
    std::vector<std::string> items(3);
    items[0].assign(59, 'n');
    items[0][0] = ' ';
    items[1] = " > ";
    items[2].assign(30, 'o');
    // The check must come just before its own item, since it depends on the column the previous
    // one left. The items of 59 and 3 characters end at column 62. From 63 the 30 characters would
    // reach 92, so the third item starts row 2.
    for (const std::string& item : items) {
        StringDesc view{};
        view.chars = reinterpret_cast<uint8_t*>(const_cast<char*>(item.data()));
        view.len = static_cast<int32_t>(item.size());
        print_fit_check(&view);
        print_string(&view, 0);
    }
    print_text("", 1);
    EXPECT_EQ(row_text(1), padded(" " + std::string(58, 'n') + " > "));
    EXPECT_EQ(row_text(2), padded(std::string(30, 'o')));
    EXPECT_EQ(cursor(), std::make_pair(3, 1));
}

}   // namespace
