// The real program's ending when something holds it or takes its window
// away: a close request or Ctrl+Break while the program thread is held in a
// file call, the window destroyed by another client, the program's X client
// killed, the X server ended under it; and a -display argument naming
// another server than DISPLAY.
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

class WindowExit : public FolderProgramTest {
protected:
    // Ends the program by a close request or a key ("ctrl+Pause"): it must end
    // within 2 s with code 0, saying nothing.
    void end_by(Window window, const std::string& ending)
    {
        if (ending == "close request")
            send_close_request(x_.get(), window);
        else
            press_key(window, ending);
        expect_exit(0, 2000, "the process did not end within 2 s of the " + ending);
        EXPECT_EQ(standard_error(), "");
    }
};

TEST_F(WindowExit, a_close_request_or_ctrl_break_while_a_file_call_is_held_ends_with_code_zero_within_two_seconds)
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

        end_by(window, ending);
    }
}

TEST_F(WindowExit, a_window_destroyed_from_outside_ends_with_code_zero)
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

TEST_F(WindowExit, a_killed_x_client_ends_with_status_one_and_says_so)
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

// An X server of the test's own, on a display number it picks itself.
struct OwnServer {
    std::unique_ptr<ChildProcess> process;
    std::string display;   // ":N"; empty when the server did not start
};

OwnServer start_own_server()
{
    OwnServer server;
    int numbers[2];
    if (pipe(numbers) != 0)
        return server;
    server.process = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/Xvfb", "-displayfd", std::to_string(numbers[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    close(numbers[1]);
    int number = read_display_number(numbers[0], 10000);
    close(numbers[0]);
    if (number >= 0)
        server.display = ":" + std::to_string(number);
    return server;
}

// Starts the program with DISPLAY set to display and the arguments.
std::unique_ptr<ChildProcess> start_with_display(const std::string& program, const std::string& display,
                                                 std::vector<std::string> arguments, const std::string& stderr_path)
{
    arguments.insert(arguments.begin(), program);
    std::string previous = std::getenv("DISPLAY");
    setenv("DISPLAY", display.c_str(), 1);
    auto started = std::make_unique<ChildProcess>(arguments, "/", stderr_path);
    setenv("DISPLAY", previous.c_str(), 1);
    return started;
}

TEST_F(WindowExit, the_x_server_ending_ends_with_status_one_and_says_so)
{
    OwnServer server = start_own_server();
    ASSERT_FALSE(server.display.empty()) << "the test's own X server did not start";
    program_ = start_with_display(folder_.file("stl2nff"), server.display, {}, folder_.file("stderr.txt"));
    {
        Display* own = XOpenDisplay(server.display.c_str());
        ASSERT_NE(own, nullptr);
        Window window = wait_for_window(own, "Untitled", 10000, program_->pid());
        XCloseDisplay(own);   // before the server goes, or this process would lose it too
        ASSERT_NE(window, 0u) << "no window on the test's own server";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(server.process->pid(), SIGTERM);   // the server ends, closing every connection and cleaning up its socket
    expect_exit(1, 2000, "the process outlived its X server");
    server.process->wait_exit(5000);
    EXPECT_NE(standard_error().find("stl2nff: the connection to the X display was lost"), std::string::npos)
        << standard_error();
}

// With "-display NAME" the window and every other connection of the program
// are on that server, whatever other server DISPLAY names: the program stays
// up there, its key hook sees Ctrl+Pause, and a close request ends it as usual.
TEST_F(WindowExit, with_display_argument_the_program_runs_on_that_server_whatever_display_says)
{
    OwnServer other = start_own_server();
    ASSERT_FALSE(other.display.empty()) << "the test's own X server did not start";
    Display* other_connection = XOpenDisplay(other.display.c_str());   // keeps it from resetting meanwhile
    ASSERT_NE(other_connection, nullptr);
    for (const char* ending : {"close request", "ctrl+Pause"}) {
        SCOPED_TRACE(ending);
        program_ = start_with_display(folder_.file("stl2nff"), other.display, {"-display", std::getenv("DISPLAY")},
                                      folder_.file("stderr.txt"));
        Window window = wait_for_window(x_.get(), "Untitled", 10000, program_->pid());
        ASSERT_NE(window, 0u) << "no window on the -display server: " << standard_error();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        ASSERT_FALSE(program_->wait_exit(0).has_value()) << "the program ended by itself: " << standard_error();
        EXPECT_TRUE(windows_titled(other_connection, "Untitled").empty()) << "a window on DISPLAY's server";

        end_by(window, ending);
    }
    XCloseDisplay(other_connection);
}

}   // namespace
