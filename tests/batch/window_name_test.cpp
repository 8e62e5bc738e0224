// --as-window names the object as the window's typed bytes do: the name's
// characters in Windows-1252, the inverse of the window's own spelling of
// typed bytes as file names, and the same NFF bytes as the window given
// those bytes; a name without Windows-1252 bytes is an error naming its
// character, as is a name the window's prompt could not have stored, and
// the default keeps the name's own bytes.
#include "batch/cli/window_name.h"

#include <gtest/gtest.h>

#include "batch_support.h"
#include "platform/host_name.h"

namespace {

using namespace batch_test;

TEST(batch_window_name, every_byte_the_prompt_stores_comes_back_from_the_window_spelling)
{
    // The prompt ends the line on 13, acts on 7 and 8, turns 9 into blanks
    // and ignores 10 to 12 and 28 to 31; a lone double quote opens a quoted
    // name and is not stored.
    for (int byte = 1; byte < 256; ++byte) {
        std::string typed(1, static_cast<char>(byte));
        bool stored = !(byte >= 7 && byte <= 13) && !(byte >= 28 && byte <= 31) && byte != '"';
        std::string bytes;
        std::string error;
        EXPECT_EQ(batch_window_name(host_name_from_program(typed), &bytes, &error), stored) << byte << ": " << error;
        if (stored) {
            EXPECT_EQ(bytes, typed) << byte;
        }
    }
}

TEST(batch_window_name, a_line_the_prompt_cannot_hold_is_refused)
{
    struct Case {
        std::string name;
        std::string error;   // "" for a name the prompt stores
    };
    const std::string long_name = std::string(251, 'a') + ".stl";   // 255 characters
    const Case cases[] = {
        {"x\r\n99\r\ndata.stl", "byte 2 of the name is 0x0D, which the window's prompt cannot store"},
        {"a\nb.stl", "byte 2 of the name is 0x0A, which the window's prompt cannot store"},
        {"tab\there.stl", "byte 4 of the name is 0x09, which the window's prompt cannot store"},
        {"\xC3\xA9\x1F.stl", "byte 3 of the name is 0x1F, which the window's prompt cannot store"},
        {"\x01\x06\x0E\x1B.stl", ""},   // Ctrl+A, Ctrl+F, Ctrl+N and Escape are stored
        {"a\"b\".stl", ""},             // a double quote after the start is a character
        {"a,b.stl", ""},                // typed inside quotes
        {"\"ab.stl", "the name starts with a double quote, which the window's prompt takes for the start of a "
                     "quoted name"},
        {"a,\"b.stl", "the name holds a comma and a double quote: the window's prompt takes a comma only inside "
                      "quotes, which the name's double quote would end"},
        {long_name, ""},
        {std::string("\xC3\xA9").append(long_name, 1), ""},   // 255 characters in 256 bytes
        {std::string("a").append(long_name), "the name has 256 characters; the window's prompt takes at most 255"},
        {std::string(",").append(long_name, 1),
         "the name has 255 characters; the window's prompt takes at most 254 with a "
         "comma, which it takes only inside quotes"},
    };
    for (const Case& c : cases) {
        std::string bytes;
        std::string error;
        EXPECT_EQ(batch_window_name(c.name, &bytes, &error), c.error.empty()) << c.name;
        EXPECT_EQ(error, c.error.empty() ? "" : "--as-window: " + c.error) << c.name;
    }
    // Through the program: no output, and the default converts the file.
    ScratchFolder folder;
    const std::string name = cases[0].name;
    folder.write(name, one_triangle());
    BatchRun run = run_batch(folder.path(), {"--as-window", name, "OUT.NFF"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(": --as-window: " + cases[0].error + "\n"), std::string::npos) << run.err;
    EXPECT_FALSE(folder.exists("OUT.NFF"));
    EXPECT_EQ(run_batch(folder.path(), {name, "OUT.NFF"}).status, 0);
    EXPECT_EQ(parse_nff(folder.read("OUT.NFF")).name, "x__99__data");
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
