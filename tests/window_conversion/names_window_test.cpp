// Names typed into the real window that used to lose data: the STL file's
// name at both prompts (in any spelling or through a link) is refused and the
// file kept, a mistyped STL name is File not found and leaves nothing behind,
// and accented names (typed as Windows-1252 bytes) find and make files with
// UTF-8 names while the page shows the typed bytes' glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "platform/alert_box.h"
#include "platform/x_alert_box.h"
#include "support/box_cases.h"
#include "support/conversion.h"
#include "support/finished_page.h"
#include "support/folder_program.h"
#include "support/page_render.h"
#include "support/window_process.h"

namespace {

using namespace test_support;

// The reference boxes below run on threads of this process: Xlib must know
// before any other call.
const Status x_threads = XInitThreads();

const std::string cube_stl = one_triangle_stl();

// The NFF file of the one-triangle mesh with this object name.
std::string cube_nff_named(const std::string& object)
{
    return nff_header() + crlf_lines({object, "3", "0 0 0", "1 0 0", "0 1 0", "1", "3 1 2 3"});
}

// A piece of typing: text for xdotool's type, or a key by its keysym name.
struct Typed {
    bool is_key;
    std::string what;
};
Typed text_piece(const std::string& text)
{
    return {false, text};
}
Typed key_piece(const std::string& key)
{
    return {true, key};
}

class WindowNames : public FolderProgramTest {
protected:
    void SetUp() override
    {
        FolderProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(x_threads, 0);
        alert_box_set_answerer(nullptr);
        alert_box_set_host(x_alert_box);   // the reference boxes are drawn as the program draws its own
    }

    void type_pieces(Window window, const std::vector<Typed>& pieces)
    {
        for (const Typed& piece : pieces) {
            if (piece.is_key)
                press_key(window, piece.what);
            else
                type_text(window, piece.what);
        }
        press_key(window, "Return");
    }

    // The folder's names but the program's standard error.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
            if (entry.path().filename() != "stderr.txt")
                found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // What a Yes/No box with this text shows: the same box drawn in this
    // process, before the program starts, then answered.
    Capture reference_box(const std::string& text)
    {
        const std::string caption = "Reference box";
        auto answered = std::async(std::launch::async, [text, caption] {
            return alert_box(text.c_str(), caption.c_str(), alert_yes_no | alert_system_modal);
        });
        Window box = wait_for_window(x_.get(), caption, 5000);
        if (box == 0) {
            ADD_FAILURE() << "the reference box did not appear";
            return {};
        }
        Capture shown = settled_capture(x_.get(), box);
        press_key(box, "n");
        EXPECT_EQ(answered.wait_for(std::chrono::seconds(3)), std::future_status::ready);
        return shown;
    }

    // The program's box with the caption, which must show what the reference
    // shows; it is then answered with the key.
    void expect_box(const std::string& caption, const Capture& reference, const std::string& answer)
    {
        Window box = wait_for_window(x_.get(), caption, 5000, program_->pid());
        ASSERT_NE(box, 0u) << "no box titled " << caption;
        EXPECT_EQ(differences_once_drawn(x_.get(), box, reference), 0) << caption << " does not show the expected text";
        press_key(box, answer);
    }
};

TEST_F(WindowNames, the_stl_file_as_the_nff_name_is_refused_and_kept_byte_for_byte)
{
    folder_.write("SAME.STL", cube_stl);
    std::filesystem::create_symlink("SAME.STL", folder_.file("LINK.STL"));
    const Capture refused = reference_box("Line:87\nFile already open\nContinue?");
    const Capture no_file = reference_box("Line:99\nBad file name or number\nContinue?");
    const std::vector<std::string> before = names();
    for (const char* nff : {"SAME.STL", "same.stl", "LINK.STL"}) {
        for (bool yes : {false, true}) {
            SCOPED_TRACE(std::string(nff) + (yes ? ", Yes" : ", No"));
            Window window = start();
            ASSERT_NE(window, 0u) << "no window";
            type_line(window, "SAME.STL");
            type_line(window, nff);
            expect_box("Unhandled Error #55", refused, yes ? "y" : "n");
            if (yes)   // the first write finds no NFF file open; No there ends the program
                expect_box("Unhandled Error #52", no_file, "n");
            expect_exit(0, 5000, "the program did not end after No");
            EXPECT_EQ(folder_.read("SAME.STL"), cube_stl) << "the STL file was changed";
            EXPECT_EQ(names(), before);
        }
    }
}

TEST_F(WindowNames, a_mistyped_stl_name_is_file_not_found_and_creates_nothing)
{
    const Capture not_found = reference_box("Line:86\nFile not found\nContinue?");
    const std::vector<std::string> before = names();
    Window window = start();
    ASSERT_NE(window, 0u) << "no window";
    type_line(window, "nosuch.stl");
    type_line(window, "OUT.NFF");
    expect_box("Unhandled Error #53", not_found, "n");
    expect_exit(0, 5000, "the program did not end after No");
    EXPECT_EQ(names(), before) << "a file was left behind";
}

// The table of boxes that the Windows program is tested with too: each box's
// caption and text, the answer, and how the program ends.
TEST_F(WindowNames, each_box_of_the_table_shows_its_text_and_its_answer_is_followed)
{
    const std::string cube = folder_.read("CUBE.STL");
    std::map<std::string, Capture> references;
    for (const BoxCase& c : box_cases)
        for (const ExpectedBox& box : c.boxes)
            if ((c.systems & on_linux) && !references.count(box.text))
                references[box.text] = reference_box(box.text);
    for (const BoxCase& c : box_cases) {
        if (!(c.systems & on_linux))
            continue;
        SCOPED_TRACE(c.name);
        if (c.setup == BoxSetup::folder)
            std::filesystem::create_directory(folder_.file("SUB"));
        const std::vector<std::string> before = names();
        Window window = start();
        ASSERT_NE(window, 0u) << "no window";
        type_line(window, c.stl);
        type_line(window, c.nff);
        for (const ExpectedBox& box : c.boxes)
            expect_box(box.caption, references[box.text], box.yes ? "y" : "n");
        if (c.nff_written != nullptr) {
            std::string stl = c.stl;
            EXPECT_TRUE(folder_.wait_for(c.nff_written, empty_nff(stl.substr(0, stl.size() - 4))));
            press_key(window, "space");
            std::filesystem::remove(folder_.file(c.nff_written));
        }
        expect_exit(0, 5000, "the program did not end");
        EXPECT_EQ(names(), before) << "a file was left behind";
        EXPECT_EQ(folder_.read("CUBE.STL"), cube) << "the STL file was changed";
        std::filesystem::remove(folder_.file("SUB"));
    }
}

TEST_F(WindowNames, closing_the_window_while_a_box_is_open_ends_with_zero)
{
    Window window = start();
    ASSERT_NE(window, 0u) << "no window";
    type_line(window, "NOSUCH.STL");
    type_line(window, "OUT.NFF");
    ASSERT_NE(wait_for_window(x_.get(), "Unhandled Error #53", 5000, program_->pid()), 0u);
    send_close_request(x_.get(), window);
    expect_exit(0, 5000, "the close request did not end the program while its box was open");
}

TEST_F(WindowNames, accented_names_find_and_make_utf8_files_and_show_the_typed_bytes)
{
    // On disk the names are UTF-8; typed, é is byte 0xE9, É 0xC9 and € 0x80.
    struct Case {
        std::vector<Typed> stl;
        std::vector<Typed> nff;
        std::string stl_bytes;
        std::string nff_bytes;
        std::string nff_on_disk;
    };
    const Case cases[] = {
        {{text_piece("café.STL")}, {text_piece("café.NFF")}, "caf\xE9.STL", "caf\xE9.NFF", "caf\xC3\xA9.NFF"},
        {{text_piece("CAF"), key_piece("shift+Eacute"), text_piece(".STL")},
         {key_piece("EuroSign"), text_piece("5.NFF")},
         "CAF\xC9.STL",
         "\x80"
         "5.NFF",
         "\xE2\x82\xAC"
         "5.NFF"},
    };
    folder_.write("caf\xC3\xA9.STL", cube_stl);
    const std::vector<std::string> before = names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stl_bytes + " > " + c.nff_bytes);
        Window window = start();
        ASSERT_NE(window, 0u) << "no window";
        type_pieces(window, c.stl);
        type_pieces(window, c.nff);
        std::string object = c.stl_bytes.substr(0, c.stl_bytes.size() - 4);
        EXPECT_TRUE(folder_.wait_for(c.nff_on_disk, cube_nff_named(object)))
            << "the NFF file with the UTF-8 name does not hold the conversion";

        Capture expected = render_page(finished_page(c.stl_bytes, c.nff_bytes));
        EXPECT_EQ(differences_once_drawn(x_.get(), window, expected), 0)
            << "the page does not show the typed bytes' glyphs";
        press_key(window, "space");
        expect_exit(0, 5000);
        std::filesystem::remove(folder_.file(c.nff_on_disk));
    }
    EXPECT_EQ(names(), before) << "a file was made with the typed bytes as its name";
}

}   // namespace
