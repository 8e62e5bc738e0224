// The line editor on a thread of its own, as the program runs it, with keys
// typed from the test's thread: what the targets receive, what the page
// shows, refused keys, the bell's pause, backspace redraws, tabs, the length
// limit, and the return on a stop request.
#include "console/input.h"
#include "console_fixture.h"
#include "strings/string_ops.h"

namespace {

// Key codes as type_keys takes them: a plain key is its character code, while a cursor key has its
// code in the high byte and zero in the low byte, as 0x4800 for up.
constexpr uint32_t enter = 13;
constexpr uint32_t backspace = 8;
constexpr uint32_t tab = 9;
constexpr uint32_t escape = 27;
constexpr uint32_t bell = 7;
constexpr uint32_t up = 0x4800;
constexpr uint32_t left = 0x4B00;
constexpr uint32_t home = 0x4700;
constexpr uint32_t end = 0x4F00;

// Takes the length from the descriptor and does not stop at a zero byte, so trailing blanks and
// control characters count in the comparisons.
std::string text_of(const StringDesc* s)
{
    return std::string(reinterpret_cast<const char*>(s->chars), static_cast<size_t>(s->len));
}

// Joins the parts in the order given, so text and single keys can be mixed: keys({codes_of("ab"),
// {enter}}) is the two letters followed by 13.
std::vector<uint32_t> keys(std::initializer_list<std::vector<uint32_t>> parts)
{
    std::vector<uint32_t> all;
    for (const std::vector<uint32_t>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class InputTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        // Two targets cover the largest field count used here. A string and its type must sit at
        // the same index of the two tables.
        for (int i = 0; i < 2; ++i) {
            targets[i] = string_new(0, false);
            input_target_table[i] = targets[i];
            input_type_table[i] = input_type_string;
        }
    }

    // Prints the prompt, runs the editor and types the keys; true when the
    // editor returned.
    bool type_line(const std::vector<uint32_t>& typed, int32_t count = 1, int32_t line_end = 1)
    {
        // The prompt fills columns 1 and 2, so typed text starts at column 3. The expected rows
        // and cursor columns below count from there.
        print_text("? ");
        // input_fields waits for keys, so it needs a thread of its own while this one types. The
        // lambda copies count and line_end.
        ProgramThread editor([count, line_end] { input_fields(count, line_end); });
        type_keys(typed);
        // Callers assert this result before they read targets, which the editor could still be
        // changing if it had not returned.
        return editor.finish();
    }

    // These stay the strings made in SetUp. A test that puts another descriptor in
    // input_target_table[0] must check that one's memory and not targets[0].
    StringDesc* targets[2] = {};
};

// stored and shown differ once quotes are typed: "a,b" in quotes stores three characters but shows
// five.
struct Line {
    const char* name;
    std::vector<uint32_t> typed;
    std::string stored;
    std::string shown;   // row 1 after the prompt
    int least_ms = 0;    // the time the line takes at least (a bell pauses)
};

class TypedLine : public InputTest, public ::testing::WithParamInterface<Line> {};

TEST_P(TypedLine, stores_the_field_and_shows_the_line)
{
    // The clock starts before the prompt and the thread, so the measured time can only be longer
    // than the line itself. That suits a lower bound, and least_ms of 0 always passes.
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(type_line(GetParam().typed)) << GetParam().name;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(GetParam().least_ms))
        << GetParam().name;
    EXPECT_EQ(text_of(targets[0]), GetParam().stored) << GetParam().name;
    EXPECT_EQ(row_text(1), padded("? " + GetParam().shown)) << GetParam().name;
    // cursor() gives row, then column: the line end has moved it from row 1 to the start of row 2.
    EXPECT_EQ(cursor(), std::make_pair(2, 1)) << GetParam().name;
    EXPECT_EQ(write_surface()->cursor_visible, 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, TypedLine, ::testing::Values(
    Line{"a file name", keys({codes_of("CUBE.STL"), {enter}}), "CUBE.STL", "CUBE.STL"},
    Line{"an empty line", {enter}, "", ""},
    Line{"a refused comma", keys({codes_of("a,b"), {enter}}), "ab", "ab"},
    Line{"a quoted comma", keys({codes_of("\"a,b\""), {enter}}), "a,b", "\"a,b\""},
    Line{"a key after the closing quote", keys({codes_of("\"a,b\"x"), {enter}}), "a,b", "\"a,b\""},
    Line{"a quote after other characters", keys({codes_of("ab\"c"), {enter}}), "ab\"c", "ab\"c"},
    Line{"a quote opening a quoted line is hidden", keys({codes_of("\"ab"), {enter}}), "ab", "\"ab"},
    Line{"tab on an empty line", keys({{tab}, codes_of("x"), {enter}}), "        x", "        x"},
    Line{"tab after three characters", keys({codes_of("abc"), {tab}, codes_of("x"), {enter}}),
         "abc     x", "abc     x"},
    Line{"tab after eight characters", keys({codes_of("abcdefgh"), {tab}, {enter}}),
         "abcdefgh        ", "abcdefgh        "},
    Line{"arrows, Home, End and Delete", keys({codes_of("a"), {up, left, home, end, key_delete}, codes_of("b"), {enter}}),
         "ab", "ab"},
    Line{"line feed and cursor keys", keys({codes_of("a"), {10, 11, 12, 28, 29, 30, 31}, codes_of("b"), {enter}}),
         "ab", "ab"},
    Line{"escape is a character", keys({codes_of("a"), {escape}, {enter}}), "a\x1b", "a\x1b"},
    Line{"a bell pauses and is not kept", keys({codes_of("a"), {bell}, codes_of("b"), {enter}}), "ab", "ab", 240},
    Line{"backspace", keys({codes_of("abc"), {backspace}, codes_of("d"), {enter}}), "abd", "abd"},
    Line{"backspace on an empty line", keys({{backspace, backspace}, codes_of("z"), {enter}}), "z", "z"},
    Line{"backspace to nothing", keys({codes_of("ab"), {backspace, backspace}, {enter}}), "", ""},
    Line{"backspace over a closing quote", keys({codes_of("\"a\""), {backspace}, codes_of(",b"), {enter}}),
         "a,b", "\"a,b"}));
// clang-format on

TEST_F(InputTest, two_targets_take_their_fields)
{
    // Only the comma outside the quotes separates fields, so the second target gets c,d with its
    // comma and without the quotes.
    ASSERT_TRUE(type_line(keys({codes_of("a b,\"c,d\""), {enter}}), 2));
    EXPECT_EQ(text_of(targets[0]), "a b");
    EXPECT_EQ(text_of(targets[1]), "c,d");
    EXPECT_EQ(row_text(1), padded("? a b,\"c,d\""));
}

TEST_F(InputTest, fields_backspaced_away_leave_their_targets_empty)
{
    // The first backspace takes the b and the second the comma, which leaves the one-field line
    // "a".
    ASSERT_TRUE(type_line(keys({codes_of("a,b"), {backspace, backspace}, {enter}}), 2));
    EXPECT_EQ(text_of(targets[0]), "a");
    EXPECT_EQ(text_of(targets[1]), "");
}

TEST_F(InputTest, targets_start_empty)
{
    // No comma is typed, so nothing is ever entered for the second field. Its old text can only
    // vanish because the editor empties the targets itself.
    string_assign(targets[1], string_from_cstr("old"));
    ASSERT_TRUE(type_line(keys({codes_of("new"), {enter}}), 2));
    EXPECT_EQ(text_of(targets[0]), "new");
    EXPECT_EQ(text_of(targets[1]), "");
}

TEST_F(InputTest, the_two_hundred_fifty_sixth_character_is_ignored)
{
    std::vector<uint32_t> typed(31, tab);     // 248 blanks
    for (uint32_t c : codes_of("abcdefgX"))   // 'g' is the 255th, 'X' the 256th
        typed.push_back(c);
    // The backspace tells whether X was kept: it would then remove X and leave the g. As X was
    // ignored it removes g, and 254 characters remain.
    ASSERT_TRUE(type_line(keys({typed, {backspace}, {enter}})));
    EXPECT_EQ(text_of(targets[0]), std::string(248, ' ') + "abcdef");
    // 2 + 254 cells from row 1: the line ends at column 16 of row 4.
    EXPECT_EQ(row_text(4), padded(std::string(10, ' ') + "abcdef"));
    EXPECT_EQ(cursor(), std::make_pair(5, 1));
}

TEST_F(InputTest, backspace_across_a_wrapped_line_restores_both_rows)
{
    // Each row gets its own letter, A for row 1 and B for row 2, so a row that is not put back, or
    // is put back from elsewhere, shows.
    fill_rows_with_letters();
    std::string line(79, 'x');   // from column 3: the 79th character wraps to row 2
    print_text("? ");
    // Started by hand and not through type_line, because the page must be looked at between keys
    // while the editor still waits.
    ProgramThread editor([] { input_fields(1, 1); });
    type_keys(codes_of(line));
    DisplaySnapshot shown;
    // Every call takes a new snapshot, so eventually can poll with it. On success shown keeps the
    // very picture that matched, and the checks after it read that.
    auto cursor_at = [&shown](int row, int col, int wrap) {
        return display_surface_snapshot(shown) && shown.cursor_row == row && shown.cursor_col == col &&
               shown.pending_wrap == wrap;
    };
    EXPECT_TRUE(eventually([&] { return cursor_at(2, 2, 0); }));
    // A cell takes two entries, the character first, so index 80 * 2 is the character at row 2,
    // column 1.
    EXPECT_EQ(shown.cells[80 * 2], 'x');
    EXPECT_EQ(shown.cursor_visible, 1);

    type_keys({backspace});
    // The prompt and 78 characters fill row 1 exactly, so the cursor rests on column 80 with the
    // wrap still pending.
    EXPECT_TRUE(eventually([&] { return cursor_at(1, 80, 1); }));   // right after the last character
    EXPECT_EQ(shown.cells[80 * 2], 'B');                            // row 2 as it was before the line

    type_keys({enter});
    ASSERT_TRUE(editor.finish());
    EXPECT_EQ(text_of(targets[0]), std::string(78, 'x'));
    EXPECT_EQ(row_text(1), "? " + std::string(78, 'x'));
    EXPECT_EQ(row_text(2), std::string(80, 'B'));
    // The pending wrap and the line end together move down one row, not two.
    EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

TEST_F(InputTest, backspace_undoes_the_scroll_of_a_long_line)
{
    fill_rows_with_letters();
    // On row 24 the 79th character finds no room and scrolls the rows above row 25, which keeps
    // its letters throughout.
    write_surface()->cursor_row = 24;
    print_text("? ");
    // Line end 0 leaves the cursor where the backspace put it, so the checks see the restored page
    // itself.
    ProgramThread editor([] { input_fields(1, 0); });
    type_keys(keys({codes_of(std::string(79, 'y')), {backspace}, {enter}}));
    ASSERT_TRUE(editor.finish());
    // Had the scroll stayed, row 1 would show B in place of A.
    for (int row = 1; row <= 23; ++row)
        EXPECT_EQ(row_text(row), std::string(80, char('A' + row - 1))) << row;
    EXPECT_EQ(row_text(24), "? " + std::string(78, 'y'));
    EXPECT_EQ(row_text(25), std::string(80, 'Y'));
    EXPECT_EQ(cursor(), std::make_pair(24, 80));   // no line end: the break stays owed
    EXPECT_EQ(write_surface()->pending_wrap, 1);
}

TEST_F(InputTest, without_a_line_end_the_cursor_stays_after_the_text)
{
    ASSERT_TRUE(type_line(keys({codes_of("ab"), {enter}}), 1, 0));
    EXPECT_EQ(cursor(), std::make_pair(1, 5));
}

TEST_F(InputTest, end_restores_the_surfaces_and_frees_the_snapshots)
{
    // The image makes the read surface differ from the write surface, so restoring only one of
    // them would be noticed. It also takes slot 10, which puts the snapshots in slots 11 and 12.
    int32_t image = image_new(80, 25, 0, true);
    read_surface_set(image);
    ASSERT_TRUE(type_line(keys({codes_of("a"), {enter}})));
    EXPECT_EQ(read_surface_get(), image);
    EXPECT_EQ(write_surface_get(), -2);
    EXPECT_EQ(surface_at(11)->valid, 0);
    EXPECT_EQ(surface_at(12)->valid, 0);
    EXPECT_EQ(image_new(4, 4, 0, true), -12);   // the snapshots' slots are free again
}

TEST_F(InputTest, a_fixed_length_target_refuses_a_longer_field)
{
    void* memory = var_alloc(4);
    StringDesc* fixed = string_fixed_view(memory, 4, false);
    // Must be set before the editor starts, as it replaces the target from SetUp.
    input_target_table[0] = fixed;
    ASSERT_TRUE(type_line(keys({codes_of("abcde"), {enter}})));
    EXPECT_EQ(std::string(static_cast<char*>(memory), 4), "abcd");
    // The e is refused as it is typed: it is missing from the page as well as from the four bytes.
    EXPECT_EQ(row_text(1), padded("? abcd"));
}

TEST_F(InputTest, a_fixed_length_target_starts_blank)
{
    void* memory = var_alloc(4);
    // Other letters go in first, so bytes that were not blanked would show as "axyz".
    std::memcpy(memory, "wxyz", 4);
    StringDesc* fixed = string_fixed_view(memory, 4, false);
    input_target_table[0] = fixed;
    ASSERT_TRUE(type_line(keys({codes_of("a"), {enter}})));
    EXPECT_EQ(std::string(static_cast<char*>(memory), 4), "a   ");
}

TEST_F(InputTest, stop_request_returns_at_once_leaving_everything_as_it_is)
{
    print_text("? ");
    ProgramThread editor([] { input_fields(1, 1); });
    // No Enter follows, so only the stop request can end the editor.
    type_keys(codes_of("ab"));
    DisplaySnapshot shown;
    // Column 5 means that both letters have been handled. An earlier stop could leave the b
    // unread.
    ASSERT_TRUE(eventually([&] { return display_surface_snapshot(shown) && shown.cursor_col == 5; }));
    stop_requested = 1;
    ASSERT_TRUE(editor.finish(std::chrono::milliseconds(500)));
    EXPECT_EQ(text_of(targets[0]), "ab");
    EXPECT_EQ(cursor(), std::make_pair(1, 5));   // the line is not ended
    EXPECT_EQ(write_surface()->cursor_visible, 1);
    EXPECT_EQ(surface_at(10)->valid, 1);   // the snapshots are not freed
}

TEST_F(InputTest, pending_error_skips_the_statement)
{
    string_assign(targets[0], string_from_cstr("kept"));
    raise_error(ErrorCode::file_not_found);
    // Called on the test's own thread: with an error pending it must return without waiting for a
    // key, as none is typed.
    input_fields(1, 1);
    EXPECT_EQ(text_of(targets[0]), "kept");
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    EXPECT_EQ(surface_at(10)->valid, 0);
}

}   // namespace
