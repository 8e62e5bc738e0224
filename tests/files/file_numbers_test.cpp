// File numbers: the number table, the open statement's modes, access and
// lock codes with their errors, the input probe, close of one or all files
// and the delete-file statement with wildcards.
#include <algorithm>
#include <array>

#include "files/text_output.h"
#include "files/transfer.h"
#include "files_support.h"

namespace files_test {
namespace {

// Drives the file-number calls against real files: file_open ties a number to a file record,
// file_number_state and the record show what the open stored, and file_close frees the number
// again. Failures are left in the shared pending_error, which blocks later opens and deletes, so a
// test takes each expected error with take_error before it goes on. The open tests mostly run
// tables of cases that reuse one number, and the delete tests compare which files remain on disk
// after file_delete.
class FileNumbers : public FilesTest {
protected:
    // The argument order differs from file_open: here the number comes third, before access and
    // lock. The record length is passed as 0 with length_given false, so that 0 is not refused as
    // a bad length.
    void open(const std::string& name, int32_t mode, int32_t number, int32_t access = 0, int32_t lock = 0)
    {
        file_open(text(name), mode, access, lock, number, 0, false);
    }
    // Goes from the number to its record index and from there to the record. The tests dereference
    // the result unchecked, so call it only for a number that is open.
    const ::OsFile* record(int32_t number) { return os_file_record(file_number_record(number)); }
};

TEST_F(FileNumbers, state_of_a_number_grows_the_table_to_it)
{
    // Numbers below 1 answer -2 and leave the table as it is, while asking about 5 is enough to
    // grow it to five entries, all without an open.
    EXPECT_EQ(file_number_state(0), -2);
    EXPECT_EQ(file_number_state(-4), -2);
    EXPECT_EQ(file_number_table_size(), 0);
    EXPECT_EQ(file_number_state(5), 0);
    EXPECT_EQ(file_number_table_size(), 5);
    file_close(7, true);   // never opened: nothing happens but the growth
    EXPECT_EQ(pending_error, ErrorCode::none);
    EXPECT_EQ(file_number_table_size(), 7);
    file_close(-3, true);
    EXPECT_EQ(file_number_table_size(), 7);
}

TEST_F(FileNumbers, next_free_is_the_lowest_free_number_or_one_past_the_table)
{
    EXPECT_EQ(file_next_free(), 1);
    open("one", 2, 1);
    open("two", 2, 2);
    // This question grows the table to three entries, so the 3 found next is a free entry inside
    // it. Once 3 is open too, the table is full and the answer is one past it, 4.
    EXPECT_EQ(file_number_state(3), 0);
    EXPECT_EQ(file_next_free(), 3);
    open("three", 2, 3);
    EXPECT_EQ(file_next_free(), 4);
    file_close(2, true);
    EXPECT_EQ(file_next_free(), 2);
    EXPECT_EQ(file_next_free(), 2) << "asking reserves nothing";
    ASSERT_EQ(pending_error, ErrorCode::none);
}

// One open of number 12. The position is the one right after the open, while size_after is
// measured once the file is closed; -1 there means that the file must not exist.
struct OpenCase {
    const char* label;
    int32_t mode;
    int32_t access;
    const char* before;   // content of the file, or null for no file
    uint32_t error;
    FileMode recorded;
    uint8_t can_read;
    uint8_t can_write;
    int64_t position;
    int64_t size_after;
};

// Appending is recorded as FileMode::output too and differs by its start: with the six bytes of
// "abcdef" the position is 6, not 0. Output with access 2 can create a file, but on an existing
// one it fails with 53 and must leave the six bytes in place.
TEST_F(FileNumbers, modes_and_access_codes_open_as_they_should)
{
    // clang-format off
    const OpenCase cases[] = {
        {"binary creates",     2, 0, nullptr,  0,  FileMode::binary, 1, 1, 0,  0},
        {"binary keeps",       2, 0, "abcdef", 0,  FileMode::binary, 1, 1, 0,  6},
        {"random by 0",        0, 0, "abcdef", 0,  FileMode::random, 1, 1, 0,  6},
        {"input",              3, 0, "abcdef", 0,  FileMode::input,  1, 0, 0,  6},
        {"input of nothing",   3, 0, nullptr,  53, FileMode::none,   0, 0, 0, -1},
        {"output empties",     4, 3, "abcdef", 0,  FileMode::output, 0, 1, 0,  0},
        {"output creates",     4, 0, nullptr,  0,  FileMode::output, 0, 1, 0,  0},
        {"append at the end",  5, 0, "abcdef", 0,  FileMode::output, 0, 1, 6,  6},
        {"append creates",     5, 0, nullptr,  0,  FileMode::output, 0, 1, 0,  0},
        {"binary read only",   2, 2, "abcdef", 0,  FileMode::binary, 1, 0, 0,  6},
        {"binary write only",  2, 3, "abcdef", 0,  FileMode::binary, 0, 1, 0,  6},
        {"output read access", 4, 2, nullptr,  0,  FileMode::output, 1, 0, 0,  0},
        {"reader cannot empty",4, 2, "abcdef", 53, FileMode::none,   0, 0, 0,  6},
    };
    // clang-format on
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row starts from its own content or from no file at all. Removing a file that is not
        // there is no error for std::filesystem::remove.
        std::filesystem::remove(path("target"));
        if (c.before != nullptr)
            write_file(path("target"), c.before);
        open("target", c.mode, 12, c.access);
        EXPECT_EQ(take_error(), c.error);
        if (c.error == 0) {
            ASSERT_EQ(file_number_state(12), 1);
            EXPECT_EQ(record(12)->mode, c.recorded);
            EXPECT_EQ(record(12)->can_read, c.can_read);
            EXPECT_EQ(record(12)->can_write, c.can_write);
            EXPECT_EQ(record(12)->position, c.position);
            EXPECT_EQ(record(12)->print_column, 1);
            EXPECT_EQ(record(12)->file_number, 12);
        } else {
            EXPECT_EQ(file_number_state(12), 0) << "a failed open leaves the number free";
        }
        // Runs after a failed open as well, where closing a free number does nothing. After a
        // successful one it frees 12 for the next row.
        file_close(12, true);
        EXPECT_EQ(exists(path("target")), c.size_after >= 0);
        if (c.size_after >= 0) {
            EXPECT_EQ(std::filesystem::file_size(path("target")), static_cast<uintmax_t>(c.size_after));
        }
    }
}

TEST_F(FileNumbers, record_lengths_of_random_files)
{
    // A length of 0 counts only when length_given is true, so r1 gets the default of 128. The -1
    // of r3 gives the same default although its flag is true; other lengths below 1, such as 0 and
    // -2, raise error 5 when given.
    file_open(text("r1"), 1, 0, 0, 1, 0, false);
    file_open(text("r2"), 1, 0, 0, 2, 64, true);
    file_open(text("r3"), 1, 0, 0, 3, -1, true);   // -1: none given
    ASSERT_EQ(pending_error, ErrorCode::none);
    EXPECT_EQ(record(1)->record_length, 128);
    EXPECT_EQ(record(2)->record_length, 64);
    EXPECT_EQ(record(3)->record_length, 128);
}

// One refused open. The record_length matters only with length_given true: the same 0 is ignored
// in the "missing folder" row and raises error 5 in the "record length 0" row.
struct BadOpen {
    const char* label;
    const char* name;
    int32_t number;
    int64_t record_length;
    bool length_given;
    uint32_t error;
};

// The "length before number" row has two faults, number 0 and length -2, and expects 5 rather than
// 52: the length is checked before the number.
TEST_F(FileNumbers, bad_opens_raise_their_errors_and_open_nothing)
{
    // clang-format off
    const BadOpen cases[] = {
        {"number 0",              "f",            0,  0,  false, 52},
        {"negative number",       "f",           -3,  0,  false, 52},
        {"record length 0",       "f",            4,  0,  true,  5},
        {"record length -2",      "f",            4, -2,  true,  5},
        {"length before number",  "f",            0, -2,  true,  5},
        {"missing folder",        "nowhere/f",    4,  0,  false, 76},
        {"serial port",           "COM1:",        4,  0,  false, 68},
        {"malformed serial port", "COM:",         4,  0,  false, 64},
        {"a folder",              ".",            4,  0,  false, 70},
        {"a FIFO",                "pipe",         4,  0,  false, 70},
        {"blanks only",           "   ",          4,  0,  false, 53},
        {"the empty name",        "",             4,  0,  false, 53},
    };
    // clang-format on
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0666), 0);
    for (const BadOpen& c : cases) {
        SCOPED_TRACE(c.label);
        file_open(text(c.name), 2, 0, 0, c.number, c.record_length, c.length_given);
        EXPECT_EQ(take_error(), c.error);
        // The rows share number 4, so one that left it open would also spoil the rows after it.
        EXPECT_EQ(file_number_state(4), 0);
        EXPECT_FALSE(exists(path("f")));
    }
    file_open(text("nowhere/f"), 4, 3, 0, 13, 0, false);   // output in a missing folder
    EXPECT_EQ(take_error(), 76u);
    // A missing file in a folder that exists gives 53, unlike the 76 for a missing folder just
    // above.
    file_open(text("missing"), 3, 0, 0, 13, 0, false);
    EXPECT_EQ(take_error(), 53u);
    file_open(text("pipe"), 4, 3, 0, 13, 0, false);   // output to a FIFO nobody reads
    EXPECT_EQ(take_error(), 70u);
    // The blanks matter: "." in the table is refused as a folder with 70, while this name gives 53
    // like one made of blanks only.
    file_open(text(" . "), 4, 3, 0, 13, 0, false);
    EXPECT_EQ(take_error(), 53u);
}

TEST_F(FileNumbers, opening_a_number_in_use_leaves_the_first_file_alone)
{
    write_file(path("first"), "keep me");
    open("first", 2, 12);
    // Mode 4 would create its file, so the check for a number in use has to come before anything
    // is done on disk.
    open("second", 4, 12);
    EXPECT_EQ(take_error(), 55u);
    EXPECT_FALSE(exists(path("second")));
    EXPECT_EQ(read_file(path("first")), "keep me");
    std::array<char, 4> bytes{};
    TransferDesc descriptor;
    // Reads through number 12 to show that it still belongs to the first file. Position 1 is the
    // first byte, so four bytes give "keep".
    file_get(12, 1, transfer_desc_fill(bytes.data(), 4, &descriptor), true);
    EXPECT_EQ(std::string(bytes.data(), 4), "keep");
}

TEST_F(FileNumbers, opens_that_must_find_their_file_or_have_it_alone_raise_their_errors)
{
    file_open(text("nosuch.stl"), 2, 0, 0, 12, 0, false, {.existing_only = true});
    EXPECT_EQ(take_error(), 53u);
    EXPECT_FALSE(exists(path("nosuch.stl"))) << "a binary open that must find its file created it";
    EXPECT_EQ(file_number_state(12), 0);

    write_file(path("SAME.STL"), "keep me");
    file_open(text("SAME.STL"), 2, 0, 0, 12, 0, false, {.existing_only = true});
    EXPECT_EQ(take_error(), 0u);
    // The name differs from the open file's only in letter case and still counts as the same file.
    // The refusal must also come before output mode empties it, which the unchanged content below
    // shows.
    file_open(text("same.stl"), 4, 3, 0, 13, 0, false, {.not_open_here = true});
    EXPECT_EQ(take_error(), 55u);
    EXPECT_EQ(file_number_state(13), 0);
    EXPECT_EQ(read_file(path("SAME.STL")), "keep me");
    file_print(13, text("x"), false, false, true);
    EXPECT_EQ(take_error(), 52u) << "the refused number was left open";

    open("new.bin", 2, 14);   // without the options a binary open still creates
    EXPECT_EQ(take_error(), 0u);
    EXPECT_TRUE(exists(path("new.bin")));
}

TEST_F(FileNumbers, nothing_opens_while_an_error_is_pending)
{
    // Left pending on purpose: both calls below must do nothing and must keep this error rather
    // than replace it with one of their own.
    raise_error(ErrorCode::input_past_end_of_file);
    open("f", 2, 1);
    file_delete(text("*"));
    EXPECT_EQ(pending_error, ErrorCode::input_past_end_of_file);
    EXPECT_EQ(file_number_state(1), 0);
    EXPECT_FALSE(exists(path("f")));
}

TEST_F(FileNumbers, input_open_probes_the_first_byte_for_ctrl_z)
{
    // The literal is in two pieces because a hex escape takes in every hex digit that follows;
    // joined, it would swallow the "af" of "after".
    write_file(path("ended"), "\x1a"
                              "after");
    write_file(path("text"), "abc");
    write_file(path("empty"), "");
    open("ended", 3, 1);
    open("text", 3, 2);
    open("empty", 3, 3);
    ASSERT_EQ(pending_error, ErrorCode::none);
    // Only a Ctrl-Z as the first byte sets at_eof during the open. The empty file has no byte to
    // probe and is not marked.
    EXPECT_EQ(record(1)->at_eof, 1);
    EXPECT_EQ(record(2)->at_eof, 0);
    EXPECT_EQ(record(3)->at_eof, 0);
    // The probe has read a byte from the files that have one, and must not leave the position
    // behind it.
    for (int32_t n : {1, 2, 3})
        EXPECT_EQ(record(n)->position, 0);
    std::array<char, 2> bytes{};
    // A raw read ignores the mark: it returns the Ctrl-Z itself and the byte after it.
    file_read_raw(1, -1, bytes.data(), 2);
    EXPECT_EQ(std::string(bytes.data(), 2), "\x1a"
                                            "a");
}

TEST_F(FileNumbers, lock_codes_refuse_other_openers)
{
    write_file(path("locked"), "x");
    open("locked", 2, 1, 0, 2);   // others may neither read nor write
    open("locked", 3, 2);
    EXPECT_EQ(take_error(), 70u);
    // Number 2 was refused above, so closing 1 leaves no opener and the next lock starts afresh.
    file_close(1, true);
    open("locked", 2, 1, 0, 4);   // others may not write
    open("locked", 3, 2);
    EXPECT_EQ(take_error(), 0u);
    // Appending has to write, which lock code 4 denies to others, so it fails where the input open
    // of number 2 passed. The failure leaves number 3 free for the binary open below.
    open("locked", 5, 3);
    EXPECT_EQ(take_error(), 70u);
    open("locked", 2, 3);   // binary falls back to reading alone
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(record(3)->can_write, 0);
}

TEST_F(FileNumbers, a_binary_open_of_a_read_only_file_reads_but_does_not_write)
{
    write_file(path("read_only"), "data");
    chmod(path("read_only").c_str(), 0444);
    // Permission bits do not stop root, so the checks run without privileges. They report by
    // return value: 0 for success, 1 to 3 for the check that failed, and 77 when the privileges
    // could not be dropped.
    int code = run_unprivileged([this] {
        open("read_only", 2, 12);
        if (pending_error != ErrorCode::none || record(12)->can_read != 1 || record(12)->can_write != 0)
            return 1;
        open("read_only", 2, 13, 1);   // asking for both: no fallback
        if (take_error() != 70)
            return 2;
        // Output has no reading-only fallback either, so the file's 0444 mode refuses it.
        open("read_only", 4, 13);
        if (take_error() != 70)
            return 3;
        return 0;
    });
    if (code == 77)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(code, 0) << "the child's check " << code << " failed";
}

TEST_F(FileNumbers, close_all_frees_every_number)
{
    open("a", 2, 1);
    open("b", 4, 5);
    open("c", 5, 9);
    // With false as the second argument the call closes every number instead of the one given. The
    // open ones are 1, 5 and 9 with free entries between them; the table keeps its nine entries
    // and only their state changes.
    file_close(0, false);
    EXPECT_EQ(file_number_table_size(), 9);
    for (int32_t n = 1; n <= 9; ++n)
        EXPECT_EQ(file_number_state(n), 0) << n;
    EXPECT_EQ(file_next_free(), 1);
    open("a", 2, 1);
    EXPECT_EQ(take_error(), 0u) << "a closed number opens again";
}

// Adds nothing to FileNumbers: it gives the delete tests a suite name of their own while they keep
// the open helper.
class FileDelete : public FileNumbers {};

TEST_F(FileDelete, a_pattern_deletes_every_matching_file)
{
    for (const char* name : {"one.tmp", "two.tmp", "three.tmp", "keep.txt"})
        write_file(path(name), "x");
    file_delete(text("*.tmp"));
    EXPECT_EQ(take_error(), 0u);
    for (const char* name : {"one.tmp", "two.tmp", "three.tmp"})
        EXPECT_FALSE(exists(path(name))) << name;
    EXPECT_TRUE(exists(path("keep.txt")));
}

// One call of file_delete. The files listed in gone must disappear and every other file of the
// test must survive, so a pattern that deletes too much fails as well.
struct DeleteCase {
    std::string pattern;
    uint32_t error;
    std::vector<const char*> gone;
};

// Letter case is ignored in two ways. A plain name falls back to it only if exactly one file then
// fits, so "Twin.dat" with two candidates deletes neither, while the pattern "T*.dat" takes both.
// A backslash separates folders like a slash, and "a?.dat" leaves a[1].dat alone because "?"
// stands for one character.
TEST_F(FileDelete, names_folders_and_letter_case)
{
    // clang-format off
    const DeleteCase cases[] = {
        {"sub*",            53, {}},                      // only a folder matches
        {"nothing.*",       53, {}},
        {"nowhere/*",       53, {}},
        {"sub\\a?.dat",     0,  {"sub/a1.dat", "sub/a2.dat"}},
        {"SUB/B.DAT",       0,  {"sub/b.dat"}},           // case ignored when nothing matches as typed
        {"sub/a[1].dat",    0,  {"sub/a[1].dat"}},        // brackets are no wildcards
        {"sub/Twin.dat",    53, {}},                      // twin.dat and TWIN.DAT: no pick
        {"sub/T*.dat",      0,  {"sub/twin.dat", "sub/TWIN.DAT"}},
        {"sub /b.dat. ",    0,  {"sub/b.dat"}},           // trailing blanks and dots dropped
        {"sub/a?.dat ",     53, {}},                      // a pattern keeps its last component as typed
        {path("sub/*"), 0, {"sub/a1.dat", "sub/a2.dat", "sub/b.dat", "sub/a[1].dat", "sub/twin.dat",
                            "sub/TWIN.DAT"}},
    };
    // clang-format on
    const char* const all_files[] = {"sub/a1.dat",   "sub/a2.dat",   "sub/b.dat",
                                     "sub/a[1].dat", "sub/twin.dat", "sub/TWIN.DAT"};
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::filesystem::create_directories(path("sub/inner"));
        for (const char* name : all_files)
            write_file(path(name), "x");
        file_delete(text(c.pattern));
        EXPECT_EQ(take_error(), c.error);
        for (const char* name : all_files) {
            // Made into a std::string so that the text is compared; == on two char pointers would
            // compare addresses.
            bool expected_gone = std::find_if(c.gone.begin(), c.gone.end(),
                                              [&](const char* g) { return std::string(g) == name; }) != c.gone.end();
            EXPECT_EQ(exists(path(name)), !expected_gone) << name;
        }
        EXPECT_TRUE(exists(path("sub/inner")));
    }
}

TEST_F(FileDelete, accented_names_and_patterns_delete_their_utf8_files)
{
    // Typed bytes are Windows-1252 (0xE9 é, 0xC9 É, 0xCF Ï); the files carry UTF-8 names.
    const char* const files[] = {"caf\xC3\xA9.dat", "na\xC3\xAFve.dat", "cafe.dat"};
    // Letter case is ignored for accented letters, so É finds é, but the accent itself counts: the
    // è of the last row finds neither é nor the plain e. In UTF-8 the é takes two bytes, so "?"
    // can match it only if letters, not bytes, are compared.
    const DeleteCase cases[] = {
        {"caf\xE9.dat", 0, {"caf\xC3\xA9.dat"}},
        {"CAF\xC9.DAT", 0, {"caf\xC3\xA9.dat"}},
        {"caf?.dat", 0, {"caf\xC3\xA9.dat", "cafe.dat"}},   // "?" is one letter, accented or not
        {"NA\xCF*", 0, {"na\xC3\xAFve.dat"}},
        {"caf\xE8.dat", 53, {}},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        for (const char* name : files)
            write_file(path(name), "x");
        file_delete(text(c.pattern));
        EXPECT_EQ(take_error(), c.error);
        for (const char* name : files) {
            bool expected_gone = std::find_if(c.gone.begin(), c.gone.end(),
                                              [&](const char* g) { return std::string(g) == name; }) != c.gone.end();
            EXPECT_EQ(exists(path(name)), !expected_gone) << name;
        }
    }
}

TEST_F(FileDelete, an_open_file_or_a_protected_folder_is_not_deleted)
{
    write_file(path("open.dat"), "x");
    open("open.dat", 2, 1);
    // A file open under one of the program's own numbers is refused with 55, although the system
    // itself would let an open file be unlinked.
    file_delete(text("open.dat"));
    EXPECT_EQ(take_error(), 55u);
    EXPECT_TRUE(exists(path("open.dat")));
    file_close(1, true);

    std::filesystem::create_directories(path("guarded"));
    write_file(path("guarded/file"), "x");
    // Deleting a file needs write permission on its folder, not on the file, so the folder is what
    // gets protected.
    chmod(path("guarded").c_str(), 0555);
    int code = run_unprivileged([this] {
        file_delete(text("guarded/*"));
        // The error number itself is the result, and the 55 expected below cannot be mistaken for
        // the 77 that means the check could not run.
        return static_cast<int>(take_error());
    });
    // Write permission is restored before the skip below can leave the test, so that the folder
    // can be emptied afterwards.
    chmod(path("guarded").c_str(), 0777);
    if (code == 77)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(code, 55);
    EXPECT_TRUE(exists(path("guarded/file")));
}

}   // namespace
}   // namespace files_test
