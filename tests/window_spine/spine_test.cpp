// The real program under the X server: its window and the close request.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/window_process.h"

namespace {

using namespace test_support;

// Opens the display for a test that starts the program, finds its window by title, checks the size
// and times how long a close request takes to end it.
class ProgramWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_display())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(x_) << "cannot open the display";
    }
    XConnection x_;
};

TEST_F(ProgramWindow, opens_untitled640x400_and_closes_with_exit_code_zero)
{
    ChildProcess program({STL2NFF_BINARY});
    // Allows ten seconds for the window, and gives 0 if none came.
    Window window = wait_for_window(x_.get(), "Untitled", 10000);
    ASSERT_NE(window, 0u) << "no window titled Untitled appeared";
    WindowSize size = window_size(x_.get(), window);
    EXPECT_EQ(size.width, 640);
    EXPECT_EQ(size.height, 400);

    // Taken before the request is sent, so the printed time includes sending it; only the 5000 ms
    // wait can fail the test.
    int64_t asked = now_ms();
    send_close_request(x_.get(), window);
    std::optional<int> code = program.wait_exit(5000);
    int64_t took = now_ms() - asked;
    ASSERT_TRUE(code.has_value()) << "the close request did not end the program";
    EXPECT_EQ(*code, 0);
    std::printf("close request to exit: %lld ms\n", static_cast<long long>(took));
}

}   // namespace
