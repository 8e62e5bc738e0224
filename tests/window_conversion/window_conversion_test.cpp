// The real program in its window under the X server: names typed with
// xdotool, the NFF file written, a key ending the program; closing the
// window while a name is asked for or at the closing prompt.
#include <gtest/gtest.h>

#include "support/conversion.h"
#include "support/window_process.h"

namespace {

using namespace test_support;

// The object name is the typed STL name less its last four characters.
std::string cube_nff(const std::string& object)
{
    return nff_header() + crlf_lines({object, "3", "0 0 0", "1 0 0", "0 1 0", "1", "3 1 2 3"});
}

class WindowConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_display())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(x_) << "cannot open the display";
        Triangle t;
        t.corners = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
        folder_.write("CUBE.STL", stl_bytes({t}));
    }

    // The window of a program just started.
    Window program_window(const ChildProcess& program)
    {
        return wait_for_window(x_.get(), "Untitled", 10000, program.pid());
    }

    bool wait_for_file(const std::string& name, const std::string& bytes, int timeout_ms)
    {
        int64_t end = now_ms() + timeout_ms;
        while (now_ms() < end) {
            if (folder_.read(name) == bytes)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    XConnection x_;
    ScratchFolder folder_;
};

TEST_F(WindowConversion, TypedNamesConvertAndAKeyEndsTheProgram)
{
    ChildProcess program({STL2NFF_BINARY});
    Window window = program_window(program);
    ASSERT_NE(window, 0u);
    type_text(window, folder_.file("CUBE.STL"));
    press_key(window, "Return");
    type_text(window, folder_.file("CUBE.NFF"));
    press_key(window, "Return");
    ASSERT_TRUE(wait_for_file("CUBE.NFF", cube_nff(folder_.file("CUBE")), 10000)) << "the NFF file was not written";
    EXPECT_FALSE(program.wait_exit(300).has_value()) << "the program must wait for a key";
    press_key(window, "space");
    std::optional<int> code = program.wait_exit(5000);
    ASSERT_TRUE(code.has_value()) << "a key at the closing prompt did not end the program";
    EXPECT_EQ(*code, 0);
}

TEST_F(WindowConversion, ClosingWhileANameIsAskedForEndsWithCodeZero)
{
    ChildProcess program({STL2NFF_BINARY});
    Window window = program_window(program);
    ASSERT_NE(window, 0u);
    type_text(window, "HALF");
    send_close_request(x_.get(), window);
    std::optional<int> code = program.wait_exit(5000);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
}

TEST_F(WindowConversion, ClosingAtTheClosingPromptEndsWithCodeZero)
{
    ChildProcess program({STL2NFF_BINARY});
    Window window = program_window(program);
    ASSERT_NE(window, 0u);
    type_text(window, folder_.file("CUBE.STL"));
    press_key(window, "Return");
    type_text(window, folder_.file("CUBE.NFF"));
    press_key(window, "Return");
    ASSERT_TRUE(wait_for_file("CUBE.NFF", cube_nff(folder_.file("CUBE")), 10000));
    send_close_request(x_.get(), window);
    std::optional<int> code = program.wait_exit(5000);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
}

}  // namespace
