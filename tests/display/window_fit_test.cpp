// The window-size and full-screen steps before each picture: following the
// frame size, entering and leaving full screen, and waiting for an
// outstanding resize to be reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keyboard.h"
#include "display/window.h"

namespace {

std::vector<std::string>& requests()
{
    static std::vector<std::string> asked;
    return asked;
}

class WindowFit : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = window_requests;
        window_requests.reshape = [](int w, int h) {
            requests().push_back("reshape " + std::to_string(w) + "x" + std::to_string(h));
        };
        window_requests.redisplay = [] { requests().push_back("redisplay"); };
        window_requests.full_screen = [] { requests().push_back("full screen"); };
        requests().clear();
        keyboard_reset();
        window_state_reset();
        reported(640, 400);
    }
    void TearDown() override
    {
        window_requests = saved_;
        keyboard_reset();
        window_state_reset();
    }
    // What a reshape report leaves in the window state.
    static void reported(int width, int height)
    {
        window_state.window_width = width;
        window_state.window_height = height;
        window_state.resize_pending = 0;
    }
    static std::vector<std::string> asked()
    {
        std::vector<std::string> list = requests();
        requests().clear();
        return list;
    }
    using List = std::vector<std::string>;
    WindowRequests saved_{};
};

TEST_F(WindowFit, windowed_window_follows_the_frame_size)
{
    window_fit_frame(640, 400);
    EXPECT_EQ(asked(), List{});
    reported(800, 600);   // the user dragged the window
    window_fit_frame(640, 400);
    EXPECT_EQ(asked(), (List{"reshape 640x400", "redisplay"}));
    EXPECT_EQ(window_state.resize_pending, 1);

    window_state.follow_frame_size = 0;   // not following: only a new frame size resizes
    reported(800, 600);
    window_fit_frame(640, 400);
    EXPECT_EQ(asked(), List{});
    window_fit_frame(320, 200);
    EXPECT_EQ(asked(), (List{"reshape 320x200", "redisplay"}));
    EXPECT_EQ(window_state.shown_frame_width, 320);
}

TEST_F(WindowFit, full_screen_waits_for_an_outstanding_resize)
{
    window_state.resize_pending = 1;   // as at start-up, before the first report
    fullscreen_request = 1;
    window_fit_frame(640, 400);
    EXPECT_EQ(asked(), List{});
    EXPECT_EQ(fullscreen_request.load(), 1);
    EXPECT_EQ(fullscreen_mode.load(), 0);
    reported(640, 400);
    window_fit_frame(640, 400);
    EXPECT_EQ(asked(), List{"full screen"});
    EXPECT_EQ(fullscreen_mode.load(), 1);
    EXPECT_EQ(fullscreen_request.load(), -1);
}

TEST_F(WindowFit, steps_between_full_screen_modes_and_back_to_the_frame_size)
{
    fullscreen_request = 1;
    window_fit_frame(640, 400);
    EXPECT_EQ(asked(), List{"full screen"});
    reported(1280, 1024);
    window_fit_frame(640, 400);   // full screen: the window is not fitted to the frame
    EXPECT_EQ(asked(), List{});
    fullscreen_request = 2;
    window_fit_frame(640, 400);
    EXPECT_EQ(asked(), List{});   // already full screen
    EXPECT_EQ(fullscreen_mode.load(), 2);
    fullscreen_request = 0;
    window_fit_frame(640, 400);
    EXPECT_EQ(asked(), (List{"reshape 640x400", "redisplay"}));
    EXPECT_EQ(fullscreen_mode.load(), 0);
    EXPECT_EQ(fullscreen_request.load(), -1);
    EXPECT_EQ(window_state.resize_pending, 1);
}

}   // namespace
