// Test support: what an 80 x 25 text page looks like on screen. Renders a page
// of character and attribute bytes into the pixels the window must show (8 x 16
// font, the sixteen text colours, optional blink phase and cursor rows), and
// reads a window capture back into such a page. Header-only; include as
// "support/page_render.h" next to "support/window_process.h".
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/glyphs.h"
#include "support/window_process.h"

namespace test_support {

// The sixteen text colours as 0xRRGGBB.
// clang-format off
inline constexpr std::array<uint32_t, 16> text_rgb = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
// clang-format on
inline constexpr int cell_width = 8;
inline constexpr int cell_height = 16;

// Cells of a text page, 2 bytes a cell (character, attribute), row after row;
// positions are 0-based.
struct TextPage {
    int columns = 80;
    int rows = 25;
    std::vector<uint8_t> cells;

    static TextPage blank(int columns = 80, int rows = 25)
    {
        TextPage page;
        page.columns = columns;
        page.rows = rows;
        page.cells.assign(static_cast<size_t>(columns) * rows * 2, 0);
        for (size_t i = 0; i < page.cells.size(); i += 2) {
            page.cells[i] = ' ';
            page.cells[i + 1] = 7;
        }
        return page;
    }
    uint8_t character(int col, int row) const { return cells[(static_cast<size_t>(row) * columns + col) * 2]; }
    uint8_t attribute(int col, int row) const { return cells[(static_cast<size_t>(row) * columns + col) * 2 + 1]; }
    void put(int col, int row, uint8_t character, uint8_t attribute = 7)
    {
        size_t at = (static_cast<size_t>(row) * columns + col) * 2;
        cells[at] = character;
        cells[at + 1] = attribute;
    }
    void put_text(int col, int row, std::string_view text, uint8_t attribute = 7)
    {
        for (size_t i = 0; i < text.size() && col + static_cast<int>(i) < columns; ++i)
            put(col + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attribute);
    }
    // A row's characters, trailing blanks removed.
    std::string row_text(int row) const
    {
        std::string text;
        for (int col = 0; col < columns; ++col)
            text += static_cast<char>(character(col, row));
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
};

// The text cursor: a cell and the pixel rows it covers in the cell's foreground.
struct CursorMark {
    int col = 0;
    int row = 0;
    int first_row = 14;   // the default shape in the 16-row font
    int last_row = 14;
};

struct RenderOptions {
    bool blink_phase = false;           // blinking characters drawn as background
    std::optional<CursorMark> cursor;   // drawn when set
};

// One cell's pixel row y of character c in colours fg on bg.
inline uint32_t glyph_pixel(uint8_t c, int x, int y, uint32_t fg, uint32_t bg)
{
    return (cp437_8x16[c * 16 + y] & (0x80 >> x)) != 0 ? fg : bg;
}

// The pixels the window shows for the page at 1:1.
inline Capture render_page(const TextPage& page, const RenderOptions& options = {})
{
    Capture picture;
    picture.width = page.columns * cell_width;
    picture.height = page.rows * cell_height;
    picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, 0);
    for (int row = 0; row < page.rows; ++row)
        for (int col = 0; col < page.columns; ++col) {
            uint8_t c = page.character(col, row);
            uint8_t a = page.attribute(col, row);
            uint32_t fg = text_rgb[a & 15];
            uint32_t bg = text_rgb[(a >> 4) & 7];
            uint32_t shown_fg = ((a & 0x80) != 0 && options.blink_phase) ? bg : fg;
            bool is_cursor = options.cursor && options.cursor->col == col && options.cursor->row == row;
            for (int y = 0; y < cell_height; ++y)
                for (int x = 0; x < cell_width; ++x) {
                    bool cursor_row = is_cursor && y >= options.cursor->first_row && y <= options.cursor->last_row;
                    picture.pixels[static_cast<size_t>(row * cell_height + y) * picture.width + col * cell_width + x] =
                        cursor_row ? fg : glyph_pixel(c, x, y, shown_fg, bg);
                }
        }
    return picture;
}

// The number of pixels in which two pictures of the same size differ (-1 when the sizes differ).
inline int pixel_differences(const Capture& a, const Capture& b)
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    int count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        count += a.pixels[i] != b.pixels[i] ? 1 : 0;
    return count;
}

// A window's picture once drawn: two equal captures in a row, within timeout_ms.
inline Capture settled_capture(Display* display, Window window, int timeout_ms = 3000)
{
    Capture last;
    int64_t end = now_ms() + timeout_ms;
    while (now_ms() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Capture now = capture_window(display, window);
        if (now.width != 0 && now.pixels == last.pixels)
            return now;
        last = now;
    }
    return last;
}

// The pixels in which a window differs from the expected picture, once it
// shows it or timeout_ms have passed.
inline int differences_once_drawn(Display* display, Window window, const Capture& expected, int timeout_ms = 3000)
{
    Capture shown;
    int64_t end = now_ms() + timeout_ms;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = capture_window(display, window);
    } while (pixel_differences(shown, expected) != 0 && now_ms() < end);
    return pixel_differences(shown, expected);
}

namespace page_render_detail {

inline int colour_index(uint32_t rgb)
{
    for (int i = 0; i < 16; ++i)
        if (text_rgb[i] == rgb)
            return i;
    return -1;
}

// Whether the cell at (col, row) of the capture is character c in fg on bg,
// with the cursor rows of mark drawn when with_cursor is set.
inline bool cell_matches(const Capture& capture, int col, int row, uint8_t c, uint32_t fg, uint32_t bg,
                         bool with_cursor, const CursorMark& mark)
{
    for (int y = 0; y < cell_height; ++y)
        for (int x = 0; x < cell_width; ++x) {
            bool cursor_row = with_cursor && y >= mark.first_row && y <= mark.last_row;
            uint32_t expected = cursor_row ? fg : glyph_pixel(c, x, y, fg, bg);
            if (capture.at(col * cell_width + x, row * cell_height + y) != expected)
                return false;
        }
    return true;
}

}   // namespace page_render_detail

// Reads a 1:1 capture of a page drawn in the 8 x 16 font back into cells: each
// cell must show a glyph in a text colour on a background colour 0-7, or that
// glyph with the cursor rows of cursor_shape on top (the cell is then stored in
// *cursor_found). Blank cells read as character 32; a cell of one colour reads
// as a blank in that background. Nothing when some cell is no such picture.
inline std::optional<TextPage> read_page(const Capture& capture, std::optional<CursorMark>* cursor_found = nullptr,
                                         CursorMark cursor_shape = {})
{
    using namespace page_render_detail;
    if (capture.width % cell_width != 0 || capture.height % cell_height != 0 || capture.width == 0)
        return std::nullopt;
    TextPage page = TextPage::blank(capture.width / cell_width, capture.height / cell_height);
    if (cursor_found != nullptr)
        cursor_found->reset();
    for (int row = 0; row < page.rows; ++row)
        for (int col = 0; col < page.columns; ++col) {
            std::vector<uint32_t> colours;
            for (int y = 0; y < cell_height && colours.size() <= 2; ++y)
                for (int x = 0; x < cell_width; ++x) {
                    uint32_t rgb = capture.at(col * cell_width + x, row * cell_height + y);
                    if (std::find(colours.begin(), colours.end(), rgb) == colours.end())
                        colours.push_back(rgb);
                }
            if (colours.size() > 2)
                return std::nullopt;
            if (colours.size() == 1) {
                int bg = colour_index(colours[0]);
                if (bg < 0 || bg > 7)
                    return std::nullopt;
                page.put(col, row, ' ', static_cast<uint8_t>(bg << 4 | 7));
                continue;
            }
            bool found = false;
            for (int pair = 0; pair < 2 && !found; ++pair) {
                uint32_t fg = colours[pair];
                uint32_t bg = colours[1 - pair];
                int fg_index = colour_index(fg);
                int bg_index = colour_index(bg);
                if (fg_index < 0 || bg_index < 0 || bg_index > 7)
                    continue;
                for (int with_cursor = 0; with_cursor < 2 && !found; ++with_cursor)
                    for (int c = 1; c < 256 && !found; ++c)
                        if (cell_matches(capture, col, row, static_cast<uint8_t>(c), fg, bg, with_cursor != 0,
                                         cursor_shape)) {
                            found = true;
                            bool blank = c == 0xFF || c == ' ';
                            page.put(col, row, blank ? ' ' : static_cast<uint8_t>(c),
                                     static_cast<uint8_t>(bg_index << 4 | fg_index));
                            if (with_cursor != 0 && cursor_found != nullptr) {
                                CursorMark mark = cursor_shape;
                                mark.col = col;
                                mark.row = row;
                                *cursor_found = mark;
                            }
                        }
            }
            if (!found)
                return std::nullopt;
        }
    return page;
}

}   // namespace test_support
