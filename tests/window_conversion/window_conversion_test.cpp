// The real program in its window under the X server, started from another
// folder than its own: names typed with xdotool are looked up beside the
// executable, the NFF file is written, the window shows the finished page,
// and a key ends the program; closing the window at either prompt ends it too.
// A FIFO as either name gives its box at once; trailing blanks are dropped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "support/conversion.h"
#include "support/finished_page.h"
#include "support/folder_program.h"
#include "support/page_render.h"
#include "support/png.h"
#include "support/window_process.h"

namespace {

using namespace test_support;

const std::string cube_nff = nff_header() + crlf_lines({"CUBE", "3", "0 0 0", "1 0 0", "0 1 0", "1", "3 1 2 3"});

class WindowConversion : public FolderProgramTest {
protected:
    bool wait_for_nff(int timeout_ms)
    {
        int64_t end = now_ms() + timeout_ms;
        while (now_ms() < end) {
            if (folder_.read("CUBE.NFF") == cube_nff)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

TEST_F(WindowConversion, typed_names_convert_show_the_finished_page_and_a_key_ends)
{
    Window window = start();
    ASSERT_NE(window, 0u) << "no window";
    type_line(window, "CUBE.STL");
    type_line(window, "CUBE.NFF");
    ASSERT_TRUE(wait_for_nff(10000)) << "the NFF file was not written beside the executable";

    // The closing prompt is drawn within a few frames.
    Capture expected = render_page(finished_page("CUBE.STL", "CUBE.NFF"));
    Capture shown;
    int64_t end = now_ms() + 3000;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = capture_window(x_.get(), window);
    } while (pixel_differences(shown, expected) != 0 && now_ms() < end);
    EXPECT_EQ(pixel_differences(shown, expected), 0) << "the window does not show the finished page";
    write_png(STL2NFF_BUILD_DIR "/finished-conversion.png", shown);

    EXPECT_FALSE(program_->wait_exit(200).has_value()) << "the program must wait for a key";
    press_key(window, "space");
    expect_exit(0, 5000, "a key at the closing prompt did not end the program");
}

TEST_F(WindowConversion, closing_while_a_name_is_asked_for_ends_with_code_zero)
{
    Window window = start();
    ASSERT_NE(window, 0u);
    type_text(window, "HALF");
    send_close_request(x_.get(), window);
    expect_exit(0, 5000);
}

TEST_F(WindowConversion, closing_at_the_closing_prompt_ends_with_code_zero)
{
    Window window = start();
    ASSERT_NE(window, 0u);
    type_line(window, "CUBE.STL");
    type_line(window, "CUBE.NFF");
    ASSERT_TRUE(wait_for_nff(10000));
    send_close_request(x_.get(), window);
    expect_exit(0, 5000);
}

// Answers the program's error box with No, which ends the program.
void refuse_box(Display* display, const ChildProcess& program, const std::string& caption)
{
    Window box = wait_for_window(display, caption, 5000, program.pid());
    ASSERT_NE(box, 0u) << "no box titled " << caption;
    press_key(box, "n");
}

TEST_F(WindowConversion, a_fifo_as_either_name_gives_its_box_and_never_hangs)
{
    for (bool stl_is_fifo : {true, false}) {
        SCOPED_TRACE(stl_is_fifo ? "STL name" : "NFF name");
        std::filesystem::remove(folder_.file("P"));
        ASSERT_EQ(mkfifo(folder_.file("P").c_str(), 0666), 0);
        Window window = start();
        ASSERT_NE(window, 0u);
        type_line(window, stl_is_fifo ? "P" : "CUBE.STL");
        type_line(window, stl_is_fifo ? "CUBE.NFF" : "P");
        refuse_box(x_.get(), *program_, "Unhandled Error #70");
        expect_exit(0, 5000, "the program did not end after No");
        EXPECT_TRUE(std::filesystem::is_fifo(folder_.file("P")));
    }
}

// Ctrl+Enter and Ctrl+Tab go through the key table's Ctrl column, as on
// Windows: a line feed and an extended key, both of which the line editor
// ignores, so the name typed around them is "abc".
TEST_F(WindowConversion, ctrl_enter_and_ctrl_tab_leave_the_name_as_typed_around_them)
{
    folder_.write("abc", folder_.read("CUBE.STL"));
    const std::string nameless_nff =
        nff_header() + crlf_lines({"", "3", "0 0 0", "1 0 0", "0 1 0", "1", "3 1 2 3"});   // "abc" less 4 characters
    for (const char* key : {"ctrl+Return", "ctrl+KP_Enter", "ctrl+Tab"}) {
        SCOPED_TRACE(key);
        std::filesystem::remove(folder_.file("OUT.NFF"));
        Window window = start();
        ASSERT_NE(window, 0u);
        type_text(window, "ab");
        press_key(window, key);
        type_line(window, "c");
        type_line(window, "OUT.NFF");
        EXPECT_TRUE(folder_.wait_for("OUT.NFF", nameless_nff)) << "abc was not converted";
        press_key(window, "space");
        expect_exit(0, 5000, "the program did not end at the closing key (was a box shown?)");
    }
}

TEST_F(WindowConversion, a_trailing_blank_opens_the_name_without_it)
{
    Window window = start();
    ASSERT_NE(window, 0u);
    type_line(window, "CUBE.STL ");
    type_line(window, "CUBE.NFF ");
    ASSERT_TRUE(wait_for_nff(10000)) << "CUBE.STL was not converted into CUBE.NFF";
    EXPECT_FALSE(folder_.exists("CUBE.STL ")) << "a file with the blank was made";
    EXPECT_FALSE(folder_.exists("CUBE.NFF "));
    press_key(window, "space");
    expect_exit(0, 5000);
}

TEST_F(WindowConversion, a_name_of_blanks_is_file_not_found)
{
    Window window = start();
    ASSERT_NE(window, 0u);
    type_line(window, "   ");
    type_line(window, "CUBE.NFF");
    refuse_box(x_.get(), *program_, "Unhandled Error #53");
    expect_exit(0, 5000, "the program did not end after No");
    EXPECT_FALSE(folder_.exists("   ")) << "a file named with blanks was made";
}

}   // namespace
