// The real program's ending when something holds it or takes its window
// away: a close request or Ctrl+Break while the program thread is held in a
// file call, the window destroyed by another client, the program's X client
// killed, and the X server ended under it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "support/folder_program.h"
#include "support/window_process.h"

namespace {

using namespace test_support;

using WindowExit = FolderProgramTest;

TEST_F(WindowExit, ACloseRequestOrCtrlBreakWhileAFileCallIsHeldEndsWithCodeZeroWithinTwoSeconds)
{
    for (const char* ending : {"close request", "ctrl+Pause"}) {
        SCOPED_TRACE(ending);
        std::string hold = folder_.file("hold");
        std::filesystem::remove(hold);
        ASSERT_EQ(mkfifo(hold.c_str(), 0666), 0);
        Window window = start(hold);
        ASSERT_NE(window, 0u) << "no window";
        type_line(window, "CUBE.STL");
        type_line(window, "CUBE.NFF");   // the open of line 86 holds: this name waits in the key ring
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_FALSE(program_->wait_exit(0).has_value());
        EXPECT_FALSE(folder_.exists("CUBE.NFF")) << "the hook did not hold the STL file's open";

        if (std::string(ending) == "close request")
            send_close_request(x_.get(), window);
        else
            press_key(window, ending);
        expect_exit(0, 2000, std::string("the process did not end within 2 s of the ") + ending);
        EXPECT_EQ(standard_error(), "");
    }
}

TEST_F(WindowExit, AWindowDestroyedFromOutsideEndsWithCodeZero)
{
    for (bool converted : {false, true}) {
        SCOPED_TRACE(converted ? "at the closing prompt" : "at the first prompt");
        Window window = start();
        ASSERT_NE(window, 0u) << "no window";
        if (converted) {
            type_line(window, "CUBE.STL");
            type_line(window, "CUBE.NFF");
            int64_t end = now_ms() + 10000;
            while (folder_.read("CUBE.NFF").find("3 1 2 3") == std::string::npos && now_ms() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        xdotool("windowclose " + std::to_string(window));   // destroys it, asking nothing
        expect_exit(0, 2000, "the process outlived its window");
        EXPECT_EQ(standard_error(), "");
    }
}

TEST_F(WindowExit, AKilledXClientEndsWithStatusOneAndSaysSo)
{
    Window window = start();
    ASSERT_NE(window, 0u) << "no window";
    type_text(window, "CUBE");
    ASSERT_EQ(std::system(("xkill -id " + std::to_string(window) + " >/dev/null 2>&1").c_str()), 0);
    expect_exit(1, 2000, "the process outlived its X connection");
    EXPECT_NE(standard_error().find("stl2nff: the connection to the X display was lost"), std::string::npos)
        << standard_error();
}

// The display number an X server started with -displayfd writes, or -1.
int read_display_number(int descriptor, int timeout_ms)
{
    std::string text;
    int64_t end = now_ms() + timeout_ms;
    while (text.find('\n') == std::string::npos && now_ms() < end) {
        pollfd ready{descriptor, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[16];
        ssize_t n = read(descriptor, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text.find('\n') == std::string::npos ? -1 : std::atoi(text.c_str());
}

TEST_F(WindowExit, TheXServerEndingEndsWithStatusOneAndSaysSo)
{
    // A server of the test's own, on a display number it picks itself.
    int numbers[2];
    ASSERT_EQ(pipe(numbers), 0);
    ChildProcess server(
        {"/usr/bin/Xvfb", "-displayfd", std::to_string(numbers[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    close(numbers[1]);
    int number = read_display_number(numbers[0], 10000);
    close(numbers[0]);
    ASSERT_GE(number, 0) << "the test's own X server did not start";
    std::string display = ":" + std::to_string(number);

    std::string previous = std::getenv("DISPLAY");
    setenv("DISPLAY", display.c_str(), 1);
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{folder_.file("stl2nff")}, "/",
                                              folder_.file("stderr.txt"));
    setenv("DISPLAY", previous.c_str(), 1);
    {
        Display* own = XOpenDisplay(display.c_str());
        ASSERT_NE(own, nullptr);
        Window window = wait_for_window(own, "Untitled", 10000, program_->pid());
        XCloseDisplay(own);   // before the server goes, or this process would lose it too
        ASSERT_NE(window, 0u) << "no window on the test's own server";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(server.pid(), SIGTERM);   // the server ends, closing every connection and cleaning up its socket
    expect_exit(1, 2000, "the process outlived its X server");
    server.wait_exit(5000);
    EXPECT_NE(standard_error().find("stl2nff: the connection to the X display was lost"), std::string::npos)
        << standard_error();
}

}   // namespace
