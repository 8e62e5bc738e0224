// The real program started with the chain tag under the X server: a
// restored text page with the banner from the saved cursor row on, and a
// restored mode 13 screen shown through its palette with the dialogue drawn
// into its pixels; in both the file is gone and the conversion runs in the
// saved folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "data/glyphs.h"
#include "support/chain_file.h"
#include "support/conversion.h"
#include "support/page_render.h"
#include "support/png.h"
#include "support/window_process.h"

namespace {

using namespace test_support;

const std::string cube_nff = one_triangle_nff();

class WindowChainRestore : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_display())
            GTEST_SKIP() << "no X display";
        // Xvfb refuses a connection now and then when it comes right after
        // another one closed: try again for a moment.
        for (int attempt = 0; attempt < 50 && !*x_; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            x_.emplace();
        }
        ASSERT_TRUE(*x_) << "cannot open the display";
        std::filesystem::create_directory(folder_.file("work"));
        folder_.write("work/CUBE.STL", one_triangle_stl());
        std::filesystem::copy_file(STL2NFF_BINARY, folder_.file("stl2nff"));
    }

    // Writes the chain file beside the program and starts it with the tag.
    Window start(const ChainFile& file)
    {
        file.write(folder_.file(chain_file_name));
        std::string log = std::string(STL2NFF_BUILD_DIR) + "/window_chain_restore_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        program_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{folder_.file("stl2nff"), chain_tag + chain_file_name}, "/", log);
        return wait_for_window(x_->get(), "Untitled", 10000, program_->pid());
    }

    // Types both names, waits for the NFF file in the saved folder, ends with a key.
    void convert(Window window)
    {
        for (const char* name : {"CUBE.STL", "CUBE.NFF"}) {
            type_text(window, name);
            press_key(window, "Return");
        }
        int64_t end = now_ms() + 10000;
        while (folder_.read("work/CUBE.NFF") != cube_nff && now_ms() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(folder_.read("work/CUBE.NFF"), cube_nff) << "no conversion in the saved folder";
        EXPECT_FALSE(folder_.exists("CUBE.NFF"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        press_key(window, "space");
        std::optional<int> code = program_->wait_exit(5000);
        ASSERT_TRUE(code.has_value()) << "a key at the closing prompt did not end the program";
        EXPECT_EQ(*code, 0);
    }

    // Waits until the capture passes the check; the last capture.
    template <typename Check>
    Capture wait_for(Window window, Check check, int timeout_ms = 8000)
    {
        Capture shown;
        int64_t end = now_ms() + timeout_ms;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            shown = capture_window(x_->get(), window);
        } while (!check(shown) && now_ms() < end);
        return shown;
    }

    std::optional<XConnection> x_{std::in_place};
    ScratchFolder folder_;
    std::unique_ptr<ChildProcess> program_;
};

std::string row_text(const TextPage& page, int row)
{
    std::string text;
    for (int col = 0; col < 80; ++col)
        text.push_back(static_cast<char>(page.cells[(row * 80 + col) * 2]));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

TEST_F(WindowChainRestore, a_text_page_comes_back_and_the_banner_starts_on_the_saved_row)
{
    PageRecord record;
    record.cursor_row = 3;
    int16_t first_variable = 42;
    ChainFile file(folder_.file("work"));
    file.page(0, text_cells({{0, "Left by the predecessor"}, {1, "on two rows"}}), record).screen_end();
    file.variable(&first_variable, 2).variables_end();
    Window window = start(file);
    ASSERT_NE(window, 0u) << "no window";

    std::optional<TextPage> page;
    wait_for(window, [&page](const Capture& capture) {
        std::optional<CursorMark> cursor;
        page = read_page(capture, &cursor);
        return page && row_text(*page, 12) == "?";
    });
    ASSERT_TRUE(page.has_value()) << "the window shows no text page";
    EXPECT_EQ(row_text(*page, 0), "Left by the predecessor");
    EXPECT_EQ(row_text(*page, 1), "on two rows");
    EXPECT_EQ(row_text(*page, 2), "");   // the banner's first line is a blank on row 3
    EXPECT_EQ(row_text(*page, 4), "Input files and output files must be 8 character prefix and");
    EXPECT_EQ(row_text(*page, 8), " STL to Neutral (NFF) Polygon Utility");
    EXPECT_EQ(row_text(*page, 11), " ENTER STL (.STL) file:");
    EXPECT_EQ(row_text(*page, 12), "?");
    EXPECT_FALSE(folder_.exists(chain_file_name)) << "the chain file was left behind";
    convert(window);
}

// A palette unlike the default one, so that a frame drawn through the wrong
// palette cannot pass.
std::array<uint32_t, 256> test_palette()
{
    std::array<uint32_t, 256> colours{};
    for (uint32_t i = 0; i < 256; ++i)
        colours[i] = 0xFF000000u | (i << 16) | ((255 - i) << 8) | ((i * 7) & 0xFF);
    colours[0] = 0xFF102030;    // background
    colours[15] = 0xFFF0E0D0;   // foreground
    return colours;
}

TEST_F(WindowChainRestore, mode_thirteen_shows_through_its_palette_and_the_dialogue_prints_on_it)
{
    std::array<uint32_t, 256> colours = test_palette();
    std::vector<uint8_t> pixels(64000, 0);
    for (int y = 0; y < 32; ++y)   // text rows 1 to 4: a pattern the dialogue never reaches
        for (int x = 0; x < 320; ++x)
            pixels[y * 320 + x] = static_cast<uint8_t>(16 + (x + y) % 200);
    PageRecord record{13, 320, 200, 8, 1, 5, 15, 0};
    ChainFile file(folder_.file("work"));
    file.mode(13).page(0, pixels, record).palette(colours).variables_end();
    Window window = start(file);
    ASSERT_NE(window, 0u) << "no window";

    auto rgb = [&colours](uint8_t index) { return colours[index] & 0xFFFFFF; };
    // ' ENTER STL (.STL) file: ' on text row 15: the E in column 2.
    auto letter_drawn = [&rgb](const Capture& c, int col, int row, uint8_t character) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                bool set = (cp437_8x8[character * 8 + y] & (0x80 >> x)) != 0;
                if (c.pixels[((row - 1) * 8 + y) * c.width + (col - 1) * 8 + x] != rgb(set ? 15 : 0))
                    return false;
            }
        return true;
    };
    Capture shown = wait_for(window, [&](const Capture& c) {
        return c.width == 320 && c.height == 200 && letter_drawn(c, 2, 15, 'E') && letter_drawn(c, 1, 16, '?');
    });
    ASSERT_EQ(shown.width, 320);
    ASSERT_EQ(shown.height, 200);
    EXPECT_TRUE(letter_drawn(shown, 2, 15, 'E')) << "the prompt is not drawn into the pixel page";
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 320; ++x)
            wrong += shown.pixels[y * 320 + x] != rgb(pixels[y * 320 + x]);
    EXPECT_EQ(wrong, 0) << "the restored pixels are not shown through the restored palette";
    write_png(STL2NFF_BUILD_DIR "/chain-restore-mode-13.png", shown);
    EXPECT_FALSE(folder_.exists(chain_file_name)) << "the chain file was left behind";
    convert(window);
}

}   // namespace
