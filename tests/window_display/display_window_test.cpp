// The real program's window under the X server: the start page in the 8 x 16
// font, the blinking cursor, a covered window repaired, typed characters shown,
// the full-screen cycle of Alt+Enter with its letterbox, the Pause and
// Ctrl+Break keys that only the key hook sees, and the close request.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/page_render.h"
#include "support/window_process.h"

namespace {

using namespace test_support;

// Each test gets a freshly started program: SetUp opens the display, starts the program and finds
// its window, and the test then drives that window with keys or X requests and reads the result
// back as pixels. Captures are decoded into a text page and cursor, and that page is rendered
// again and compared with the capture, so both text and drawing are checked. Since the program
// works in its own process, waits poll against a deadline, with fixed pauses where nothing visible
// marks the change. The tests that leave the program running finish with the close request, after
// which window_ can no longer be used.
class DisplayWindow : public ::testing::Test {
protected:
    // A skip or a failed ASSERT here keeps the test body from running, so the bodies can use
    // program_ and window_ without checking them.
    void SetUp() override
    {
        if (!have_display())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(x_) << "cannot open the display";
        // The program's standard error goes to a log per test in the build folder.
        std::string log = std::string(STL2NFF_BUILD_DIR) + "/window_display_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        // Built here and not with the fixture, so no program is started when there is no display
        // to show it on.
        program_.emplace(std::vector<std::string>{STL2NFF_BINARY}, "", log);
        window_ = wait_for_window(x_.get(), "Untitled", 10000);
        ASSERT_NE(window_, 0u) << "no window titled Untitled appeared";
    }

    bool wait_for_size(int width, int height, int timeout_ms = 5000)
    {
        int64_t end = now_ms() + timeout_ms;
        // The size is tested before the clock, so even a timeout of 0 gives one check.
        do {
            WindowSize size = window_size(x_.get(), window_);
            if (size.width == width && size.height == height)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (now_ms() < end);
        return false;
    }

    // Waits until the window shows a readable page with something on it, the
    // same text twice in a row; the page and the capture it was read from.
    std::optional<TextPage> settled_page(Capture* capture_out = nullptr, std::optional<CursorMark>* cursor = nullptr,
                                         int timeout_ms = 8000)
    {
        // Success takes at least two captures about 100 ms apart. The outputs are written only on
        // success and belong to the second of the matching pair, so page, capture and cursor all
        // come from the same moment.
        int64_t end = now_ms() + timeout_ms;
        std::optional<TextPage> previous;
        do {
            Capture capture = capture_window(x_.get(), window_);
            std::optional<CursorMark> found;
            std::optional<TextPage> page = read_page(capture, &found);
            if (page && !page_is_blank(*page)) {
                // Only the cells are compared, not the cursor, so a blink between two captures
                // does not count as a change. An unreadable or blank capture is passed over and
                // leaves previous as it was.
                if (previous && previous->cells == page->cells) {
                    if (capture_out != nullptr)
                        *capture_out = capture;
                    if (cursor != nullptr)
                        *cursor = found;
                    return page;
                }
                previous = page;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (now_ms() < end);
        return std::nullopt;
    }

    static bool page_is_blank(const TextPage& page)
    {
        // Relies on row_text giving an empty string for a row with nothing on it.
        for (int row = 0; row < page.rows; ++row)
            if (!page.row_text(row).empty())
                return false;
        return true;
    }

    static bool page_contains(const TextPage& page, const std::string& text)
    {
        for (int row = 0; row < page.rows; ++row)
            if (page.row_text(row).find(text) != std::string::npos)
                return true;
        return false;
    }

    // Call this last in a test: a failed ASSERT in here returns from this helper only, and the
    // caller would carry on.
    void expect_close_ends_with_zero()
    {
        send_close_request(x_.get(), window_);
        std::optional<int> code = program_->wait_exit(5000);
        ASSERT_TRUE(code.has_value()) << "the close request did not end the program";
        EXPECT_EQ(*code, 0);
    }

    // Members are destroyed in reverse order, so program_ goes before the connection x_ does.
    XConnection x_;
    std::optional<ChildProcess> program_;
    Window window_ = 0;
};

TEST_F(DisplayWindow, start_page_is_the_page_drawn_grey_on_black_in_the_8x16_font)
{
    // 640 x 400 is 80 columns of 8 pixels by 25 rows of 16.
    ASSERT_TRUE(wait_for_size(640, 400));
    Capture capture;
    std::optional<CursorMark> cursor;
    std::optional<TextPage> page = settled_page(&capture, &cursor);
    ASSERT_TRUE(page.has_value()) << "the window never showed a page of 8 x 16 glyphs";
    for (int row = 0; row < page->rows; ++row) {
        std::printf("%2d|%s\n", row + 1, page->row_text(row).c_str());
        for (int col = 0; col < page->columns; ++col)
            ASSERT_EQ(page->attribute(col, row), 7) << "cell " << col << "," << row << " is not grey on black";
    }
    RenderOptions options;
    // The cursor may have been on or off at the moment of the capture; drawing it just as it was
    // found lets the comparison demand 0 differing pixels in either phase.
    options.cursor = cursor;
    EXPECT_EQ(pixel_differences(render_page(*page, options), capture), 0);
    expect_close_ends_with_zero();
}

// Whether the capture shows a readable page equal to page, the cursor (if the
// capture shows one) in its place: the picture the program draws of it.
bool shows_page(const Capture& capture, const TextPage& page)
{
    std::optional<CursorMark> cursor;
    std::optional<TextPage> seen = read_page(capture, &cursor);
    // Comparing the cells first rejects a different text cheaply; the rendering below then also
    // checks colours and every pixel outside the glyphs.
    if (!seen || seen->cells != page.cells)
        return false;
    RenderOptions options;
    options.cursor = cursor;
    return pixel_differences(render_page(page, options), capture) == 0;
}

TEST_F(DisplayWindow, cursor_blinks_and_nothing_else_changes_while_the_program_waits)
{
    ASSERT_TRUE(wait_for_size(640, 400));
    std::optional<TextPage> page = settled_page();
    ASSERT_TRUE(page.has_value());
    std::vector<Capture> captures;
    // Eleven captures with ten pauses between them span at least one second, which must include
    // both phases of the blink.
    for (int i = 0; i <= 10; ++i) {   // every 100 ms over a second
        captures.push_back(capture_window(x_.get(), window_));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int with_cursor = 0;
    int without_cursor = 0;
    std::optional<CursorMark> place;
    for (const Capture& capture : captures) {
        std::optional<CursorMark> cursor;
        std::optional<TextPage> seen = read_page(capture, &cursor);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->cells, page->cells) << "the page changed while the program waited";
        if (cursor) {
            ++with_cursor;
            // Each sighting is compared with the one before it, so together they show that the
            // cursor stayed in one cell.
            if (place) {
                EXPECT_TRUE(cursor->col == place->col && cursor->row == place->row) << "the cursor moved";
            }
            place = cursor;
        } else {
            ++without_cursor;
        }
    }
    EXPECT_GT(with_cursor, 0) << "the cursor never showed";
    EXPECT_GT(without_cursor, 0) << "the cursor never went off";
    // The loop below dereferences place, so the test has to stop here if no cursor was seen.
    ASSERT_TRUE(place.has_value());
    for (const Capture& capture : captures)   // every difference lies in the cursor's cell
        for (int y = 0; y < capture.height; ++y)
            for (int x = 0; x < capture.width; ++x)
                if (capture.at(x, y) != captures[0].at(x, y)) {
                    // Integer division turns a pixel into its cell: with 8 x 16 cells, pixel 17,40
                    // lies in column 2, row 2.
                    ASSERT_TRUE(x / cell_width == place->col && y / cell_height == place->row)
                        << "pixel " << x << "," << y << " changed outside the cursor cell";
                }
    expect_close_ends_with_zero();
}

TEST_F(DisplayWindow, window_uncovered_again_shows_the_page_at_once)
{
    ASSERT_TRUE(wait_for_size(640, 400));
    std::optional<TextPage> page = settled_page();
    ASSERT_TRUE(page.has_value());
    // An override-redirect window, as a menu or a tooltip would be, over most of it.
    Display* display = x_.get();
    XSetWindowAttributes attributes{};
    // Override-redirect keeps a window manager from moving or framing the cover, so it appears at
    // the place and size asked for.
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    Window cover = XCreateWindow(display, DefaultRootWindow(display), 20, 20, 600, 360, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    bool covered = false;
    for (int i = 0; i < 50 && !covered; ++i) {
        // XSync only ensures that the server has handled the requests, so the screen itself is
        // polled, for about a second at most, until the point in the middle of the program's
        // window turns white.
        covered = capture_screen_at(display, window_).at(320, 200) == 0xFFFFFF;
        if (!covered)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(covered) << "the covering window did not show over the program's";
    // Shows that shows_page does fail on the covered picture; otherwise its success after the
    // uncovering would prove nothing.
    EXPECT_FALSE(shows_page(capture_screen_at(display, window_), *page));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the program draws nothing new meanwhile
    XUnmapWindow(display, cover);
    XSync(display, False);
    // The clock starts after XSync, when the server has already unmapped the cover, so the 100 ms
    // are left to the repair.
    int64_t deadline = now_ms() + 100;
    bool repaired = false;
    do {
        repaired = shows_page(capture_screen_at(display, window_), *page);
    } while (!repaired && now_ms() < deadline);
    EXPECT_TRUE(repaired) << "the uncovered window did not show the page again within 100 ms";
    XDestroyWindow(display, cover);
    XSync(display, False);
    expect_close_ends_with_zero();
}

TEST_F(DisplayWindow, each_character_typed_at_the_prompt_shows)
{
    ASSERT_TRUE(settled_page().has_value());
    const std::string name = "CUBE.STL";
    for (size_t i = 0; i < name.size(); ++i) {
        type_text(window_, name.substr(i, 1), 0);
        // For i = 2 the key is B and the row must read "? CUB". The whole row is compared, so a
        // doubled or stray character fails too.
        std::string expected = "? " + name.substr(0, i + 1);
        bool shown = false;
        int64_t end = now_ms() + 3000;
        do {
            std::optional<TextPage> page = read_page(capture_window(x_.get(), window_));
            // The test of page in the loop condition skips a capture that could not be read; the
            // outer loop then takes another.
            for (int row = 0; page && row < page->rows && !shown; ++row)
                shown = page->row_text(row) == expected;
        } while (!shown && now_ms() < end);
        ASSERT_TRUE(shown) << "the window did not show \"" << expected << "\"";
    }
    expect_close_ends_with_zero();
}

// The picture of a 640 x 400 page doubled into the window at (left, top), cell
// by cell: the number of cells that differ (the blinking cursor may be one).
int doubled_cells_differing(const Capture& window, const Capture& page, int left, int top)
{
    int cells = 0;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) {
            bool same = true;
            for (int y = 0; y < 16 && same; ++y)
                for (int x = 0; x < 8 && same; ++x) {
                    int px = col * 8 + x;
                    int py = row * 16 + y;
                    uint32_t expected = page.at(px, py);
                    // Each page pixel becomes a 2 x 2 block, of which the top left and bottom
                    // right pixels are compared. With left 0 and top 112, page pixel 9,17 is
                    // looked up at 18,146 and 19,147.
                    same = window.at(left + 2 * px, top + 2 * py) == expected &&
                           window.at(left + 2 * px + 1, top + 2 * py + 1) == expected;
                }
            cells += same ? 0 : 1;
        }
    return cells;
}

TEST_F(DisplayWindow, alt_enter_steps_through_full_screen_and_the_fifth_press_returns)
{
    ASSERT_TRUE(wait_for_size(640, 400));
    Capture windowed;
    ASSERT_TRUE(settled_page(&windowed).has_value());

    press_key(window_, "alt+Return");   // 1: stretched over the screen
    ASSERT_TRUE(wait_for_size(1280, 1024)) << "no full screen after the first Alt+Enter";
    press_key(window_, "alt+Return");   // 2: stretched and smoothed
    press_key(window_, "alt+Return");   // 3: proportional, 1280 x 800 between bars above and below
    // The window stays 1280 x 1024 from the first press to the fourth, so its size cannot tell
    // when the third has taken effect; a fixed pause stands in for that.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(wait_for_size(1280, 1024));
    Capture letterbox = capture_window(x_.get(), window_);
    // The loops below use fixed coordinates up to 1279,1023, so a capture of another size must
    // stop the test here.
    ASSERT_EQ(letterbox.width, 1280);
    ASSERT_EQ(letterbox.height, 1024);
    int bar_pixels_lit = 0;
    for (int y = 0; y < 1024; ++y) {
        // Twice 400 is 800 rows, and (1024 - 800) / 2 leaves 112 for each bar: rows 0 to 111 and
        // 912 to 1023, with the picture between them.
        if (y >= 112 && y <= 911)
            continue;
        for (int x = 0; x < 1280; ++x)
            bar_pixels_lit += letterbox.at(x, y) != 0 ? 1 : 0;
    }
    EXPECT_EQ(bar_pixels_lit, 0) << "the bars above and below the picture are not black";
    // One cell may differ because the two captures can fall in different phases of the blink.
    EXPECT_LE(doubled_cells_differing(letterbox, windowed, 0, 112), 1)
        << "the picture is not the page at twice its size";

    press_key(window_, "alt+Return");   // 4: proportional and smoothed
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(wait_for_size(1280, 1024));
    press_key(window_, "alt+Return");   // 5: windowed again
    ASSERT_TRUE(wait_for_size(640, 400)) << "the fifth Alt+Enter did not bring back 640 x 400";
    Capture back;
    std::optional<CursorMark> cursor;
    std::optional<TextPage> page = settled_page(&back, &cursor);
    ASSERT_TRUE(page.has_value());
    RenderOptions options;
    options.cursor = cursor;
    EXPECT_EQ(pixel_differences(render_page(*page, options), back), 0);
    expect_close_ends_with_zero();
}

TEST_F(DisplayWindow, window_dragged_to_another_size_goes_back_to_the_frame_size)
{
    ASSERT_TRUE(wait_for_size(640, 400));
    ASSERT_TRUE(settled_page().has_value());
    XResizeWindow(x_.get(), window_, 800, 600);
    XFlush(x_.get());
    // Without seeing 800 x 600 first, the next check would also pass if the resize had never
    // happened.
    ASSERT_TRUE(wait_for_size(800, 600, 2000)) << "the X server did not resize the window";
    EXPECT_TRUE(wait_for_size(640, 400)) << "the window did not follow the frame size back to 640 x 400";
    expect_close_ends_with_zero();
}

TEST_F(DisplayWindow, pause_holds_the_program_until_the_next_key_which_goes_no_further)
{
    ASSERT_TRUE(settled_page().has_value());
    press_key(window_, "Pause");
    // Gives the pause time to take hold before the keys arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    type_text(window_, "xyz");   // x resumes and is swallowed
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::optional<TextPage> page = settled_page();
    ASSERT_TRUE(page.has_value());
    std::string typed;
    for (int row = 0; row < page->rows; ++row)
        if (page->row_text(row).rfind("? ", 0) == 0)
            typed = page->row_text(row);
    // If Pause had no effect, or x were passed on after resuming, the row would read "? xyz".
    EXPECT_EQ(typed, "? yz") << "the key that resumed the program went further, or Pause was not seen";
    expect_close_ends_with_zero();
}

TEST_F(DisplayWindow, ctrl_break_ends_the_program_with_exit_code_zero)
{
    ASSERT_TRUE(settled_page().has_value());
    press_key(window_, "ctrl+Pause");
    // The key itself must end the program, so no close request follows.
    std::optional<int> code = program_->wait_exit(5000);
    ASSERT_TRUE(code.has_value()) << "Ctrl+Break did not end the program";
    EXPECT_EQ(*code, 0);
}

}   // namespace
