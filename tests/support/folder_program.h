// Test support for whole-program tests under the X server: a copy of the
// program beside a one-triangle CUBE.STL in a scratch folder, started from
// the root folder so that typed names are looked up beside the executable,
// with its standard error kept in the folder. Header-only; include as
// "support/folder_program.h".
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/conversion.h"
#include "support/window_process.h"

namespace test_support {

class FolderProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_display())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(x_) << "cannot open the display";
        Triangle t;
        t.corners = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
        folder_.write("CUBE.STL", stl_bytes({t}));
        std::filesystem::copy_file(STL2NFF_BINARY, folder_.file("stl2nff"));
    }

    // Starts the copy and waits for its window. hold: the FIFO every open
    // waits on (STL2NFF_TEST_HOLD, which the program in the build folder reads
    // at start-up), or empty.
    Window start(const std::string& hold = {})
    {
        if (!hold.empty())
            setenv("STL2NFF_TEST_HOLD", hold.c_str(), 1);
        program_ = std::make_unique<ChildProcess>(std::vector<std::string>{folder_.file("stl2nff")}, "/",
                                                  folder_.file("stderr.txt"));
        unsetenv("STL2NFF_TEST_HOLD");
        return wait_for_window(x_.get(), "Untitled", 10000, program_->pid());
    }

    void type_line(Window window, const std::string& text)
    {
        type_text(window, text);
        press_key(window, "Return");
    }

    // Fails unless the program ends within timeout_ms with the code.
    void expect_exit(int code, int timeout_ms, const std::string& otherwise = "the program did not end")
    {
        std::optional<int> ended = program_->wait_exit(timeout_ms);
        ASSERT_TRUE(ended.has_value()) << otherwise;
        EXPECT_EQ(*ended, code);
    }

    std::string standard_error() const { return folder_.read("stderr.txt"); }

    XConnection x_;
    ScratchFolder folder_;
    std::unique_ptr<ChildProcess> program_;
};

}   // namespace test_support
