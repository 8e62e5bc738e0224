// The chain restore at start-up: which command lines start it, what a chain file
// restores (folder, text and pixel pages with their records, palette, shared
// variables), the deletion of the file and the shortened command line, short
// files, and the refusals of files that ask for too much.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/surface.h"
#include "converter/converter.h"
#include "core/emulated_memory.h"
#include "core/errors.h"
#include "core/flags.h"
#include "files/file_numbers.h"
#include "strings/string_store.h"
#include "support/chain_file.h"
#include "support/conversion.h"

namespace {

using namespace test_support;

// Runs chain_restore in a scratch folder and checks the state it leaves behind: the pending error,
// the current folder, the surfaces, the shared variables, the command line and whether the chain
// file still exists. The usual path is that a ChainFile builds the bytes, restore() writes them,
// puts the tag and file name on the command line and calls the function. That state is global to
// the process, so SetUp rebuilds it for every test, and loops that restore several files in one
// test call errors_reset between them where an error may be pending. The table of
// mode_buffer_bytes needs no fixture.
class ChainRestore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The string store comes first: its start-up also clears the emulated memory block, which
        // holds the text page that screen_mode_set(0) sets up further down.
        string_store_init();
        string_store_startup();
        surface_table_init();
        palettes_load();
        composition_pause_enabled = 0;
        screen_mode_set(0);
        errors_reset();
        file_numbers_reset();
        // Taken before the change of folder, so that TearDown can go back. The tests then run
        // inside the scratch folder because the command line gives the chain file by a relative
        // name.
        previous_ = std::filesystem::current_path();
        std::filesystem::create_directory(folder_.file("saved"));
        std::filesystem::current_path(folder_.path());
        // Positions count from 1. Zeroing the variables lets a test read 0 as "not restored",
        // whatever an earlier test left in them.
        for (int32_t position = 1; position <= shared_variable_count; ++position)
            std::memset(shared_variable(position).address, 0, shared_variable(position).size);
    }
    void TearDown() override
    {
        file_numbers_reset();
        errors_reset();
        // TearDown runs before folder_ is destroyed, so the process has already left the scratch
        // folder by then.
        std::filesystem::current_path(previous_);
    }

    void command(const std::string& text)
    {
        // The bytes are copied without a terminator; the descriptor's length alone bounds them,
        // which is why command_text() builds its string from chars and len.
        command_line = string_new(static_cast<int32_t>(text.size()), false);
        std::memcpy(command_line->chars, text.data(), text.size());
    }
    std::string command_text() const
    {
        return std::string(reinterpret_cast<const char*>(command_line->chars), command_line->len);
    }
    // Writes the file, runs the restore with the tag after the arguments.
    void restore(const ChainFile& file, const std::string& arguments = "")
    {
        file.write(folder_.file(chain_file_name));
        // The tag and the name go last, after any arguments, because the restore cuts them off the
        // end and leaves the arguments for the program.
        command(arguments + chain_tag + chain_file_name);
        chain_restore();
    }
    // The canonical path has its links resolved, so it can be compared as text with here() even
    // when the scratch folder is reached through a link.
    std::string saved() const { return std::filesystem::canonical(folder_.file("saved")).string(); }
    std::string here() const { return std::filesystem::current_path().string(); }

    ScratchFolder folder_;
    std::filesystem::path previous_;
};

// Rows count from 0 here. A cell is two bytes with the character first, so in an 80-column page
// row 1 starts at byte (1 * 80 + 0) * 2 = 160.
std::string row_of(const Surface* s, int row)
{
    std::string text;
    for (int col = 0; col < s->width; ++col)
        text.push_back(static_cast<char>(s->buffer[(row * s->width + col) * 2]));
    return text;
}

TEST_F(ChainRestore, exactly_the_tag_restores_and_leaves_an_empty_command_line)
{
    restore(ChainFile("").screen_end().variables_end());
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
    EXPECT_FALSE(folder_.exists(chain_file_name));
    EXPECT_EQ(command_line->len, 0);
    EXPECT_EQ(here(), std::filesystem::canonical(folder_.path()).string());
}

TEST_F(ChainRestore, a_folder_written_in_windows_1252_is_entered_by_its_utf8_name)
{
    // The predecessor writes its folder in the runtime's own bytes (0xE8 è).
    std::filesystem::create_directory(folder_.file("mod\xC3\xA8les"));
    // The name is joined by hand, since no folder with the byte E8 exists for canonical to
    // resolve. On disk the letter is the two bytes C3 A8, so entering the folder works only if the
    // restore converts the name first.
    std::string folder = std::filesystem::canonical(folder_.path()).string() + "/mod\xE8les";
    restore(ChainFile(folder).screen_end().variables_end());
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
    EXPECT_FALSE(folder_.exists(chain_file_name));
    EXPECT_EQ(here(), std::filesystem::canonical(folder_.file("mod\xC3\xA8les")).string());
}

TEST_F(ChainRestore, command_lines_without_the_tag_are_left_alone)
{
    // Near misses: the first has no tag, the second differs in the last letter of the extension,
    // the third in one letter of the name's stem, and the fourth lacks the opening parenthesis.
    const std::string lines[] = {
        "model chain001.tmp",
        "(unique-tag:=/@*$+-)chain001.tmx",
        "(unique-tag:=/@*$+-)chair001.tmp",
        "unique-tag:=/@*$+-)chain001.tmp",
        "",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // A chain file is present each time, so the command line alone decides. A restore would
        // have deleted it, which makes its survival the proof that none took place.
        ChainFile("saved").screen_end().write(folder_.file(chain_file_name));
        command(line);
        chain_restore();
        EXPECT_EQ(command_text(), line);
        EXPECT_TRUE(folder_.exists(chain_file_name));
        EXPECT_EQ(pending_error.load(), ErrorCode::none);
    }
}

TEST_F(ChainRestore, a_screen_block_of_only_the_end_value_goes_straight_to_the_variables)
{
    // A copy of the surface record, not of its cells: buffer is a pointer, so the memcmp below
    // compares the page's address, size, cursor and colours but not its text.
    Surface before = *write_surface();
    int16_t first = 0x1234;
    double third = 2.5;
    // The file gives variables in order, without positions, so variable 2 needs its own two bytes
    // for 2.5 to land in variable 3. The word 7 stands where the next marker would be and ends the
    // list, leaving variable 4 at the zero from SetUp.
    restore(ChainFile(saved()).screen_end().variable(&first, 2).variable("\0\0", 2).variable(&third, 8).word(7),
            "one two ");
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
    EXPECT_EQ(std::memcmp(write_surface(), &before, sizeof(Surface)), 0);
    EXPECT_EQ(*static_cast<int16_t*>(shared_variable(1).address), 0x1234);
    EXPECT_EQ(*static_cast<double*>(shared_variable(3).address), 2.5);
    EXPECT_EQ(*static_cast<double*>(shared_variable(4).address), 0.0);   // after a marker other than 1
    EXPECT_EQ(here(), saved());
    // The blank between the arguments and the tag goes too: "one two " comes back as "one two".
    EXPECT_EQ(command_text(), "one two");
    EXPECT_FALSE(folder_.exists(chain_file_name));
}

TEST_F(ChainRestore, short_files_read_as_zeros)
{
    // The path length is at offset 4. The four-byte file stops just before it, the eight-byte one
    // just after a length of zero, and the empty one has nothing at all.
    const std::vector<std::vector<uint8_t>> files = {{}, {1, 2, 3, 4}, {1, 2, 3, 4, 0, 0, 0, 0}};
    for (const std::vector<uint8_t>& bytes : files) {
        SCOPED_TRACE(bytes.size());
        Surface before = *write_surface();
        // The stream is a temporary, destroyed at the end of this statement, so the bytes are
        // flushed and the file closed before the restore opens it.
        std::ofstream(folder_.file(chain_file_name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        command(chain_tag + chain_file_name);
        chain_restore();
        EXPECT_EQ(pending_error.load(), ErrorCode::none);
        EXPECT_FALSE(folder_.exists(chain_file_name));
        EXPECT_EQ(std::memcmp(write_surface(), &before, sizeof(Surface)), 0);
        EXPECT_EQ(command_line->len, 0);
    }
}

TEST_F(ChainRestore, a_text_page_comes_back_with_its_cursor)
{
    PageRecord record;
    record.cursor_row = 3;
    record.fg = 14;
    int32_t triangles = 99;
    ChainFile file(saved());
    file.page(0, text_cells({{0, "Restored page"}, {1, "second row"}}), record).shown(0, 0).screen_end();
    // Variable 38 can be reached only by giving the 37 before it, each in its own size. The
    // literal is just a source of zero bytes and must be at least as long as the largest of them.
    for (int position = 1; position <= 37; ++position)
        file.variable("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                      "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0",
                      shared_variable(position).size);
    file.variable(&triangles, 4).variables_end();
    restore(file);
    ASSERT_EQ(pending_error.load(), ErrorCode::none);
    const Surface* page = write_surface();
    EXPECT_EQ(page, display_surface());
    EXPECT_EQ(row_of(page, 0).substr(0, 13), "Restored page");
    EXPECT_EQ(row_of(page, 1).substr(0, 10), "second row");
    EXPECT_EQ(page->cursor_row, 3);
    EXPECT_EQ(page->fg_colour, 14);
    // The restored page still uses the emulated text memory, so the cells were copied into it
    // rather than the surface being pointed at a buffer of its own.
    EXPECT_EQ(page->buffer, emulated_memory + text_video_address);
    EXPECT_EQ(*static_cast<int32_t*>(shared_variable(38).address), 99);
    EXPECT_EQ(here(), saved());
}

TEST_F(ChainRestore, mode_thirteen_comes_back_with_its_pixels_and_palette)
{
    // 320 x 200 pixels of one byte each. As 320 is not a multiple of 7, the pattern shifts from
    // row to row (row 1 starts with 320 % 7 = 5), so pixels put in the wrong row would show.
    std::vector<uint8_t> pixels(64000);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i % 7);
    // The three colour bytes grow at different rates, entry 2 being 0xFF020406, so swapped
    // channels would show. For entry 255 the product is 0x010100FD; its carry into the top byte
    // disappears in the OR with 0xFF000000.
    std::array<uint32_t, 256> colours{};
    for (int i = 0; i < 256; ++i)
        colours[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010203);
    PageRecord record{13, 320, 200, 8, 1, 5, 15, 0};
    restore(ChainFile("").mode(13).page(0, pixels, record).palette(colours).variables_end());
    ASSERT_EQ(pending_error.load(), ErrorCode::none);
    const Surface* page = display_surface();
    EXPECT_EQ(page->screen_mode, 13);
    EXPECT_EQ(page->buffer, emulated_memory + pixel_video_address);
    EXPECT_EQ(std::memcmp(page->buffer, pixels.data(), pixels.size()), 0);
    EXPECT_EQ(page->cursor_row, 5);
    // ASSERT stops at the first wrong entry instead of reporting up to 256 of them.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(page->palette[i], colours[i]) << i;
}

// A file asking for too much: error 5 raised after the file was closed and
// deleted; what it asked for is not done.
TEST_F(ChainRestore, refused_files_raise_error_five_and_are_still_deleted)
{
    struct Case {
        const char* name;
        ChainFile file;
        // True in every row: the folder is entered before the screen block is read, so a refusal
        // inside that block comes too late to keep the old folder.
        bool folder_changed;
    };
    PageRecord wrong_height;
    wrong_height.height = 50;
    // Some rows need more than a large product to be caught. 0x7FFFFFFF squared times 4 does not
    // fit a signed 64-bit count; -1 times -0x7FFFFFFF is positive, so the sign of the sides has to
    // be looked at; and 5000 x 5000 in mode 13 is 25 million bytes of buffer but 100 million at
    // four bytes a pixel.
    std::vector<Case> list = {
        {"mode 4", ChainFile(saved()).mode(4).screen_end(), true},
        {"image handle as mode", ChainFile(saved()).mode(-3).screen_end(), true},
        {"text size 8000 x 8000", ChainFile(saved()).mode(0).word(258).word(8000).word(8000), true},
        {"true-colour image of 100 MB", ChainFile(saved()).word(257).word(32).word(5000).word(5000), true},
        {"true-colour image whose byte count overflows 64 bits",
         ChainFile(saved()).word(257).word(32).word(0x7FFFFFFF).word(0x7FFFFFFF), true},
        {"image of a negative width", ChainFile(saved()).word(257).word(13).word(-1).word(-0x7FFFFFFF), true},
        {"text size whose picture needs 92 MB", ChainFile(saved()).mode(0).word(258).word(300).word(300), true},
        {"256-colour image whose picture needs 100 MB", ChainFile(saved()).word(257).word(13).word(5000).word(5000),
         true},
        {"image in mode 5", ChainFile(saved()).word(257).word(5).word(10).word(10), true},
        {"font 13", ChainFile(saved()).word(259).word(13), true},
        {"page 5000", ChainFile(saved()).word(260).word(5000), true},
        {"record of another height", ChainFile(saved()).page(1, text_cells({}), wrong_height), true},
        {"negative visible page", ChainFile(saved()).shown(0, -1), true},
    };
    for (Case& c : list) {
        SCOPED_TRACE(c.name);
        errors_reset();
        // The case before ended in the saved folder. Without going back, the relative file name
        // would not be found where restore() writes the file.
        std::filesystem::current_path(folder_.path());
        screen_mode_set(0);
        Surface before = *write_surface();
        int16_t marker = 0x7777;
        // Appended to every case, which is why the list is not const. If reading went on after the
        // refusal, 0x7777 could reach variable 1, which has been zero since SetUp.
        c.file.variable(&marker, 2).variables_end();
        restore(c.file);
        EXPECT_EQ(pending_error.load(), ErrorCode::illegal_function_call);
        EXPECT_FALSE(folder_.exists(chain_file_name));
        EXPECT_EQ(here(), c.folder_changed ? saved() : std::filesystem::canonical(folder_.path()).string());
        EXPECT_EQ(*static_cast<int16_t*>(shared_variable(1).address), 0) << "variables read after a refusal";
        EXPECT_EQ(write_surface()->width, before.width);
        EXPECT_EQ(write_surface()->screen_mode, before.screen_mode);
        EXPECT_EQ(command_line->len, 0);
    }
}

TEST_F(ChainRestore, a_path_length_outside_the_buffer_ends_the_restore)
{
    for (int32_t length : {-1, 4096, 0x7FFFFFFF}) {
        SCOPED_TRACE(length);
        errors_reset();
        ChainFile file("");
        // A copy of the bytes, whose length field at offset 4 is then overwritten.
        std::vector<uint8_t> bytes = file.bytes();
        std::memcpy(bytes.data() + 4, &length, 4);
        // Supplies what follows the eight-byte head: a switch to mode 13. If the restore read on
        // past the bad length, the screen mode checked below would no longer be 0.
        ChainFile rest("");
        rest.mode(13).screen_end();
        bytes.insert(bytes.end(), rest.bytes().begin() + 8, rest.bytes().end());
        std::ofstream(folder_.file(chain_file_name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        command("x " + chain_tag + chain_file_name);
        chain_restore();
        EXPECT_EQ(pending_error.load(), ErrorCode::illegal_function_call);
        EXPECT_FALSE(folder_.exists(chain_file_name));
        EXPECT_EQ(write_surface()->screen_mode, 0) << "nothing more is read";
        EXPECT_EQ(here(), std::filesystem::canonical(folder_.path()).string());
        EXPECT_EQ(command_text(), "x");
    }
}

TEST_F(ChainRestore, a_name_with_wildcards_is_refused_and_deletes_nothing)
{
    // Both names keep the expected shape, "chain", three characters and ".tmp", so they are taken
    // as chain files and reach the check for wildcards.
    for (const std::string name : {"chain*.t.tmp", "chain00?.tmp"}) {
        SCOPED_TRACE(name);
        errors_reset();
        // The bystander: "chain00?.tmp" used as a pattern would match it, so a deletion that
        // expanded wildcards would remove it.
        ChainFile(saved()).screen_end().write(folder_.file("chain001.tmp"));
        ChainFile(saved()).screen_end().write(folder_.file(name));
        command("x " + chain_tag + name);
        chain_restore();
        EXPECT_EQ(pending_error.load(), ErrorCode::illegal_function_call);
        EXPECT_TRUE(folder_.exists("chain001.tmp"));
        EXPECT_TRUE(folder_.exists(name));
        // The file names the saved folder, yet the folder has not changed: the name is refused
        // before the contents take effect.
        EXPECT_EQ(here(), std::filesystem::canonical(folder_.path()).string());
        EXPECT_EQ(command_text(), "x");
    }
}

TEST_F(ChainRestore, a_missing_file_is_created_by_the_binary_open_read_as_empty_and_deleted)
{
    command("a " + chain_tag + chain_file_name);
    chain_restore();
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
    EXPECT_FALSE(folder_.exists(chain_file_name));
    EXPECT_EQ(command_text(), "a");
}

// The sizes a chain file gives reach the byte count unchecked: any
// int32 side gives a count that is 0 (refused) or exact, never an overflow.
TEST(mode_buffer_bytes, sides_outside_a_page_give_zero_and_no_overflow)
{
    struct Case {
        int32_t mode;
        int64_t width;
        int64_t height;
        int64_t bytes;
    };
    // 65535 is the largest side accepted and 65536 the first refused. The int64_t in the third row
    // matters, because 65535 * 65535 overflows int. The row with two negative sides has a positive
    // product and still gives 0, and mode 5 gives 0 at an ordinary size.
    const Case cases[] = {
        {0, 80, 25, 4000},
        {13, 320, 200, 64000},
        {32, 65535, 65535, int64_t{65535} * 65535 * 4},
        {32, 0x7FFFFFFF, 0x7FFFFFFF, 0},
        {32, 65536, 1, 0},
        {0, 1, 65536, 0},
        {13, -0x7FFFFFFF - 1, -1, 0},
        {5, 10, 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mode_buffer_bytes(c.mode, c.width, c.height), c.bytes)
            << c.mode << " " << c.width << " x " << c.height;
}

// The fuzz target's seeds are files the restore takes whole, but for those
// named "refused_...", which it refuses.
TEST_F(ChainRestore, every_fuzz_seed_is_accepted_whole_or_refused_as_its_name_says)
{
    const std::string corpus = STL2NFF_SOURCE_DIR "/fuzz/corpus/chain_restore";
    // Counted so that a corpus folder without files cannot let the test pass with nothing checked.
    size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        errors_reset();
        screen_mode_set(0);
        std::filesystem::copy_file(entry.path(), folder_.file(chain_file_name),
                                   std::filesystem::copy_options::overwrite_existing);
        command(chain_tag + chain_file_name);
        chain_restore();
        // rfind from position 0 can match only at the start, so this tests for the prefix.
        bool refused = entry.path().filename().string().rfind("refused_", 0) == 0;
        EXPECT_EQ(pending_error.load(), refused ? ErrorCode::illegal_function_call : ErrorCode::none);
        EXPECT_FALSE(folder_.exists(chain_file_name));
        // For two seeds the contents are known, so the result is checked as well; the absence of
        // an error alone would not show that the page came back.
        if (entry.path().filename() == "mode_13") {
            EXPECT_EQ(display_surface()->screen_mode, 13);
        }
        if (entry.path().filename() == "text_page") {
            EXPECT_EQ(write_surface()->cursor_row, 3);
        }
        ++seeds;
    }
    EXPECT_GE(seeds, 2u);
}

}   // namespace
