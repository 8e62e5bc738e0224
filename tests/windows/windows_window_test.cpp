// The Windows program (STL2NFF_WINDOWS_PROGRAM, run with wine) against the
// Linux one in the same X server: the same typed names give the same NFF
// bytes and the same pictures at the first prompt and after the conversion;
// a name in a missing folder, a missing STL file or the STL file as the output
// brings its error's box, whose No ends the program with status 0; a close
// request or Ctrl+Break ends it with status 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "support/conversion.h"
#include "support/page_render.h"
#include "support/png.h"
#include "support/window_process.h"
#include "wine_command.h"

namespace {

using namespace test_support;

// Wine takes a few seconds to start a program in a fresh session.
constexpr int window_timeout_ms = 30000;

const char* windows_program()
{
    const char* path = std::getenv("STL2NFF_WINDOWS_PROGRAM");
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}

// A mesh whose corners spread over many magnitudes and signs, so that every
// way the converter writes a number is used.
std::string varied_mesh()
{
    std::vector<Triangle> triangles;
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int i = 0; i < 120; ++i) {
        Triangle t;
        t.normal = {0, 0, 1};
        for (auto& corner : t.corners)
            for (float& value : corner) {
                float mantissa = static_cast<float>(next() % 2000000) / 1000.0f - 1000.0f;
                value = std::ldexp(mantissa, static_cast<int>(next() % 40) - 25);
            }
        triangles.push_back(t);
    }
    return stl_bytes(triangles);
}

// What one program showed and wrote for one typed conversion.
struct WindowRun {
    Capture first_prompt;
    TextPage first_page;
    std::optional<CursorMark> first_cursor;
    Capture finished;
    std::string nff;
    std::optional<int> status;
};

class WindowsProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (windows_program() == nullptr)
            GTEST_SKIP() << "STL2NFF_WINDOWS_PROGRAM does not name the Windows program";
        if (!have_display())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(x_) << "cannot open the display";
    }

    // A program that did not end is killed with its wine process; Wine's
    // own processes of the prefix (and any window left) go with wineserver -k.
    void TearDown() override
    {
        program_.reset();
        if (windows_program() != nullptr) {
            EXPECT_EQ(std::system("wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1"), 0);
        }
    }

    // A folder with the program (Linux or Windows) beside CUBE.STL and
    // MESH.STL, the program started from the root folder, so that typed names
    // are looked up beside it; its window.
    Window start(ScratchFolder& folder, bool windows)
    {
        Triangle cube;
        cube.corners = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
        folder.write("CUBE.STL", stl_bytes({cube}));
        folder.write("MESH.STL", varied_mesh());
        std::vector<std::string> command;
        if (windows) {
            std::filesystem::copy_file(windows_program(), folder.file("stl2nff.exe"));
            command = {wine_command(), folder.file("stl2nff.exe")};
        } else {
            std::filesystem::copy_file(STL2NFF_BINARY, folder.file("stl2nff"));
            command = {folder.file("stl2nff")};
        }
        program_ = std::make_unique<ChildProcess>(command, "/", folder.file("stderr.txt"));
        return wait_for_window(x_.get(), "Untitled", window_timeout_ms);
    }

    // The first readable page that shows text, read twice alike, with the
    // capture it was read from.
    std::optional<TextPage> settled_page(Window window, const std::string& wanted, Capture* capture,
                                         std::optional<CursorMark>* cursor)
    {
        int64_t end = now_ms() + 10000;
        std::optional<TextPage> previous;
        do {
            Capture shown = capture_window(x_.get(), window);
            std::optional<CursorMark> found;
            std::optional<TextPage> page = read_page(shown, &found);
            if (page && page_has(*page, wanted)) {
                if (previous && previous->cells == page->cells) {
                    *capture = shown;
                    *cursor = found;
                    return page;
                }
                previous = page;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (now_ms() < end);
        return std::nullopt;
    }

    static bool page_has(const TextPage& page, const std::string& text)
    {
        for (int row = 0; row < page.rows; ++row)
            if (page.row_text(row).find(text) != std::string::npos)
                return true;
        return false;
    }

    void type_line(Window window, const std::string& text)
    {
        type_text(window, text);
        press_key(window, "Return");
    }

    // Types both names into a fresh copy of one program and ends it with a
    // key; what it showed and wrote.
    WindowRun convert_in_window(bool windows)
    {
        WindowRun run;
        ScratchFolder folder;
        Window window = start(folder, windows);
        EXPECT_NE(window, 0u) << "no window titled Untitled";
        if (window == 0)
            return run;
        std::optional<TextPage> page = settled_page(window, "ENTER STL", &run.first_prompt, &run.first_cursor);
        EXPECT_TRUE(page.has_value()) << "the first prompt never settled";
        if (page)
            run.first_page = *page;
        // Lower case on purpose: both programs find MESH.STL under this name.
        type_line(window, "mesh.stl");
        type_line(window, "MESH.NFF");
        std::optional<CursorMark> no_cursor;
        EXPECT_TRUE(settled_page(window, "Press any key to continue", &run.finished, &no_cursor).has_value())
            << "the conversion never finished";
        run.nff = folder.read("MESH.NFF");
        press_key(window, "space");
        run.status = program_->wait_exit(10000);
        return run;
    }

    XConnection x_;
    std::unique_ptr<ChildProcess> program_;
};

TEST_F(WindowsProgram, typed_conversion_writes_and_shows_what_the_linux_program_does)
{
    WindowRun linux_run = convert_in_window(false);
    WindowRun windows_run = convert_in_window(true);
    ASSERT_FALSE(linux_run.nff.empty()) << "the Linux program wrote no MESH.NFF";
    EXPECT_TRUE(windows_run.nff == linux_run.nff)
        << "MESH.NFF differs: " << windows_run.nff.size() << " bytes against " << linux_run.nff.size();

    // The first prompt: the same page, and the picture the page gives with
    // the cursor where the capture shows it (it blinks, so its phase differs).
    EXPECT_EQ(windows_run.first_page.cells, linux_run.first_page.cells);
    RenderOptions options;
    options.cursor = windows_run.first_cursor;
    EXPECT_EQ(pixel_differences(windows_run.first_prompt, render_page(linux_run.first_page, options)), 0);
    EXPECT_EQ(pixel_differences(windows_run.finished, linux_run.finished), 0);
    write_png(STL2NFF_BUILD_DIR "/windows-finished-conversion.png", windows_run.finished);

    EXPECT_EQ(linux_run.status, std::optional<int>(0));
    EXPECT_EQ(windows_run.status, std::optional<int>(0)) << "a key at the closing prompt did not end it with 0";
}

// Names the program refuses once both are typed: either name in a folder
// that does not exist (with either separator), an STL file that does not
// exist, and the STL file itself, in another letter case, as the output.
// Each brings its error's box, whose No ends the program with status 0 and
// leaves the folder as it was.
TEST_F(WindowsProgram, a_refused_name_gives_its_box_and_no_ends_with_zero)
{
    struct Case {
        const char* stl;
        const char* nff;
        const char* box;
    };
    const Case cases[] = {
        {"NOSUCH\\CUBE.STL", "CUBE.NFF", "Unhandled Error #76"},
        {"CUBE.STL", "NOSUCH/CUBE.NFF", "Unhandled Error #76"},
        {"NOSUCH.STL", "CUBE.NFF", "Unhandled Error #53"},
        {"CUBE.STL", "cube.stl", "Unhandled Error #55"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stl) + " > " + c.nff);
        ScratchFolder folder;
        Window window = start(folder, true);
        ASSERT_NE(window, 0u);
        const std::string cube = folder.read("CUBE.STL");
        type_line(window, c.stl);
        type_line(window, c.nff);
        Window box = wait_for_window(x_.get(), c.box, 10000);
        ASSERT_NE(box, 0u) << "no box titled " << c.box;
        press_key(box, "n");
        std::optional<int> status = program_->wait_exit(10000);
        ASSERT_TRUE(status.has_value()) << "No did not end the program";
        EXPECT_EQ(*status, 0);
        EXPECT_FALSE(folder.exists("CUBE.NFF")) << "the output was written although the input was refused";
        EXPECT_FALSE(folder.exists("NOSUCH.STL")) << "the missing STL file was created";
        EXPECT_EQ(folder.read("CUBE.STL"), cube) << "the STL file was changed";
    }
}

// A close request, and Ctrl+Break, which only the Windows layer's message
// hook passes on (FreeGLUT reports no Break key), both end it with 0.
TEST_F(WindowsProgram, closing_the_window_or_ctrl_break_ends_with_zero)
{
    for (bool close_request : {true, false}) {
        SCOPED_TRACE(close_request ? "close request" : "Ctrl+Break");
        ScratchFolder folder;
        Window window = start(folder, true);
        ASSERT_NE(window, 0u);
        type_text(window, "HALF");
        if (close_request)
            send_close_request(x_.get(), window);
        else
            press_key(window, "ctrl+Pause");
        std::optional<int> status = program_->wait_exit(10000);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_EQ(*status, 0);
    }
}

}   // namespace
