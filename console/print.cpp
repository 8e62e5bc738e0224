// Printing to the write surface: characters into cells (or as glyphs into
// the pixels of a pixel surface) at the print cursor, the control characters,
// wrapping at the right edge with the owed line break (pending_wrap), line
// ends and the scroll of the print region.
#include "console/print.h"

#include <cstring>

#include "console/surface.h"
#include "console/surface_internal.h"
#include "core/errors.h"
#include "platform/system.h"

namespace {

constexpr uint8_t bell = 7;
constexpr uint8_t tab = 9;
constexpr uint8_t line_feed = 10;
constexpr uint8_t home = 11;
constexpr uint8_t form_feed = 12;
constexpr uint8_t carriage_return = 13;
constexpr uint8_t cursor_right = 28;
constexpr uint8_t cursor_left = 29;
constexpr uint8_t cursor_up = 30;
constexpr uint8_t cursor_down = 31;
constexpr int bell_pause_ms = 250;
constexpr int tab_stop = 8;

int32_t columns(const Surface& s)
{
    return surface_text_columns(s);
}

void cell_put_locked(Surface& s, uint8_t code)
{
    if (!s.is_text) {
        pixel_glyph_put(s, code);
        return;
    }
    uint8_t* cell = cell_address(s, s.cursor_row, s.cursor_col);
    if (cell == nullptr)
        return;
    cell[0] = code;
    cell[1] = text_attribute(s);
}

// One drawn character and the wrap rule; last says whether no byte of the
// text follows it. Returns whether it ended the line.
bool put_ordinary(Surface& s, uint8_t code, bool last, int32_t line_end)
{
    cell_put_locked(s, code);
    s.cursor_col += 1;
    if (s.cursor_col <= columns(s))
        return false;
    if (line_end == 1 || !last) {
        print_newline_locked(s);
        return true;
    }
    s.cursor_col = static_cast<int16_t>(columns(s));   // the line break is owed
    s.pending_wrap = 1;
    return false;
}

void move_right(Surface& s)
{
    if (s.cursor_row >= s.view_bottom && s.cursor_col >= columns(s))
        return;
    s.cursor_col += 1;
    if (s.cursor_col > columns(s)) {
        s.cursor_row += 1;
        s.cursor_col = 1;
    }
}

void move_left(Surface& s)
{
    bool may_move = (s.cursor_row != s.view_top && s.cursor_row <= s.view_bottom) || s.cursor_col != 1;
    if (!may_move)
        return;
    s.cursor_col -= 1;
    if (s.cursor_col == 0) {
        s.cursor_row -= 1;
        s.cursor_col = static_cast<int16_t>(columns(s));
    }
}

// Acts on a control character; false when the byte is drawn instead.
bool control_character(Surface& s, uint8_t code)
{
    switch (code) {
    case line_feed:
    case carriage_return:
        print_newline_locked(s);
        return true;
    case home:
        s.cursor_col = 1;
        s.cursor_row = s.view_top;
        return true;
    case form_feed:
        clear_screen_locked(s);
        return true;
    case cursor_right:
        move_right(s);
        return true;
    case cursor_left:
        move_left(s);
        return true;
    case cursor_up:
        if (s.view_top < s.cursor_row && s.cursor_row <= s.view_bottom)
            s.cursor_row -= 1;
        return true;
    case cursor_down:
        if (s.view_top <= s.cursor_row && s.cursor_row < s.view_bottom)
            s.cursor_row += 1;
        return true;
    default:
        return false;
    }
}

}   // namespace

void print_newline_locked(Surface& s)
{
    s.cursor_row += 1;
    s.cursor_col = 1;
    if (s.cursor_row <= s.view_bottom)
        return;
    if (!s.is_text) {
        pixel_region_scroll(s);
        s.cursor_row = s.view_bottom;
        return;
    }
    uint8_t* top = cell_address(s, s.view_top, 1);
    uint8_t* bottom = cell_address(s, s.view_bottom, 1);
    if (top != nullptr && bottom != nullptr) {
        std::memmove(top, top + size_t{s.width} * 2, size_t(s.view_bottom - s.view_top) * s.width * 2);
        uint8_t attribute = text_attribute(s);
        for (int32_t col = 0; col < s.width; ++col) {
            bottom[2 * col] = blank_character;
            bottom[2 * col + 1] = attribute;
        }
    }
    s.cursor_row = s.view_bottom;
}

void print_newline()
{
    std::lock_guard<std::mutex> guard(surface_lock());
    if (Surface* s = write_surface())
        print_newline_locked(*s);
}

void cell_put(uint8_t code)
{
    std::lock_guard<std::mutex> guard(surface_lock());
    if (Surface* s = write_surface())
        cell_put_locked(*s, code);
}

void print_fit_check(const StringDesc* item)
{
    std::lock_guard<std::mutex> guard(surface_lock());
    Surface* s = write_surface();
    if (s == nullptr || s->pending_wrap || s->cursor_col == 1)
        return;
    int32_t length = item == nullptr ? 0 : item->len;
    if (s->cursor_col + length - 1 > surface_text_columns(*s))
        print_newline_locked(*s);
}

void print_string(const StringDesc* text, int32_t line_end)
{
    if (pending_error.load() != ErrorCode::none)
        return;
    std::unique_lock<std::mutex> guard(surface_lock());
    Surface* s = write_surface();
    if (s == nullptr)
        return;
    int32_t length = text == nullptr ? 0 : text->len;
    if (s->pending_wrap) {
        if (length > 0) {
            s->pending_wrap = 0;
            print_newline_locked(*s);
        } else if (line_end == 1) {
            s->pending_wrap = 0;   // the line end below is then the only break
        }
    }
    bool wrapped_last = false;
    for (int32_t i = 0; i < length; ++i) {
        uint8_t code = text->chars[i];
        bool last = i + 1 == length;
        wrapped_last = false;
        if (code == bell) {   // a pause with the page free for the composer
            guard.unlock();
            sleep_ms(bell_pause_ms);
            guard.lock();
            s = write_surface();
        } else if (code == tab) {
            int32_t before;
            // Spaces up to the next column 8k + 1, or the right edge. A line
            // narrower than 8 columns has no such column after a wrap: there
            // the wrap ends the tab.
            do {
                before = s->cursor_col;
                wrapped_last = put_ordinary(*s, ' ', last, line_end);
            } while (before % tab_stop != 0 && !s->pending_wrap && !(wrapped_last && columns(*s) < tab_stop));
        } else if (!control_character(*s, code)) {
            wrapped_last = put_ordinary(*s, code, last, line_end);
        }
    }
    if (line_end == 1 && !wrapped_last)
        print_newline_locked(*s);
}
