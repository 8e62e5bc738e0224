// The OS file layer: zero fill and at_eof past the end, the create modes on
// missing, empty and full files, read-only fallbacks, names (DOS separators,
// letter case, serial ports), share emulation, index reuse, folders, FIFOs and
// sockets refused at once, and character devices.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "files/os_name.h"
#include "files_support.h"
#include "platform/file_io.h"

namespace files_test {
namespace {

// Opens relative names inside the test's own folder, which the base fixture makes the working
// directory. The helper `open` hides the host call of the same name, so tests that need the host's
// write `::open`.
class OsLayer : public FilesTest {
protected:
    // The lock comes last here but before the create mode in `os_file_open`. The name's bytes are
    // kept in `text` for the whole test, so a temporary string may be passed. The result is an
    // index from 0 up, or a negative status.
    int32_t open(const std::string& name, uint32_t access, CreateMode create, uint32_t lock = 0)
    {
        return os_file_open(text(name), access, lock, create);
    }
};

constexpr uint32_t read_write = os_access_read | os_access_write;

// Byte i holds i + 1, so a delivered value tells its offset: a read at 46 starts with 47. With 50
// bytes none is zero, so a zero in a result can come from the fill alone.
std::string counting_bytes(int n)
{
    std::string bytes;
    for (int i = 0; i < n; ++i)
        bytes.push_back(static_cast<char>(i + 1));
    return bytes;
}

// One read of the 50-byte file, started from position 20 with `at_eof` already set.
struct ReadCase {
    // -1 reads from the current position; -2 is refused as a negative argument.
    int64_t offset;
    int64_t count;
    OsFileStatus status;
    // The expected buffer contents, fill included. Its size also picks the byte checked for an
    // overrun, so it must stay below the 8 bytes of scratch.
    std::vector<uint8_t> delivered;
    // Fill bytes do not count: a read of 4 at 48 gets two real bytes and stops at 50, while one at
    // 80 stays at 80.
    int64_t position_after;
    // A read that succeeds clears the flag, even one of zero bytes. The refused read expects it
    // still at 1.
    uint8_t at_eof;
};

TEST_F(OsLayer, reads_zero_fill_past_the_end_and_track_their_position)
{
    // clang-format off
    const ReadCase cases[] = {
        {80, 4, OsFileStatus::end_of_file, {0, 0, 0, 0},      80, 1},   // wholly past the end
        {50, 4, OsFileStatus::end_of_file, {0, 0, 0, 0},      50, 1},   // at the end
        {48, 4, OsFileStatus::end_of_file, {49, 50, 0, 0},    50, 1},   // across the end
        {46, 4, OsFileStatus::ok,          {47, 48, 49, 50},  50, 0},   // up to the end
        {0,  4, OsFileStatus::ok,          {1, 2, 3, 4},       4, 0},
        {7,  0, OsFileStatus::ok,          {},                 7, 0},   // nothing asked
        {-1, 3, OsFileStatus::ok,          {21, 22, 23},      23, 0},   // from the position 20
        {-2, 3, OsFileStatus::negative_argument, {0xAA, 0xAA, 0xAA}, 20, 1},
    };
    // clang-format on
    write_file(path("fifty"), counting_bytes(50));
    int32_t index = open("fifty", os_access_read, CreateMode::existing_only);
    ASSERT_GE(index, 0);
    // All cases share one open record, so the position and the flag are put back to a known state
    // at the start of each round.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count);
        std::array<uint8_t, 8> scratch;
        // Without this a case expecting 0 could pass merely because the flag had never been set.
        // It must come before the seek, since it moves the position too.
        ASSERT_EQ(os_file_read(index, 90, scratch.data(), 1), OsFileStatus::end_of_file);   // sets at_eof
        ASSERT_EQ(os_file_seek(index, 20), OsFileStatus::ok);
        // The marker differs from both file bytes and zero fill, so untouched bytes show. It is
        // set after the first read, which uses the same buffer.
        scratch.fill(0xAA);
        EXPECT_EQ(os_file_read(index, c.offset, scratch.data(), c.count), c.status);
        // For the refused read the expected bytes are the marker itself, which proves that the
        // buffer was left alone.
        EXPECT_EQ(std::vector<uint8_t>(scratch.begin(), scratch.begin() + c.delivered.size()), c.delivered);
        // With a count of 0 this looks at the first byte, so even a single stray byte is caught.
        EXPECT_EQ(scratch[c.delivered.size()], 0xAA) << "wrote past the count";
        EXPECT_EQ(os_file_position(index), c.position_after);
        EXPECT_EQ(os_file_record(index)->at_eof, c.at_eof);
    }
}

TEST_F(OsLayer, a_seek_to_a_negative_offset_leaves_the_position)
{
    write_file(path("f"), "abc");
    int32_t index = open("f", os_access_read, CreateMode::existing_only);
    ASSERT_EQ(os_file_seek(index, 2), OsFileStatus::ok);
    EXPECT_EQ(os_file_seek(index, -1), OsFileStatus::negative_argument);
    EXPECT_EQ(os_file_position(index), 2);
    std::array<uint8_t, 2> bytes{};
    // Offset -1 is legal and means the current position, so it is the negative count that gets
    // this read refused.
    EXPECT_EQ(os_file_read(index, -1, bytes.data(), -1), OsFileStatus::negative_argument);
    EXPECT_EQ(os_file_position(index), 2);
}

TEST_F(OsLayer, writes_go_at_the_position_and_advance_it)
{
    int32_t index = open("w", read_write, CreateMode::open_or_create);
    ASSERT_GE(index, 0);
    EXPECT_EQ(os_file_write(index, -1, "hello", 5), OsFileStatus::ok);
    // Overwrites offsets 1 and 2, giving "hELlo". An explicit offset moves the position as well: 1
    // + 2 = 3.
    EXPECT_EQ(os_file_write(index, 1, "EL", 2), OsFileStatus::ok);
    EXPECT_EQ(os_file_position(index), 3);
    EXPECT_EQ(os_file_write(index, -1, "", 0), OsFileStatus::ok);
    // The file is 5 bytes long here, so offsets 5 to 7 become zeros and the mark lands at 8, for a
    // size of 9.
    EXPECT_EQ(os_file_write(index, 8, "!", 1), OsFileStatus::ok);   // beyond the end: a gap of zeros
    EXPECT_EQ(os_file_size(index), 9);
    // The length is given because a plain literal would end at the first zero of the gap.
    EXPECT_EQ(read_file(path("w")), std::string("hELlo\0\0\0!", 9));
}

enum class Before { missing, empty, ten_bytes };

// One open of a file in a known state, with the result and the size it should have, both through
// the layer and on disk.
struct CreateCase {
    CreateMode mode;
    Before before;
    // 0 can stand for success because statuses are negative; the index itself is not compared.
    int32_t result;   // 0 for a valid index, else the status
    int size_after;   // -1: no file
};

TEST_F(OsLayer, create_modes_on_missing_empty_and_full_files)
{
    constexpr int32_t opened = 0;
    constexpr int32_t not_found = static_cast<int32_t>(OsFileStatus::not_found);
    // clang-format off
    const CreateCase cases[] = {
        {CreateMode::existing_only,           Before::missing,   not_found, -1},
        {CreateMode::existing_only,           Before::empty,     opened,     0},
        {CreateMode::existing_only,           Before::ten_bytes, opened,    10},
        {CreateMode::open_or_create,          Before::missing,   opened,     0},
        {CreateMode::open_or_create,          Before::empty,     opened,     0},
        {CreateMode::open_or_create,          Before::ten_bytes, opened,    10},
        {CreateMode::create_and_empty,        Before::missing,   opened,     0},
        {CreateMode::create_and_empty,        Before::empty,     opened,     0},
        {CreateMode::create_and_empty,        Before::ten_bytes, opened,     0},
        {CreateMode::open_or_create_fallback, Before::missing,   opened,     0},
        {CreateMode::open_or_create_fallback, Before::empty,     opened,     0},
        {CreateMode::open_or_create_fallback, Before::ten_bytes, opened,    10},
    };
    // clang-format on
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " before "
                                        << static_cast<int>(c.before));
        // The previous case may have left its file behind. Removing a file that is not there is no
        // error, so the first round needs no special path.
        std::filesystem::remove(path("target"));
        if (c.before != Before::missing)
            write_file(path("target"), c.before == Before::empty ? "" : "0123456789");
        int32_t index = open(path("target"), read_write, c.mode);
        if (c.result == opened) {
            ASSERT_GE(index, 0);
            EXPECT_EQ(os_file_size(index), c.size_after);
            // None of these opens meets a refusal, so even the fallback mode must keep both
            // rights.
            EXPECT_EQ(os_file_record(index)->can_read, 1);
            EXPECT_EQ(os_file_record(index)->can_write, 1);
            os_file_close(index);
        } else {
            EXPECT_EQ(index, c.result);
        }
        // Shows that `existing_only` creates nothing when it fails, and that the other modes leave
        // a file where there was none.
        EXPECT_EQ(exists(path("target")), c.size_after >= 0);
        if (c.size_after >= 0) {
            EXPECT_EQ(std::filesystem::file_size(path("target")), static_cast<uintmax_t>(c.size_after));
        }
        // The tables start empty and each round closes what it opened, so index 0 is the one that
        // any round would use and must be free again.
        EXPECT_FALSE(os_file_valid(0)) << "a failed or closed open left its record in use";
    }
}

// The number of times the file was opened while the body ran (inotify merges
// equal events in a row, so closes are watched too).
int count_opens(const std::string& file, const std::function<void()>& body)
{
    // Non-blocking, so that the loop below ends when the queue is empty; a blocking read would
    // wait for another event.
    int watcher = inotify_init1(IN_NONBLOCK);
    if (watcher < 0)
        return -1;
    // The watch is tied to the file that exists now, so the caller must create it first. What was
    // opened before this point is not counted.
    if (inotify_add_watch(watcher, file.c_str(), IN_OPEN | IN_CLOSE) < 0) {   // closes keep opens apart
        close(watcher);
        return -1;
    }
    // The kernel queues the events while the body runs, so they can be read afterwards without a
    // second thread.
    body();
    int opens = 0;
    // The buffer is read through `inotify_event` pointers, so it needs that type's alignment.
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = read(watcher, events, sizeof events)) > 0;) {
        // One read may return several events of different lengths.
        for (char* p = events; p < events + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            opens += (event->mask & IN_OPEN) ? 1 : 0;
            // A record is the fixed header plus `len` bytes of name; stepping by the header alone
            // would land inside a name.
            p += sizeof(inotify_event) + event->len;
        }
    }
    close(watcher);
    return opens;
}

// An empty file needs no emptying and is opened once. A file with content takes a second open, and
// the count makes that difference visible, since the final size is 0 either way.
TEST_F(OsLayer, emptying_opens_an_empty_file_once_and_a_full_one_twice)
{
    for (const auto& [content, expected_opens] : {std::pair{"", 1}, std::pair{"0123456789", 2}}) {
        write_file(path("target"), content);
        // The file is written before the watch begins, so the opens made by `write_file` do not
        // enter the count.
        int opens = count_opens(path("target"), [&] {
            int32_t index = open("target", os_access_write, CreateMode::create_and_empty);
            EXPECT_EQ(os_file_size(index), 0);
            os_file_close(index);
        });
        // A negative count means that the watch could not be set up, which says nothing about the
        // layer, so the test is skipped and not failed.
        if (opens < 0)
            GTEST_SKIP() << "inotify is not available here";
        EXPECT_EQ(opens, expected_opens) << "content \"" << content << "\"";
    }
}

TEST_F(OsLayer, a_missing_folder_is_path_not_found_in_every_mode)
{
    // The modes that create files must not create the folder either: a missing folder gives the
    // same status in all four.
    for (CreateMode mode : {CreateMode::existing_only, CreateMode::open_or_create, CreateMode::create_and_empty,
                            CreateMode::open_or_create_fallback}) {
        EXPECT_EQ(open(path("no_such_folder/f.stl"), read_write, mode),
                  static_cast<int32_t>(OsFileStatus::path_not_found));
    }
    write_file(path("plain"), "x");   // a file used as a folder
    EXPECT_EQ(open(path("plain/f.stl"), read_write, CreateMode::existing_only),
              static_cast<int32_t>(OsFileStatus::path_not_found));
    // The contrast to the cases above: the folder exists and just the last part is missing, which
    // is `not_found`.
    EXPECT_EQ(open("missing.stl", read_write, CreateMode::existing_only),
              static_cast<int32_t>(OsFileStatus::not_found));
}

// The files are made and their bits set by the parent, and the opens happen in a child without
// root's rights, since root would pass these permission checks.
TEST_F(OsLayer, permission_bits_give_fallbacks_and_refusals)
{
    write_file(path("read_only"), "data");
    chmod(path("read_only").c_str(), 0444);
    write_file(path("write_only"), "data");
    chmod(path("write_only").c_str(), 0222);
    write_file(path("no_access"), "data");
    chmod(path("no_access").c_str(), 0000);
    const std::string base = folder;
    // A failed expectation inside the child would not reach the parent's test result, so each
    // check returns its own number. The numbers must stay clear of 77 and 99, which
    // `run_unprivileged` uses itself.
    int code = run_unprivileged([base] {
        StringDesc name{};
        // `name` points into `full`, which dies when this returns, so the descriptor is good for
        // this one call and is filled again by the next.
        auto open_as = [&](const std::string& file, uint32_t access, CreateMode mode) {
            std::string full = base + "/" + file;
            name.chars = reinterpret_cast<uint8_t*>(full.data());
            name.len = static_cast<int32_t>(full.size());
            return os_file_open(&name, access, 0, mode);
        };
        // Mode 0444 refuses writing, so the fallback must end with a record that reads but does
        // not write.
        int32_t index = open_as("read_only", read_write, CreateMode::open_or_create_fallback);
        if (index < 0)
            return 1;
        const OsFile* record = os_file_record(index);
        if (record->can_read != 1 || record->can_write != 0)
            return 2;
        // The open succeeded, so the missing right has to show up here, at the transfer.
        if (os_file_write(index, -1, "x", 1) != OsFileStatus::refused)
            return 3;
        // The mirror case: 0222 refuses reading, so the fallback must arrive at writing alone. The
        // first record stays open and ends with the child.
        index = open_as("write_only", read_write, CreateMode::open_or_create_fallback);
        if (index < 0 || os_file_record(index)->can_read != 0 || os_file_record(index)->can_write != 1)
            return 4;
        uint8_t byte = 0;
        if (os_file_read(index, 0, &byte, 1) != OsFileStatus::refused)
            return 5;
        // The same file and access as the first check, but a mode without fallback: the refusal is
        // reported and the rights are not reduced.
        if (open_as("read_only", read_write, CreateMode::open_or_create) !=
            static_cast<int32_t>(OsFileStatus::access_denied))
            return 6;
        if (open_as("no_access", os_access_read, CreateMode::existing_only) !=
            static_cast<int32_t>(OsFileStatus::access_denied))
            return 7;
        return 0;
    });
    // The child could not be forked or could not change its user, so none of the checks ran.
    if (code == 77)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(code, 0) << "the child's check " << code << " failed";
}

TEST_F(OsLayer, names_with_backslashes_or_trailing_blanks_and_dots_open_the_same_path)
{
    std::filesystem::create_directories(path("sub/deeper"));
    write_file(path("sub/deeper/data.bin"), "payload");
    // Each spelling must come down to sub/deeper/data.bin. In "sub /deeper. /data.bin . " the
    // tails " ", ". " and " . " are dropped; the last name needs its letter case matched as well.
    for (const char* name :
         {"sub\\deeper\\data.bin", "sub/deeper\\data.bin", "sub\\deeper/data.bin",
          // trailing blanks and dots are dropped from every component
          "sub/deeper/data.bin ", "sub\\deeper\\data.bin.", "sub /deeper. /data.bin . ", "SUB./Deeper/data.bin  "}) {
        SCOPED_TRACE(name);
        int32_t index = open(name, os_access_read, CreateMode::existing_only);
        ASSERT_GE(index, 0);
        std::array<char, 7> bytes{};
        EXPECT_EQ(os_file_read(index, 0, bytes.data(), 7), OsFileStatus::ok);
        EXPECT_EQ(std::string(bytes.data(), 7), "payload");
        os_file_close(index);
    }
}

// A name and what the trimming should leave of it, tested on strings alone without a file.
struct TrimCase {
    const char* typed;   // after the separator conversion
    const char* used;
};

// The trimming works per component: "sub /deep. /x.nff " loses a tail in three places. "." and
// ".." survive, even when blanks follow them, but "..." is neither of them and shrinks to nothing,
// as does " . ", which starts with a blank.
TEST(os_name, trailing_blanks_and_dots_leave_every_component)
{
    // clang-format off
    const TrimCase cases[] = {
        {"CUBE.STL ",          "CUBE.STL"},
        {"CUBE.STL. . ",       "CUBE.STL"},
        {" CUBE.STL",          " CUBE.STL"},         // leading blanks stay
        {"A B.STL",            "A B.STL"},           // inner blanks stay
        {"sub /deep. /x.nff ", "sub/deep/x.nff"},
        {"./CUBE.STL",         "./CUBE.STL"},
        {"../up/CUBE.STL",     "../up/CUBE.STL"},
        {".. /. /CUBE.STL",    ".././CUBE.STL"},     // "." and ".." keep their meaning
        {"/abs/x ",            "/abs/x"},
        {"...",                ""},
        {"   ",                ""},
        {" . ",                ""},
        {"folder/   ",         "folder/"},
        {"",                   ""},
    };
    // clang-format on
    for (const TrimCase& c : cases) {
        std::string name = c.typed;
        // The name is changed in place, so each case works on its own copy.
        os_name_trim_components(name);
        EXPECT_EQ(name, c.used) << "typed \"" << c.typed << "\"";
    }
}

TEST_F(OsLayer, new_names_lose_trailing_blanks_and_blanks_alone_are_the_empty_name)
{
    int32_t created = open("NEW.NFF  ", os_access_write, CreateMode::create_and_empty);
    ASSERT_GE(created, 0);
    os_file_close(created);
    EXPECT_TRUE(exists(path("NEW.NFF")));
    EXPECT_FALSE(exists(path("NEW.NFF  ")));

    // Names of blanks and dots are the empty name: nothing is created.
    for (const char* name : {"   ", " . ", "..."}) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        // The mode would create a missing file, yet an empty name has nothing to create, so the
        // answer is `not_found`.
        EXPECT_EQ(open(name, read_write, CreateMode::open_or_create_fallback),
                  static_cast<int32_t>(OsFileStatus::not_found));
        EXPECT_EQ(open(name, os_access_write, CreateMode::create_and_empty),
                  static_cast<int32_t>(OsFileStatus::not_found));
    }
    // Counts the entries instead of looking for names, so a stray file under an unforeseen name is
    // caught too. The one entry is NEW.NFF.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

// The file that was really opened is found by its content: the test writes "new" through the index
// and then reads the expected path.
struct CaseName {
    const char* typed;
    CreateMode mode;
    const char* expected_file;   // the file that holds "new" afterwards
};

// Needs a host that tells twin.txt from TWIN.TXT. A name as typed wins; otherwise a single entry
// that differs in case is used; with two such entries none is picked.
TEST_F(OsLayer, names_that_differ_only_in_letter_case_find_the_one_entry)
{
    // clang-format off
    const CaseName cases[] = {
        {"CUBE.STL",           CreateMode::existing_only,    "Models/cube.stl"},   // from Models/
        {"MODELS\\CUBE.STL",   CreateMode::existing_only,    "Models/cube.stl"},
        {"models/Cube.Stl",    CreateMode::create_and_empty, "Models/cube.stl"},   // an existing file is used
        {"MODELS\\NEW.NFF",    CreateMode::open_or_create,   "Models/NEW.NFF"},    // a new file: the name as typed
        {"MODELS/Twin.txt",    CreateMode::open_or_create,   "Models/Twin.txt"},   // twin.txt and TWIN.TXT: no pick
        {"MODELS/twin.txt",    CreateMode::existing_only,    "Models/twin.txt"},   // as typed wins
    };
    // clang-format on
    std::filesystem::create_directories(path("Models"));
    for (const CaseName& c : cases) {
        SCOPED_TRACE(c.typed);
        // Earlier rounds wrote "new" into these files. Restoring "old" keeps such leftovers from
        // hiding a wrong pick.
        write_file(path("Models/cube.stl"), "old");
        write_file(path("Models/twin.txt"), "old");
        write_file(path("Models/TWIN.TXT"), "old");
        std::filesystem::remove(path("Models/NEW.NFF"));
        // If Twin.txt stayed, a later open of that name would be an exact match and no longer the
        // ambiguous case.
        std::filesystem::remove(path("Models/Twin.txt"));
        std::string typed = c.typed;
        // This name has no folder part, so the lookup has to search the working directory itself.
        if (typed.rfind("CUBE", 0) == 0)
            std::filesystem::current_path(path("Models"));
        int32_t index = open(typed, read_write, c.mode);
        // Put back before the assertion, which may leave the test; later relative names count from
        // this folder.
        std::filesystem::current_path(folder);
        ASSERT_GE(index, 0);
        EXPECT_EQ(os_file_write(index, 0, "new", 3), OsFileStatus::ok);
        os_file_close(index);
        EXPECT_EQ(read_file(path(c.expected_file)).substr(0, 3), "new");
    }
    // TWIN.txt matches both twin.txt and TWIN.TXT and equals neither, so without leave to create a
    // file the open finds nothing.
    EXPECT_EQ(open("MODELS/TWIN.txt", read_write, CreateMode::existing_only),
              static_cast<int32_t>(OsFileStatus::not_found));
    EXPECT_EQ(open("NOSUCH/cube.stl", read_write, CreateMode::existing_only),
              static_cast<int32_t>(OsFileStatus::path_not_found));
}

// The cases run in order and share their files: the third creates the euro-sign entry, and the
// fourth must find it with the letter case changed, including the accented letter.
TEST_F(OsLayer, typed_names_reach_the_host_in_utf8_and_find_accented_entries_in_any_case)
{
    // Typed bytes are Windows-1252 (0xE9 é, 0xC9 É, 0xC8 È, 0x80 €); the
    // entries on disk carry UTF-8 names.
    // clang-format off
    const CaseName cases[] = {
        {"Mod\xE8les/caf\xE9.stl",    CreateMode::existing_only,  "Mod\xC3\xA8les/caf\xC3\xA9.stl"},
        {"MOD\xC8LES\\CAF\xC9.STL", CreateMode::existing_only,  "Mod\xC3\xA8les/caf\xC3\xA9.stl"},
        {"MOD\xC8LES/\x80 NA\xEFVE", CreateMode::open_or_create, "Mod\xC3\xA8les/\xE2\x82\xAC NA\xC3\xAFVE"},
        {"MOD\xC8LES/\x80 na\xCFve", CreateMode::existing_only,  "Mod\xC3\xA8les/\xE2\x82\xAC NA\xC3\xAFVE"},
    };
    // clang-format on
    std::filesystem::create_directories(path("Mod\xC3\xA8les"));
    write_file(path("Mod\xC3\xA8les/caf\xC3\xA9.stl"), "old");
    for (const CaseName& c : cases) {
        SCOPED_TRACE(c.typed);
        int32_t index = open(c.typed, read_write, c.mode);
        ASSERT_GE(index, 0);
        EXPECT_EQ(os_file_write(index, 0, "new", 3), OsFileStatus::ok);
        os_file_close(index);
        EXPECT_EQ(read_file(path(c.expected_file)).substr(0, 3), "new");
    }
    // Directory order is not fixed, so the names are sorted before the comparison. Exactly two
    // entries may exist; a third would mean that a name reached the disk unconverted or was
    // created where a match existed.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path("Mod\xC3\xA8les")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"caf\xC3\xA9.stl", "\xE2\x82\xAC NA\xC3\xAFVE"}))
        << "a name was made with the typed bytes";
    // Case folding pairs É with é but must not drop the accent: a plain E is another letter.
    EXPECT_EQ(open("MOD\xC8LES/CAFE.STL", read_write, CreateMode::existing_only),
              static_cast<int32_t>(OsFileStatus::not_found))
        << "an accented letter matched a plain one";
}

// The `existing_only` option overrides the create mode for a missing file. For a file that exists
// the mode still applies.
TEST_F(OsLayer, an_open_that_must_find_its_file_creates_nothing_in_any_mode)
{
    write_file(path("there"), "kept");
    for (CreateMode mode : {CreateMode::existing_only, CreateMode::open_or_create, CreateMode::create_and_empty,
                            CreateMode::open_or_create_fallback}) {
        SCOPED_TRACE(static_cast<int>(mode));
        EXPECT_EQ(os_file_open(text("missing"), read_write, 0, mode, {.existing_only = true}),
                  static_cast<int32_t>(OsFileStatus::not_found));
        EXPECT_FALSE(exists(path("missing")));
        EXPECT_EQ(os_file_open(text("nowhere/missing"), read_write, 0, mode, {.existing_only = true}),
                  static_cast<int32_t>(OsFileStatus::path_not_found));
        // Typed in capitals, so the option must accept an entry found by letter case as well.
        int32_t index = os_file_open(text("THERE"), read_write, 0, mode, {.existing_only = true});
        ASSERT_GE(index, 0) << "an existing file was refused";
        os_file_close(index);
    }
    // One round uses `create_and_empty`, which clears the four bytes, and no other round writes
    // anything.
    EXPECT_EQ(read_file(path("there")), "") << "the emptying mode no longer empties";
}

TEST_F(OsLayer, an_open_that_wants_its_file_alone_refuses_a_file_open_here_under_any_name)
{
    write_file(path("SAME.STL"), "the mesh");
    std::filesystem::create_directories(path("sub"));
    // The link's target is relative and resolves from the link's own folder.
    std::filesystem::create_symlink("SAME.STL", path("LINK.STL"));
    // A hard link is a second equal name for the file, so resolving paths would not show that the
    // two are one; the file's identity has to be compared.
    std::filesystem::create_hard_link(path("SAME.STL"), path("HARD.STL"));
    int32_t stl = open("SAME.STL", read_write, CreateMode::open_or_create_fallback);
    ASSERT_GE(stl, 0);
    const std::string absolute = path("SAME.STL");
    for (const std::string& name :
         {std::string("SAME.STL"), std::string("same.stl"), std::string("sub/../SAME.STL"),
          std::string("sub\\..\\same.stl."), std::string("LINK.STL"), std::string("HARD.STL"), absolute}) {
        SCOPED_TRACE(name);
        for (CreateMode mode : {CreateMode::create_and_empty, CreateMode::open_or_create_fallback}) {
            // Writing alone is asked for, without locks, so the refusal comes from the option and
            // not from share bits.
            EXPECT_EQ(os_file_open(text(name), os_access_write, 0, mode, {.not_open_here = true}),
                      static_cast<int32_t>(OsFileStatus::already_open));
        }
        // `create_and_empty` is among the refused modes, so the check has to come before the
        // emptying or the mesh would already be gone.
        EXPECT_EQ(read_file(path("SAME.STL")), "the mesh");
    }
    int32_t other =
        os_file_open(text("OTHER.NFF"), os_access_write, 0, CreateMode::create_and_empty, {.not_open_here = true});
    EXPECT_GE(other, 0) << "another file was refused";
    // Opened through the link without the option: the same file may have two records at once.
    int32_t again = open("LINK.STL", os_access_read, CreateMode::existing_only);
    EXPECT_GE(again, 0) << "an opener that does not ask may share the file";
    os_file_close(again);
    os_file_close(stl);
    // Both records of the file are closed by now, so the option has nothing left to object to.
    // OTHER.NFF is still open and must not count.
    int32_t alone =
        os_file_open(text("SAME.STL"), os_access_write, 0, CreateMode::create_and_empty, {.not_open_here = true});
    EXPECT_GE(alone, 0) << "a file no longer open was refused";
    EXPECT_EQ(read_file(path("SAME.STL")), "");
}

// A name and its fate; 0 marks an ordinary file, told apart from statuses by being no negative
// number.
struct SerialCase {
    const char* name;
    int32_t result;   // 0: an ordinary file, created
};

// "COM" with a number from 1 to 255 and a colon is a port, in any letter case, whatever follows.
// No number before the colon, or one above 255, is a bad name. Without the colon, or with a
// leading zero or a letter as in COM01: and COMX:, it is a plain file. The eleven-digit case does
// not fit in 32 bits, so it must not wrap into the valid range.
TEST_F(OsLayer, serial_port_names_are_refused_and_lookalikes_are_files)
{
    constexpr int32_t bad_name = static_cast<int32_t>(OsFileStatus::bad_name);
    constexpr int32_t unavailable = static_cast<int32_t>(OsFileStatus::device_unavailable);
    // clang-format off
    const SerialCase cases[] = {
        {"COM:",          bad_name},    {"com:9600",      bad_name},
        {"COM256:",       bad_name},    {"COM99999999999:", bad_name},
        {"COM1:",         unavailable}, {"cOm255:9600,N,8,1", unavailable},
        {"COM",           0},           {"COM1",          0},
        {"COM01:",        0},           {"COMX:",         0},
        {"COMMAND.TXT",   0},           {"COM12.dat",     0},
    };
    // clang-format on
    for (const SerialCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t index = open(c.name, read_write, CreateMode::open_or_create);
        if (c.result == 0) {
            ASSERT_GE(index, 0);
            EXPECT_TRUE(exists(path(c.name)));
            os_file_close(index);
        } else {
            EXPECT_EQ(index, c.result);
            // A refused name must not leave a file with a colon in its name behind.
            EXPECT_FALSE(exists(path(c.name)));
        }
    }
}

TEST_F(OsLayer, a_zero_byte_ends_the_name)
{
    // The length 10 keeps the zero and the tail in the string: 5 + 1 + 4. The descriptor therefore
    // says 10 while the name used ends after 5.
    int32_t index = open(std::string("short\0tail", 10), read_write, CreateMode::open_or_create);
    ASSERT_GE(index, 0);
    EXPECT_TRUE(exists(path("short")));
}

TEST_F(OsLayer, closing_then_opening_reuses_the_index_just_released)
{
    int32_t a = open("a", read_write, CreateMode::open_or_create);
    int32_t b = open("b", read_write, CreateMode::open_or_create);
    int32_t c = open("c", read_write, CreateMode::open_or_create);
    // The tables are reset before the test, so indices start at 0 and rise by one.
    EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({0, 1, 2}));
    EXPECT_EQ(os_file_close(c), OsFileStatus::ok);
    EXPECT_EQ(os_file_close(a), OsFileStatus::ok);
    // The second close must not release the index again; index 0 listed twice as free could be
    // given to two files.
    EXPECT_EQ(os_file_close(a), OsFileStatus::bad_index);
    // With 2 and then 0 released, the next opens get 0 and then 2, while b keeps 1.
    EXPECT_EQ(open("d", read_write, CreateMode::open_or_create), 0);
    EXPECT_EQ(open("e", read_write, CreateMode::open_or_create), 2);
    // Indices 0 to 2 are in use, so this failed open would have used 3; g getting 3 shows that it
    // was given back.
    EXPECT_EQ(open("missing/f", read_write, CreateMode::open_or_create),
              static_cast<int32_t>(OsFileStatus::path_not_found));
    EXPECT_EQ(open("g", read_write, CreateMode::open_or_create), 3) << "a failed open kept its index";
}

TEST_F(OsLayer, indices_that_are_not_open_are_bad)
{
    int32_t index = open("f", read_write, CreateMode::open_or_create);
    os_file_close(index);
    uint8_t byte = 0;
    // Three kinds of bad index: negative, opened once and closed, and never used.
    for (int32_t bad : {-1, index, 5}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(os_file_valid(bad));
        EXPECT_EQ(os_file_read(bad, 0, &byte, 1), OsFileStatus::bad_index);
        EXPECT_EQ(os_file_write(bad, 0, &byte, 1), OsFileStatus::bad_index);
        EXPECT_EQ(os_file_seek(bad, 0), OsFileStatus::bad_index);
        // Position and size share their 64-bit result with the status, so callers tell a failure
        // by its negative sign.
        EXPECT_EQ(os_file_position(bad), static_cast<int64_t>(OsFileStatus::bad_index));
        EXPECT_EQ(os_file_size(bad), static_cast<int64_t>(OsFileStatus::bad_index));
        EXPECT_EQ(os_file_close(bad), OsFileStatus::bad_index);
    }
}

// Two opens of one file, the second while the first is still open.
struct ShareCase {
    uint32_t first_access;
    uint32_t first_lock;
    uint32_t second_access;
    uint32_t second_lock;
    bool second_opens;
};

// The check runs both ways: the second's access against the first's lock, and the second's lock
// against the first's access. So a first opener that writes blocks a second that locks writing,
// although the first locked nothing.
TEST_F(OsLayer, share_bits_of_open_records_refuse_conflicting_opens)
{
    constexpr uint32_t r = os_access_read, w = os_access_write, rw = read_write;
    constexpr uint32_t none = 0, no_read = os_lock_read, no_write = os_lock_write, no_both = no_read | no_write;
    // clang-format off
    const ShareCase cases[] = {
        {rw, none,     rw, none,     true},
        {rw, no_both,  r,  none,     false},   // the first refuses every other opener
        {rw, no_read,  w,  none,     true},
        {rw, no_read,  r,  none,     false},
        {r,  no_write, r,  none,     true},
        {r,  no_write, w,  none,     false},
        {rw, none,     r,  no_write, false},   // the second would refuse the first's writing
        {r,  none,     r,  no_write, true},
        {w,  none,     r,  no_read,  true},
    };
    // clang-format on
    write_file(path("shared"), "x");
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first_access << c.first_lock << c.second_access << c.second_lock);
        int32_t first = open("shared", c.first_access, CreateMode::existing_only, c.first_lock);
        ASSERT_GE(first, 0);
        // Typed in another letter case, so the records must be matched by the file they hold and
        // not by the name given.
        int32_t second = open("SHARED", c.second_access, CreateMode::existing_only, c.second_lock);
        if (c.second_opens) {
            EXPECT_GE(second, 0);
            os_file_close(second);
        } else {
            EXPECT_EQ(second, static_cast<int32_t>(OsFileStatus::access_denied));
        }
        os_file_close(first);
    }
    // The lock forbids others to write but not to read. The second open asks for both, is refused,
    // and gets through once the fallback drops writing.
    int32_t writer = open("shared", rw, CreateMode::existing_only, no_write);
    int32_t reader = open("shared", rw, CreateMode::open_or_create_fallback);
    ASSERT_GE(reader, 0) << "the fallback to reading alone should get past the lock";
    EXPECT_EQ(os_file_record(reader)->can_write, 0);
    os_file_close(writer);
    os_file_close(reader);
    // Locking both directions conflicts with any record that still counts, so this open succeeds
    // only if the closed ones no longer do.
    EXPECT_GE(open("shared", rw, CreateMode::existing_only, no_both), 0) << "a closed record still refuses";
}

struct KindCase {
    uint32_t access;
    CreateMode create;
};

// Every way the converter and the open modes reach the layer: read and write
// with the fallbacks, read alone on an existing file, write alone emptying.
// clang-format off
constexpr KindCase every_open[] = {
    {os_access_read | os_access_write, CreateMode::open_or_create_fallback},
    {os_access_read | os_access_write, CreateMode::open_or_create},
    {os_access_read,                   CreateMode::existing_only},
    {os_access_write,                  CreateMode::create_and_empty},
    {os_access_write,                  CreateMode::open_or_create},
};
// clang-format on

TEST_F(OsLayer, folders_fifos_and_sockets_are_refused_at_once_in_every_mode)
{
    std::filesystem::create_directories(path("folder"));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
    // A bound, listening socket leaves an entry on disk that is neither a regular file nor a
    // device.
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the address was zeroed, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path("socket").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);

    // An open that waited for the other end of the FIFO would hang here.
    for (const char* name : {"folder", "fifo", "socket"}) {
        for (const KindCase& c : every_open) {
            EXPECT_EQ(open(name, c.access, c.create), static_cast<int32_t>(OsFileStatus::access_denied))
                << name << " access " << c.access << " create mode " << static_cast<int>(c.create);
        }
    }
    // A reader waiting on the FIFO does not make it usable.
    int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    // With `O_NONBLOCK` the host opens the reading end at once, without waiting for a writer.
    ASSERT_GE(reader, 0);
    // With a reader present the host itself would let a writer in, so the refusal must rest on the
    // kind of file.
    EXPECT_EQ(open("fifo", os_access_write, CreateMode::create_and_empty),
              static_cast<int32_t>(OsFileStatus::access_denied));
    close(reader);
    close(listener);
    EXPECT_EQ(os_file_open(text("fifo"), os_access_read, 0, CreateMode::existing_only),
              static_cast<int32_t>(OsFileStatus::access_denied));
}

TEST_F(OsLayer, character_devices_open_and_transfer)
{
    int32_t null_device = open("/dev/null", os_access_read | os_access_write, CreateMode::open_or_create_fallback);
    ASSERT_GE(null_device, 0);
    EXPECT_EQ(os_file_write(null_device, -1, "abc", 3), OsFileStatus::ok);
    // Non-zero start values, so that the zeros expected after the read must come from the fill.
    std::array<uint8_t, 4> bytes{9, 9, 9, 9};
    EXPECT_EQ(os_file_read(null_device, 0, bytes.data(), 4), OsFileStatus::end_of_file);
    EXPECT_EQ(bytes, (std::array<uint8_t, 4>{0, 0, 0, 0}));
    os_file_close(null_device);

    int32_t emptied = open("/dev/null", os_access_write, CreateMode::create_and_empty);
    EXPECT_GE(emptied, 0) << "emptying a device opens it";
    os_file_close(emptied);

    // The host opens /dev/full normally and fails each write for lack of space, so the error comes
    // from the transfer. The position must not advance over bytes that were not written.
    int32_t full = open("/dev/full", os_access_write, CreateMode::create_and_empty);
    ASSERT_GE(full, 0);
    EXPECT_EQ(os_file_write(full, -1, "x", 1), OsFileStatus::io_failure);
    EXPECT_EQ(os_file_position(full), 0);
}

// The descriptor open on the file at path in this process, or -1.
int descriptor_of(const std::string& path)
{
    struct stat file;
    if (stat(path.c_str(), &file) != 0)
        return -1;
    // Skips the three standard streams and takes the first match, so the result is clear only
    // while the file is open once. Descriptors from 1024 up are not looked at.
    for (int descriptor = 3; descriptor < 1024; ++descriptor) {
        struct stat status;
        // Device and inode together identify a file; an inode number alone may repeat on another
        // device. `fstat` fails for descriptors that are not open.
        if (fstat(descriptor, &status) == 0 && status.st_ino == file.st_ino && status.st_dev == file.st_dev)
            return descriptor;
    }
    return -1;
}

// A file made with a few bytes and opened for reading and writing; the
// descriptor the layer holds it by.
struct OpenFile {
    // A status instead of an index when the open failed; the descriptor is -1 then.
    int32_t index;
    int descriptor;
};

// `write_file` has closed its stream before the layer opens the file, so the descriptor found is
// the layer's own. The local `Texts` ends with this call, after which just the index is used.
OpenFile open_made_file(const std::string& folder, const std::string& name)
{
    write_file(folder + "/" + name, "abc");
    Texts text;
    int32_t index = os_file_open(text(name), os_access_read | os_access_write, 0, CreateMode::open_or_create);
    return {index, index >= 0 ? descriptor_of(folder + "/" + name) : -1};
}

TEST_F(OsLayer, regular_files_are_not_left_non_blocking)
{
    OpenFile plain = open_made_file(folder, "plain");
    ASSERT_GE(plain.descriptor, 0);
    // Asks the host for the flags of the descriptor itself, since the layer's record would not
    // show them.
    EXPECT_EQ(fcntl(plain.descriptor, F_GETFL) & O_NONBLOCK, 0);
    os_file_close(plain.index);
}

TEST_F(OsLayer, the_exit_closes_every_file_when_no_call_is_in_progress)
{
    std::vector<int> descriptors;
    for (const char* name : {"one", "two"}) {
        descriptors.push_back(open_made_file(folder, name).descriptor);
        ASSERT_GE(descriptors.back(), 0);
    }
    os_file_close_for_exit();
    // `F_GETFD` fails on a closed descriptor, so -1 means closed. The numbers were collected
    // earlier because the layer can no longer be asked.
    for (int descriptor : descriptors)
        EXPECT_EQ(fcntl(descriptor, F_GETFD), -1) << "descriptor " << descriptor << " left open";
    std::array<char, 3> bytes{};
    // The status is `io_failure` and not `bad_index`: after the exit the layer refuses the call as
    // a whole.
    EXPECT_EQ(os_file_read(0, 0, bytes.data(), 3), OsFileStatus::io_failure) << "a read after the exit";
    os_file_close_for_exit();   // a second take does nothing
    // Gives the layer back, so that later tests in this process can open files again.
    os_file_reset();
}

TEST_F(OsLayer, the_exit_takes_the_layer_from_a_call_held_in_the_host_and_closes_the_other_files)
{
    OpenFile kept = open_made_file(folder, "kept");
    ASSERT_GE(kept.descriptor, 0);

    ASSERT_EQ(mkfifo(path("hold").c_str(), 0666), 0);
    // The hook captures nothing, so the path reaches it through a static.
    static std::string hold_fifo;
    hold_fifo = path("hold");
    os_file_set_open_hook([] { host_fifo_wait(hold_fifo.c_str()); });   // every open waits for a writer
    // -100 is no result the open should give, so finding it means that the call has not returned.
    // Atomic because the other thread stores it.
    std::atomic<int32_t> held_result{-100};
    std::thread program([&] { held_result = open("held", os_access_write, CreateMode::create_and_empty); });
    // Gives the thread time to enter the hook, so that the exit below meets a call in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(held_result.load(), -100) << "the hook should hold the open";

    // Must return while the other thread is still held. If it waited for that call the test would
    // hang, as the writer that frees it comes later.
    os_file_close_for_exit();
    EXPECT_EQ(fcntl(kept.descriptor, F_GETFD), -1) << "the file not in the held call is closed";
    EXPECT_EQ(os_file_write(kept.index, -1, "x", 1), OsFileStatus::io_failure) << "later calls are refused";
    // The hook is still set, so this open has to be refused before reaching it; otherwise the
    // test's own thread would wait for a writer.
    EXPECT_EQ(os_file_open(text("other"), os_access_write, 0, CreateMode::open_or_create),
              static_cast<int32_t>(OsFileStatus::io_failure));
    EXPECT_FALSE(exists(path("other")));

    // Cleared before the release, so that the open at the end of the test does not wait on the
    // FIFO. The held thread is already inside the hook.
    os_file_set_open_hook(nullptr);
    int release = ::open(path("hold").c_str(), O_WRONLY);   // the held open is waiting for a writer
    ASSERT_GE(release, 0);
    close(release);
    // Joined before the result is checked and before the reset, because the held call still works
    // on its own record.
    program.join();
    EXPECT_GE(held_result.load(), 0) << "the held call finishes on its own record";
    EXPECT_TRUE(exists(path("held"))) << "the held call opens the name it was given";
    os_file_reset();
    EXPECT_GE(open("kept", os_access_read, CreateMode::existing_only), 0) << "a reset gives the layer back";
}

}   // namespace
}   // namespace files_test
