// Sequential text output: items written as they are, the print column with
// CR and LF inside items, space and zone fill, CR LF, the refusals of files
// that are not open for output, and a disk that refuses every write.
#include "files/text_output.h"
#include "files_support.h"

namespace files_test {
namespace {

class TextOutput : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        text_output_init();
    }
    // With the defaults the item goes out alone, without space, zone fill or line end, to number
    // 13, which is the number open_output uses.
    void print(const std::string& item, bool space = false, bool zone = false, bool newline = false,
               int32_t number = 13)
    {
        file_print(number, text(item), space, zone, newline);
    }
    // The column is 1-based and names the place of the next character: 1 on a fresh line, 4 after
    // "abc".
    int64_t column(int32_t number = 13) { return os_file_record(file_number_record(number))->print_column; }
    // Mode 4 starts the file empty. A failed assertion returns only from this helper, so the
    // calling test would still run on.
    void open_output(const std::string& name = "out.nff")
    {
        file_open(text(name), 4, 3, 0, 13, 0, false);
        ASSERT_EQ(pending_error, ErrorCode::none);
    }
};

TEST_F(TextOutput, items_are_written_as_they_are_with_nothing_between_them)
{
    open_output();
    print("version 2.0", false, false, true);
    EXPECT_EQ(column(), 1);
    print("3 ");
    print("1");
    print(" ");
    print("2", false, false, true);
    print("", false, false, true);
    // The explicit length keeps the NUL byte in the item; a plain literal would end before it and
    // give an empty string.
    print(std::string("\x00\xff\t", 3), false, false, true);
    EXPECT_EQ(take_error(), 0u);
    // The file is still open here, so the text must reach it without waiting for file_close. The
    // 27 bytes are 13 + 7 + 2 + 5, line by line.
    EXPECT_EQ(read_file(path("out.nff")), std::string("version 2.0\r\n3 1 2\r\n\r\n\x00\xff\t\r\n", 27));
}

struct FillCase {
    const char* item;
    bool space;
    bool zone;
    // Number of spaces expected after the item, the single space and the zone fill taken together.
    int fill;
    int64_t column_after;
};

// Zones start at columns 1, 15 and 29. "abc" leaves column 4, so 11 spaces reach 15. Fourteen
// characters already stand on 15, and the fill then crosses a whole zone to 29. The single space
// goes first: 13 characters leave 14, the space makes 15, and 14 more make 29, 15 in all. After
// "ab\ncd" the column is 5, because LF itself takes none.
TEST_F(TextOutput, space_and_zone_fill_reach_the_next_zone_start)
{
    // clang-format off
    const FillCase cases[] = {
        {"abc",            false, true,  11, 15},
        {"abcdefghijklm",  false, true,  1,  15},
        {"abcdefghijklmn", false, true,  14, 29},
        {"",               false, true,  14, 15},
        {"ab",             true,  false, 1,  4},
        {"abcdefghijklm",  true,  true,  15, 29},   // the most fill ever written
        {"ab\rcd",         false, true,  12, 15},   // CR: the column starts again
        {"ab\ncd",         false, true,  10, 15},   // LF: the column goes on
    };
    // clang-format on
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.item);
        open_output();
        print(c.item, c.space, c.zone);
        EXPECT_EQ(take_error(), 0u);
        EXPECT_EQ(column(), c.column_after);
        // Closing frees number 13, so the next case opens it anew with an empty file and column 1.
        file_close(13, true);
        EXPECT_EQ(read_file(path("out.nff")), std::string(c.item) + std::string(c.fill, ' '));
    }
}

TEST_F(TextOutput, the_column_carries_over_items_until_the_line_ends)
{
    open_output();
    print("abcdefghij");
    print("xyz", false, true);   // column 14: one space reaches 15
    EXPECT_EQ(column(), 15);
    print("q", false, false, true);
    EXPECT_EQ(column(), 1);
    EXPECT_EQ(read_file(path("out.nff")), "abcdefghijxyz q\r\n");
}

TEST_F(TextOutput, appended_text_follows_the_old_end_and_output_starts_afresh)
{
    write_file(path("log"), "abc\r\n");
    // Mode 5 keeps the old content and writes behind it, while mode 4 further down discards it.
    file_open(text("log"), 5, 0, 0, 13, 0, false);
    print("de", false, false, true);
    file_close(13, true);
    EXPECT_EQ(read_file(path("log")), "abc\r\nde\r\n");
    file_open(text("log"), 4, 0, 0, 13, 0, false);
    print("f");
    file_close(13, true);
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(read_file(path("log")), "f");
}

struct RefusedPrint {
    const char* label;
    int32_t mode;
    int32_t access;
    int32_t number;
    uint32_t error;
};

// A wrong mode gives 54, an output file opened with read access gives 75, and a number without a
// file gives 52.
TEST_F(TextOutput, files_not_open_for_writing_text_are_refused)
{
    // clang-format off
    const RefusedPrint cases[] = {
        {"binary",         2, 0, 13, 54},
        {"random",         1, 0, 13, 54},
        {"input",          3, 0, 13, 54},
        {"output to read", 4, 2, 13, 75},
        {"not open",       4, 0, 14, 52},
        {"number 0",       4, 0, 0,  52},
        {"negative",       4, 0, -1, 0},   // no effect at all
    };
    // clang-format on
    for (const RefusedPrint& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(path("file"));
        write_file(path("file"), c.mode == 3 ? "abc" : "");
        file_open(text("file"), c.mode, c.access, 0, 13, 0, false);
        ASSERT_EQ(take_error(), 0u);
        // Zone fill and line end are requested too, so the content check below also catches a
        // refusal that drops the item but still writes spaces or CR LF.
        print("text", false, true, true, c.number);
        EXPECT_EQ(take_error(), c.error);
        file_close(13, true);
        EXPECT_EQ(read_file(path("file")), c.mode == 3 ? "abc" : "");
    }
}

TEST_F(TextOutput, nothing_is_written_while_an_error_is_pending)
{
    open_output();
    raise_error(ErrorCode::file_not_found);
    print("text", false, false, true);
    EXPECT_EQ(pending_error, ErrorCode::file_not_found);
    EXPECT_EQ(read_file(path("out.nff")), "");
}

TEST_F(TextOutput, a_full_disk_raises_path_file_access_error)
{
    // On Linux this device opens normally and fails each write for lack of space, so the error
    // comes from print and not from the open.
    open_output("/dev/full");
    print("vertex", false, false, true);
    EXPECT_EQ(take_error(), 75u);
    EXPECT_EQ(column(), 1) << "a failed item is not counted";
    // The item is empty, so the failing write here is the 14 spaces of zone fill; in the next
    // print it is the CR LF alone.
    print("", false, true, false);
    EXPECT_EQ(take_error(), 75u);
    print("", false, false, true);
    EXPECT_EQ(take_error(), 75u);
}

}   // namespace
}   // namespace files_test
