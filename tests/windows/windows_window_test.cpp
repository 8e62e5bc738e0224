// The Windows program (STL2NFF_WINDOWS_PROGRAM, run with wine) against the
// Linux one in the same X server: the same typed names give the same NFF
// bytes and the same pictures at the first prompt and after the conversion;
// a name in a missing folder, a missing STL file or the STL file as the output
// brings its error's box, whose No ends the program with status 0; a close
// request or Ctrl+Break ends it with status 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "support/box_cases.h"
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

// The tests' helper program (wine_helper.exe), which shows reference boxes,
// deletes and holds files as another Windows program would.
const char* helper_program()
{
    const char* path = std::getenv("STL2NFF_WINDOWS_HELPER");
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}

// MessageBoxW's flags for the error boxes (Yes and No, system-modal) and for
// the answers to --help and --version (OK, information).
constexpr int yes_no_box = 4100;
constexpr int information_box = 64;

// A folder's full Windows name under Wine, through the drive Z: of the root.
std::string windows_name(const std::string& path)
{
    std::string name = "Z:" + path;
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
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

    // Runs the helper with the arguments; what it printed.
    std::string helper_output(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command = {wine_command(), helper_program()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ChildProcess helper(command, "/", "/dev/null", true);
        std::string output = helper.read_output();
        EXPECT_TRUE(helper.wait_exit(30000).has_value()) << "the helper did not end";
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
            output.pop_back();
        return output;
    }

    // The picture of a box with this caption, text and flags as Windows draws
    // it, shown by the helper and answered.
    Capture helper_box(const std::string& caption, const std::string& text, int flags)
    {
        std::string escaped;
        for (char c : text)
            escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        ChildProcess helper({wine_command(), helper_program(), "box", std::to_string(flags), caption, escaped}, "/",
                            "/dev/null", true);
        Window box = wait_for_window(x_.get(), caption, window_timeout_ms);
        if (box == 0) {
            ADD_FAILURE() << "the helper's box " << caption << " did not appear";
            return {};
        }
        Capture shown = settled_capture(x_.get(), box, 5000);
        answer(box, flags == yes_no_box ? "n" : "Return");
        helper.read_output();   // the button pressed
        EXPECT_TRUE(helper.wait_exit(10000).has_value()) << "the helper's box did not close";
        return shown;
    }

    // Another program holding a file of the folder open, shared with no one,
    // for the length of a test; started once it holds the file.
    std::unique_ptr<ChildProcess> hold_file(ScratchFolder& folder, const std::string& name)
    {
        auto holder = std::make_unique<ChildProcess>(
            std::vector<std::string>{wine_command(), helper_program(), "hold", windows_name(folder.file(name)),
                                     windows_name(folder.file("HELD.MARK")), "60000"},
            "/");
        int64_t end = now_ms() + window_timeout_ms;
        while (!folder.exists("HELD.MARK") && now_ms() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(folder.exists("HELD.MARK")) << "the helper does not hold " << name;
        return holder;
    }

    // Answers a box with a key and waits until it has gone, so that a box of
    // the same caption after it is not taken for it.
    void answer(Window box, const std::string& key)
    {
        const std::string caption = window_title(x_.get(), box);
        press_key(box, key);
        int64_t end = now_ms() + 5000;
        while (now_ms() < end) {
            std::vector<Window> shown = windows_titled(x_.get(), caption);
            if (std::find(shown.begin(), shown.end(), box) == shown.end())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the box " << caption << " did not close after " << key;
    }

    // The program's box with the caption, which must show what the reference
    // shows; it is then answered with the key.
    void expect_box(const std::string& caption, const Capture& reference, const std::string& key)
    {
        // Wine under a loaded machine can take many seconds to show a box.
        Window box = wait_for_window(x_.get(), caption, 30000);
        ASSERT_NE(box, 0u) << "no box titled " << caption;
        EXPECT_EQ(differences_once_drawn(x_.get(), box, reference, 5000), 0)
            << caption << " does not show the expected text";
        answer(box, key);
    }

    static std::vector<std::string> names(const ScratchFolder& folder)
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename() != "stderr.txt")
                found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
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

// Every box of the table the Linux program is tested with, as the Windows
// program shows it: its caption, its text and buttons (the picture of the
// same box drawn by the helper), the answer followed, and the folder left as
// it was.
TEST_F(WindowsProgram, each_box_of_the_table_shows_its_text_and_its_answer_is_followed)
{
    if (helper_program() == nullptr)
        GTEST_SKIP() << "STL2NFF_WINDOWS_HELPER does not name the helper program";
    std::map<std::string, Capture> references;
    for (const BoxCase& c : box_cases)
        for (const ExpectedBox& box : c.boxes)
            if ((c.systems & on_windows) && !references.count(std::string(box.caption) + box.text))
                references[std::string(box.caption) + box.text] = helper_box(box.caption, box.text, yes_no_box);
    for (const BoxCase& c : box_cases) {
        if (!(c.systems & on_windows))
            continue;
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        std::unique_ptr<ChildProcess> holder;
        if (c.setup == BoxSetup::folder)
            std::filesystem::create_directory(folder.file("SUB"));
        if (c.setup == BoxSetup::held_output)
            holder = hold_file(folder, "HELD.NFF");
        Window window = start(folder, true);
        ASSERT_NE(window, 0u);
        const std::string cube = folder.read("CUBE.STL");
        const std::vector<std::string> before = names(folder);
        const std::string windows_folder = windows_name(folder.path());
        type_line(window, box_case_name(c.stl, windows_folder));
        type_line(window, box_case_name(c.nff, windows_folder));
        for (const ExpectedBox& box : c.boxes)
            expect_box(box.caption, references[std::string(box.caption) + box.text], box.yes ? "y" : "n");
        if (c.nff_written != nullptr) {
            std::string stl = c.stl;
            EXPECT_TRUE(folder.wait_for(c.nff_written, empty_nff(stl.substr(0, stl.size() - 4))));
            press_key(window, "space");
            std::filesystem::remove(folder.file(c.nff_written));
        }
        std::optional<int> status = program_->wait_exit(10000);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(names(folder), before) << "a file was left behind";
        EXPECT_EQ(folder.read("CUBE.STL"), cube) << "the STL file was changed";
    }
}

// The NFF file stays where its name says while the program has it open:
// another program's deletion fails with a sharing violation (32), and the
// conversion then finishes into it.
TEST_F(WindowsProgram, an_open_output_file_cannot_be_deleted_by_another_program)
{
    if (helper_program() == nullptr)
        GTEST_SKIP() << "STL2NFF_WINDOWS_HELPER does not name the helper program";
    ScratchFolder folder;
    Window window = start(folder, true);
    ASSERT_NE(window, 0u);
    type_line(window, "NOSUCH\\CUBE.STL");
    type_line(window, "OUT.NFF");
    Window box = wait_for_window(x_.get(), "Unhandled Error #76", 10000);
    ASSERT_NE(box, 0u);
    answer(box, "y");   // line 87 opens OUT.NFF; line 96 then reads the unopened STL file
    box = wait_for_window(x_.get(), "Unhandled Error #52", 10000);
    ASSERT_NE(box, 0u);
    ASSERT_TRUE(folder.exists("OUT.NFF"));
    EXPECT_EQ(helper_output({"delete", windows_name(folder.file("OUT.NFF"))}), "32");
    answer(box, "y");
    box = wait_for_window(x_.get(), "Unhandled Error #52", 10000);
    ASSERT_NE(box, 0u);
    answer(box, "y");
    EXPECT_TRUE(folder.wait_for("OUT.NFF", empty_nff("NOSUCH\\CUBE"))) << "the NFF file was lost";
    press_key(window, "space");
    EXPECT_EQ(program_->wait_exit(10000), std::optional<int>(0));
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

namespace {

// What the program showed on the prompt's row (the last row starting "? ").
std::string prompt_row(const TextPage& page)
{
    std::string typed;
    for (int row = 0; row < page.rows; ++row)
        if (page.row_text(row).rfind("? ", 0) == 0)
            typed = page.row_text(row);
    return typed;
}

// Ctrl+Enter and Ctrl+Tab queue their Ctrl column (a line feed, an extended
// key), which the line editor ignores: the name typed around them is "abc".
TEST_F(WindowsProgram, ctrl_enter_and_ctrl_tab_leave_the_name_as_typed_around_them)
{
    const std::string nameless_nff = nff_header() + crlf_lines({"", "3", "0 0 0", "1 0 0", "0 1 0", "1", "3 1 2 3"});
    for (const char* key : {"ctrl+Return", "ctrl+Tab"}) {
        SCOPED_TRACE(key);
        ScratchFolder folder;
        Window window = start(folder, true);
        ASSERT_NE(window, 0u);
        folder.write("abc", folder.read("CUBE.STL"));
        type_text(window, "ab");
        press_key(window, key);
        type_line(window, "c");
        type_line(window, "OUT.NFF");
        EXPECT_TRUE(folder.wait_for("OUT.NFF", nameless_nff)) << "abc was not converted";
        press_key(window, "space");
        EXPECT_EQ(program_->wait_exit(10000), std::optional<int>(0)) << "a box was shown, or the key did not end it";
    }
}

// Pause comes through the Windows layer's message hook and holds the
// program; the next key resumes it and goes no further. A lock key toggled
// while it is held is such a key too: the housekeeping thread brings the
// runtime's Caps Lock in step with Windows', a key press that resumes the
// program, and the letters after it come in capitals.
TEST_F(WindowsProgram, pause_holds_the_program_until_the_next_key_or_a_lock_key_toggled)
{
    struct Case {
        const char* name;
        const char* resume;   // the key pressed while paused
        const char* typed;    // typed after it
        const char* shown;    // the prompt's row then
    };
    const Case cases[] = {
        {"a letter resumes and is swallowed", "x", "yz", "? yz"},
        {"Caps Lock resumes", "Caps_Lock", "yz", "? YZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        Window window = start(folder, true);
        ASSERT_NE(window, 0u);
        Capture capture;
        std::optional<CursorMark> cursor;
        ASSERT_TRUE(settled_page(window, "ENTER STL", &capture, &cursor).has_value());
        press_key(window, "Pause");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        press_key(window, c.resume);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        type_text(window, c.typed);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::optional<TextPage> page = settled_page(window, "ENTER STL", &capture, &cursor);
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(prompt_row(*page), c.shown);
        if (std::string(c.resume) == "Caps_Lock")
            press_key(window, "Caps_Lock");   // Caps Lock off again for the tests after this one
        send_close_request(x_.get(), window);
        EXPECT_EQ(program_->wait_exit(10000), std::optional<int>(0));
    }
}

// A close request at the closing prompt and while an error box is open ends
// the program with 0.
TEST_F(WindowsProgram, closing_at_the_closing_prompt_or_while_a_box_is_open_ends_with_zero)
{
    for (bool box_open : {false, true}) {
        SCOPED_TRACE(box_open ? "a box open" : "the closing prompt");
        ScratchFolder folder;
        Window window = start(folder, true);
        ASSERT_NE(window, 0u);
        type_line(window, box_open ? "NOSUCH.STL" : "CUBE.STL");
        type_line(window, "OUT.NFF");
        if (box_open) {
            ASSERT_NE(wait_for_window(x_.get(), "Unhandled Error #53", 10000), 0u);
        } else {
            Capture capture;
            std::optional<CursorMark> cursor;
            ASSERT_TRUE(settled_page(window, "Press any key to continue", &capture, &cursor).has_value());
        }
        send_close_request(x_.get(), window);
        EXPECT_EQ(program_->wait_exit(10000), std::optional<int>(0));
    }
}

// --help and --version answer where the user can read them: on the handle a
// redirection gives (here a pipe), with the Windows text, or in a message box
// when the program was given no standard handles at all.
TEST_F(WindowsProgram, help_and_version_answer_on_a_redirection_or_in_a_box)
{
    ChildProcess help({wine_command(), windows_program(), "--help"}, "/", "/dev/null", true);
    std::string usage = help.read_output();
    EXPECT_EQ(help.wait_exit(window_timeout_ms), std::optional<int>(0));
    EXPECT_EQ(usage.rfind("Usage: stl2nff [--help | --version]\r\n", 0), 0u) << usage;
    EXPECT_NE(usage.find("Windows desktop session"), std::string::npos) << usage;
    EXPECT_NE(usage.find("the folder that holds this executable"), std::string::npos) << usage;
    EXPECT_EQ(usage.find("X display"), std::string::npos) << usage;

    if (helper_program() == nullptr)
        GTEST_SKIP() << "STL2NFF_WINDOWS_HELPER does not name the helper program";
    Capture reference = helper_box("stl2nff", "stl2nff " + std::string(STL2NFF_VERSION) + "\n", information_box);
    std::string command = "exec '" + wine_command() + "' '" + windows_program() + "' --version >&- 2>&-";
    ChildProcess version({"/bin/sh", "-c", command}, "/");
    Window box = wait_for_window(x_.get(), "stl2nff", window_timeout_ms);
    ASSERT_NE(box, 0u) << "no box titled stl2nff";
    Capture shown = settled_capture(x_.get(), box, 5000);
    EXPECT_EQ(pixel_differences(shown, reference), 0) << "the box does not show the version";
    answer(box, "Return");
    EXPECT_EQ(version.wait_exit(10000), std::optional<int>(0));
}

}   // namespace
