// Frame composition on the housekeeping thread: slot choice, change detection
// against the cell and palette caches, incremental drawing of text cells with
// blink and cursor, pixel surfaces, and the hand-over to the presentation.
#include "display/composition.h"

#include <algorithm>
#include <cstring>

#include "console/keyboard.h"
#include "core/errors.h"
#include "core/flags.h"
#include "display/display.h"
#include "display/frame_slots.h"
#include "display/glyph_tables.h"
#include "platform/system.h"

CompositionState composition;

namespace {

constexpr uint32_t black = 0xFF000000;
constexpr uint32_t grey = 0xFF808080;
constexpr uint32_t white = 0xFFFFFFFF;

}   // namespace

// clang-format off
const std::array<uint32_t, 18> mono_colour_table = {
    black, black, black, grey, grey, grey, white, white, white,
    black, grey,  white, black, grey, white, black, grey, white,
};
// clang-format on

void composition_reset()
{
    composition.cell_cache.clear();
    composition.palette_cache.fill(0);
    composition.prev_blink_phase = false;
    composition.prev_cursor_phase = false;
    composition.prev_cursor_col = -1;
    composition.prev_cursor_row = -1;
    composition.cached_width = 0;
    composition.cached_height = 0;
    composition.pixel_cache.clear();
    composition.published_order = 0;
}

CursorRows cursor_rows(int s, int e, int h)
{
    int b = (h - 1 == 15) ? 14 : h - 1;   // the bottom row: one above the last in the 16-row font
    CursorRows rows;
    if (e == 0 && s == 0)
        rows = {0, 0};
    else if (e == 0)
        return {};
    else if (e < s)
        rows = {e, h - 1};
    else if (s == e)
        rows = s <= 3 ? CursorRows{s, s} : CursorRows{b, b};
    else if (s <= 1)
        rows = e <= 3 ? CursorRows{s, e} : CursorRows{s, h - 1};
    else if (s == 2)
        rows = e == 3 ? CursorRows{2, 3} : e == 4 ? CursorRows{b - 2, b} : CursorRows{2, h - 1};
    else if (e == s + 1)
        rows = {b - 1, b};
    else if (e == s + 2)
        rows = {b - 2, b};
    else
        rows = {h - h / 2, h - 1};
    if (rows.first >= h)   // a start row at or below the cell's height: no cursor
        return {};
    rows.first = std::max(rows.first, 0);
    rows.last = std::min(rows.last, h - 1);
    return rows;
}

namespace {

// ---------------------------------------------------------------- slots

// Takes a free slot (the last one found), else recycles the oldest ready one;
// -1 when every slot is being shown or composed.
int slot_take()
{
    for (;;) {
        int free_slot = -1;
        int oldest_ready = -1;
        int64_t oldest_order = 0;
        bool releasing = false;
        for (int i = 0; i < frame_slot_count; ++i) {
            int32_t state = display_frames[i].state.load(std::memory_order_acquire);
            int64_t order = display_frames[i].order.load(std::memory_order_relaxed);
            if (state == slot_free)
                free_slot = i;
            else if (state == slot_ready && (oldest_ready < 0 || order < oldest_order)) {
                oldest_ready = i;
                oldest_order = order;
            }
            releasing = releasing || state == slot_releasing;
        }
        if (free_slot >= 0 && slot_move(display_frames[free_slot], slot_free, slot_composing))
            return free_slot;
        if (oldest_ready >= 0 && slot_move(display_frames[oldest_ready], slot_ready, slot_composing))
            return oldest_ready;
        if (free_slot < 0 && oldest_ready < 0 && !releasing)
            return -1;
        // The presenter moved a slot meanwhile, or is just freeing one: choose again.
        sleep_ms(0);
    }
}

// The newest slot in state 3 or 4 other than skip, or -1.
int newest_finished_slot(int skip)
{
    int newest = -1;
    int64_t newest_order = 0;
    for (int i = 0; i < frame_slot_count; ++i) {
        if (i == skip)
            continue;
        int32_t state = display_frames[i].state.load(std::memory_order_acquire);
        int64_t order = display_frames[i].order.load(std::memory_order_relaxed);
        if ((state == slot_ready || state == slot_shown) && (newest < 0 || order > newest_order)) {
            newest = i;
            newest_order = order;
        }
    }
    return newest;
}

// Makes room for width x height pixels (contents not kept). False when the
// memory cannot be had.
bool slot_fit(DisplayFrame& frame, int32_t width, int32_t height)
{
    int64_t bytes = static_cast<int64_t>(width) * height * 4;
    if (bytes > INT32_MAX)
        return false;
    if (frame.capacity < bytes) {
        delete[] frame.pixels;
        frame.pixels = new (std::nothrow) uint32_t[static_cast<size_t>(bytes / 4)];
        frame.capacity = frame.pixels != nullptr ? static_cast<int32_t>(bytes) : 0;
        if (frame.pixels == nullptr)
            return false;
    }
    frame.width = width;
    frame.height = height;
    return true;
}

void publish(DisplayFrame& frame, int64_t order)
{
    composition.published_order = order;
    frame.state.store(slot_ready, std::memory_order_release);
    latest_frame_order.store(order);
    fullscreen_key_seen.store(0);
    frame_cache_valid.store(1);
}

// Nothing to show: the slot is given back, and latest_frame_order stays, so
// that the presentation has nothing new to draw.
void give_back(DisplayFrame& frame)
{
    frame.state.store(slot_free, std::memory_order_release);
}

// ---------------------------------------------------------------- text pages

struct TextFrame {
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t cell_width = 0;
    int32_t cell_height = 0;
    GlyphSource glyphs;
    bool phase = false;        // blink and cursor phase: bit 3 of frame_counter
    int32_t cursor_col = -1;   // 0-based cursor cell
    int32_t cursor_row = -1;
};

// One cell: glyph in the attribute's colours, blink applied, cursor rows on top.
void draw_cell(const TextFrame& text, DisplayFrame& frame, int col, int row, uint8_t character, uint8_t attribute,
               bool with_cursor, const CursorRows& cursor)
{
    const std::array<uint32_t, 256>& palette = composition.palette_cache;
    int fg_index = attribute & 15;
    int bg_index = (attribute >> 4) & 7;
    uint32_t bg = palette[bg_index];
    uint32_t fg = ((attribute & 0x80) != 0 && text.phase) ? bg : palette[fg_index];
    const GlyphSource& g = text.glyphs;
    const uint8_t* glyph = g.table + static_cast<size_t>(character) * g.bytes_per_glyph + g.first_row * 8;
    int glyph_rows = std::min(g.rows, text.cell_height);
    int glyph_columns = std::min(8 * g.repeat, text.cell_width);
    uint32_t* origin = frame.pixels + static_cast<size_t>(row) * text.cell_height * frame.width +
                       static_cast<size_t>(col) * text.cell_width;
    for (int y = 0; y < text.cell_height; ++y) {
        uint32_t* out = origin + static_cast<size_t>(y) * frame.width;
        if (with_cursor && y >= cursor.first && y <= cursor.last) {
            std::fill(out, out + text.cell_width, palette[fg_index]);
            continue;
        }
        int x = 0;
        if (y < glyph_rows) {
            const uint8_t* bits = glyph + y * 8;
            if (g.repeat == 1) {
                for (; x < glyph_columns; ++x)
                    out[x] = bits[x] != 0 ? fg : bg;
            } else {
                for (; x < glyph_columns; ++x)
                    out[x] = bits[x / 2] != 0 ? fg : bg;
            }
        }
        for (; x < text.cell_width; ++x)
            out[x] = bg;
    }
}

// The cursor cell, with a line break still owed shown at the next row's start.
void cursor_cell(const DisplaySnapshot& page, TextFrame& text)
{
    text.cursor_col = page.cursor_col - 1;
    text.cursor_row = page.cursor_row - 1;
    if (page.pending_wrap == 2 && page.cursor_row < page.height) {
        text.cursor_col = 0;
        text.cursor_row = page.cursor_row;
    }
}

// The page's layout in the font; false when this composer cannot draw it.
bool text_layout(const DisplaySnapshot& page, TextFrame& text)
{
    text.columns = page.width;
    text.rows = page.height;
    bool font_known = page.font >= 0 && page.font < font_table_size;
    text.cell_width = font_known ? font_width[page.font] : 0;
    text.cell_height = font_known ? font_height[page.font] : 0;
    text.glyphs = glyph_source(page.font);
    size_t cell_bytes = static_cast<size_t>(std::max(text.columns, 0)) * std::max(text.rows, 0) * 2;
    return text.cell_width > 0 && text.cell_height > 0 && text.glyphs.table != nullptr && cell_bytes > 0 &&
           page.bytes_per_cell == 2 && page.cells.size() >= cell_bytes;
}

// What changed since the last composed frame.
struct TextChanges {
    bool full = false;   // every cell is drawn
    bool cells_differ = false;
    bool blink_flipped = false;
    bool cursor_flipped = false;
    bool cursor_moved = false;
    bool any() const { return full || cells_differ || blink_flipped || cursor_flipped || cursor_moved; }
};

TextChanges text_changes(const DisplaySnapshot& page, TextFrame& text)
{
    TextChanges changes;
    size_t cell_bytes = static_cast<size_t>(text.columns) * text.rows * 2;
    changes.full = frame_cache_valid.load() == 0;
    if (composition.cell_cache.size() != cell_bytes) {
        composition.cell_cache.assign(cell_bytes, 0);
        changes.full = true;
    }
    std::array<uint32_t, 256> palette{};
    if (page.has_palette)
        palette = page.palette;
    if (palette != composition.palette_cache)
        changes.full = true;
    if (changes.full)
        composition.palette_cache = palette;
    if (text.columns * text.cell_width != composition.cached_width ||
        text.rows * text.cell_height != composition.cached_height)
        changes.full = true;
    text.phase = ((frame_counter.load() >> 3) & 1) != 0;
    cursor_cell(page, text);
    changes.blink_flipped = text.phase != composition.prev_blink_phase;
    changes.cursor_flipped = text.phase != composition.prev_cursor_phase;
    changes.cursor_moved =
        text.cursor_col != composition.prev_cursor_col || text.cursor_row != composition.prev_cursor_row;
    changes.cells_differ = std::memcmp(page.cells.data(), composition.cell_cache.data(), cell_bytes) != 0;
    return changes;
}

// Incremental drawing starts from a copy of the newest finished frame; false
// when there is none to copy and the frame must be drawn in full.
bool copy_previous_frame(DisplayFrame& frame)
{
    int previous = newest_finished_slot(static_cast<int>(&frame - display_frames.data()));
    if (previous < 0) {
        alert_text("Text Screen Update: Failed to locate previous frame's data for comparison");
        return false;
    }
    // Copy only from the frame the caches describe: should that one have been
    // lost in a race with the presenter, redraw everything.
    const DisplayFrame& source = display_frames[previous];
    if (source.order.load(std::memory_order_relaxed) != composition.published_order || source.width != frame.width ||
        source.height != frame.height)
        return false;
    std::memcpy(frame.pixels, source.pixels, static_cast<size_t>(frame.width) * frame.height * 4);
    return true;
}

// Draws the cells that changed (all of them for a full redraw) and brings the
// cell cache up to date.
void draw_cells(const DisplaySnapshot& page, const TextFrame& text, const TextChanges& changes, DisplayFrame& frame)
{
    CursorRows cursor = cursor_rows(page.cursor_first_line, page.cursor_last_line, text.cell_height);
    bool cursor_drawn = page.cursor_visible != 0 && text.phase && !cursor.empty();
    for (int row = 0; row < text.rows; ++row) {
        for (int col = 0; col < text.columns; ++col) {
            size_t at = (static_cast<size_t>(row) * text.columns + col) * 2;
            uint8_t character = page.cells[at];
            uint8_t attribute = page.cells[at + 1];
            bool changed = character != composition.cell_cache[at] || attribute != composition.cell_cache[at + 1];
            composition.cell_cache[at] = character;
            composition.cell_cache[at + 1] = attribute;
            bool is_cursor = col == text.cursor_col && row == text.cursor_row;
            bool was_cursor = col == composition.prev_cursor_col && row == composition.prev_cursor_row;
            if (!changes.full && !changed && !((attribute & 0x80) != 0 && changes.blink_flipped) &&
                !(is_cursor && (changes.cursor_flipped || changes.cursor_moved)) &&
                !(was_cursor && changes.cursor_moved))
                continue;
            draw_cell(text, frame, col, row, character, attribute, is_cursor && cursor_drawn, cursor);
        }
    }
}

void compose_text(const DisplaySnapshot& page, DisplayFrame& frame, int64_t order)
{
    TextFrame text;
    if (!text_layout(page, text)) {
        give_back(frame);   // nothing this composer can draw
        return;
    }
    TextChanges changes = text_changes(page, text);
    if (!changes.any() || !slot_fit(frame, text.columns * text.cell_width, text.rows * text.cell_height)) {
        give_back(frame);
        return;
    }
    if (!changes.full && !copy_previous_frame(frame))
        changes.full = true;
    draw_cells(page, text, changes, frame);
    composition.prev_blink_phase = text.phase;
    composition.prev_cursor_phase = text.phase;
    composition.prev_cursor_col = text.cursor_col;
    composition.prev_cursor_row = text.cursor_row;
    composition.cached_width = frame.width;
    composition.cached_height = frame.height;
    publish(frame, order);
}

// ---------------------------------------------------------------- pixel surfaces

void compose_pixels(const DisplaySnapshot& page, DisplayFrame& frame, int64_t order)
{
    int32_t width = page.width;
    int32_t height = page.height;
    size_t count = static_cast<size_t>(std::max(width, 0)) * std::max(height, 0);
    size_t bytes = count * static_cast<size_t>(std::max(page.bytes_per_cell, 0));
    bool true_colour = page.bytes_per_cell == 4;
    if (count == 0 || (page.bytes_per_cell != 4 && page.bytes_per_cell != 1) || page.cells.size() < bytes ||
        (!true_colour && !page.has_palette)) {
        give_back(frame);
        return;
    }
    std::array<uint32_t, 256> palette{};
    if (page.has_palette)
        palette = page.palette;
    if (page.screen_mode == 10) {   // monochrome: entries 0 to 3 blink through the colour table
        size_t p = (static_cast<uint64_t>(clock_ms()) >> 9) & 1;
        for (size_t i = 0; i < 4; ++i) {
            size_t entry = 9 * p + (palette[4 + i] & 0xFF);
            if (entry < mono_colour_table.size())
                palette[i] = mono_colour_table[entry];
        }
    }
    bool unchanged = frame_cache_valid.load() != 0 && width == composition.cached_width &&
                     height == composition.cached_height && composition.pixel_cache.size() == bytes &&
                     std::memcmp(composition.pixel_cache.data(), page.cells.data(), bytes) == 0 &&
                     (true_colour || palette == composition.palette_cache) && fullscreen_key_seen.load() == 0;
    if (unchanged || !slot_fit(frame, width, height)) {
        give_back(frame);
        return;
    }
    composition.pixel_cache.assign(page.cells.begin(), page.cells.begin() + static_cast<ptrdiff_t>(bytes));
    composition.palette_cache = palette;
    if (true_colour)
        std::memcpy(frame.pixels, page.cells.data(), bytes);
    else
        for (size_t i = 0; i < count; ++i)
            frame.pixels[i] = palette[page.cells[i]];
    composition.cell_cache.clear();   // a later text page starts with a full redraw
    composition.cached_width = width;
    composition.cached_height = height;
    publish(frame, order);
}

}   // namespace

void compose_from_snapshot(const DisplaySnapshot* page)
{
    int slot = slot_take();
    if (slot < 0) {
        alert_text("Software frame buffer: Failed to find available frame");
        return;
    }
    DisplayFrame& frame = display_frames[slot];
    int64_t order = next_frame_order.fetch_add(1);
    frame.order.store(order, std::memory_order_relaxed);
    if (page == nullptr)
        give_back(frame);
    else if (page->is_text)
        compose_text(*page, frame, order);
    else
        compose_pixels(*page, frame, order);
}

namespace {

// The composer's side of a screen change: acknowledge a pause request.
void pause_acknowledge()
{
    int32_t requested = 1;
    if (composition_pause.compare_exchange_strong(requested, 2))
        sleep_ms(0);
}

}   // namespace

void compose_frame()
{
    pause_acknowledge();
    if (composition_pause.load() == 0) {
        bool shown = display_surface_snapshot(composition.snapshot);
        compose_from_snapshot(shown ? &composition.snapshot : nullptr);
    }
    pause_acknowledge();
    int32_t once = -1;   // a one-time display request is used up
    auto_display.compare_exchange_strong(once, 0);
}
