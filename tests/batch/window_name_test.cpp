// --as-window names the object as the window's typed bytes do: the name's
// characters in Windows-1252, the inverse of the window's own spelling of
// typed bytes as file names, and the same NFF bytes as the window given
// those bytes; a name without Windows-1252 bytes is an error naming its
// character, and the default keeps the name's own bytes.
#include "batch/cli/window_name.h"

#include <gtest/gtest.h>

#include "batch_support.h"
#include "platform/host_name.h"

namespace {

using namespace batch_test;

TEST(batch_window_name, every_typed_byte_comes_back_from_the_window_spelling)
{
    for (int byte = 1; byte < 256; ++byte) {
        std::string typed(1, static_cast<char>(byte));
        std::string bytes;
        std::string error;
        EXPECT_TRUE(batch_window_name(host_name_from_program(typed), &bytes, &error)) << byte << ": " << error;
        EXPECT_EQ(bytes, typed) << byte;
    }
}

TEST(batch_window_name, same_bytes_as_the_window_typed_the_name)
{
    struct Case {
        std::string file;    // UTF-8, as Linux names it
        std::string typed;   // the window's Windows-1252 bytes
        std::string default_name;
    };
    const Case cases[] = {
        {"caf\xC3\xA9.stl", "caf\xE9.stl", "caf\xC3\xA9"},
        {"CAF\xC3\x89.STL", "CAF\xC9.STL", "CAF\xC3\x89"},
        {"\xE2\x82\xACuro.stl", "\x80uro.stl", "\xE2\x82\xACuro"},
        {"\xE2\x80\x98q\xE2\x80\x99 \xC5\x92uvre.stl", "\x91q\x92 \x8Cuvre.stl",
         "\xE2\x80\x98q\xE2\x80\x99 \xC5\x92uvre"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        folder.write(c.file, one_triangle());
        RunResult window = convert(folder.path(), c.typed, "WINDOW.NFF");
        ASSERT_EQ(window.exit_code, 0) << c.typed << "\n" << window.output;
        BatchRun run = run_batch(folder.path(), {"--as-window", c.file, "BATCH.NFF"});
        ASSERT_EQ(run.status, 0) << c.file << "\n" << run.err;
        EXPECT_TRUE(folder.read("BATCH.NFF") == folder.read("WINDOW.NFF")) << c.file;
        run = run_batch(folder.path(), {c.file, "DEFAULT.NFF"});
        ASSERT_EQ(run.status, 0) << c.file << "\n" << run.err;
        EXPECT_EQ(parse_nff(folder.read("DEFAULT.NFF")).name, c.default_name) << c.file;
    }
}

TEST(batch_window_name, a_name_the_window_cannot_type_is_an_error_naming_it)
{
    struct Case {
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {"\xC5\x82\xC3\xB3"
         "d\xC5\xBA.stl",
         "'\xC5\x82' (U+0142) is not a Windows-1252 character"},
        {"snow\xE2\x98\x83.stl", "'\xE2\x98\x83' (U+2603) is not a Windows-1252 character"},
        {"caf\xE9.stl", "the name is not UTF-8 (byte 4 is 0xE9)"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        folder.write(c.file, one_triangle());
        BatchRun run = run_batch(folder.path(), {"--as-window", c.file, "OUT.NFF"});
        EXPECT_EQ(run.status, 1) << c.file;
        EXPECT_NE(run.err.find(": --as-window: " + c.message + "\n"), std::string::npos) << run.err;
        EXPECT_FALSE(folder.exists("OUT.NFF")) << c.file;
        EXPECT_EQ(run_batch(folder.path(), {c.file, "OUT.NFF"}).status, 0) << c.file << ": the default converts it";
    }
}

}   // namespace
