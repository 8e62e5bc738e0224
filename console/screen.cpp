// The text screen: the default palettes, the start-up screen mode with its
// eight 80 x 25 pages over the text video area, the print region and clear.
#include <cstring>
#include <thread>

#include "console/surface.h"
#include "console/surface_internal.h"
#include "data/palettes.h"
#include "frame/emulated_memory.h"
#include "frame/errors.h"
#include "frame/flags.h"

std::array<uint32_t, 256> default_palette_256{};
std::array<uint32_t, 64> default_palette_64{};

namespace {

constexpr int32_t text_columns = 80;
constexpr int32_t text_rows = 25;
constexpr int32_t text_font = 16;
constexpr size_t text_page_size = 4096;   // an 80 x 25 page slot (4000 bytes used)
constexpr int32_t text_pages = 8;

// Asks the frame composition to stand still while the pages are rebuilt;
// returns whether it was asked (and must be released afterwards).
bool composition_pause_take()
{
    if (auto_display.load() == 0 || composition_pause_enabled.load() == 0)
        return false;
    int32_t idle = 0;
    composition_pause.compare_exchange_strong(idle, 1);
    while (composition_pause.load() != 2)
        std::this_thread::yield();
    return true;
}

void free_pages_locked()
{
    std::vector<int32_t>& pages = surfaces.page_table;
    for (size_t page = pages.size(); page-- > 0;) {   // highest first: the slots come back in page order
        if (surface_valid_at(pages[page]) != nullptr)
            surface_free_locked(pages[page]);
    }
    pages.assign(1, 0);
}

}  // namespace

void palettes_load()
{
    for (size_t i = 0; i < default_palette_256.size(); ++i)
        default_palette_256[i] = dac_colour_argb(vga_default_dac[i]) | 0xFF000000u;
    for (size_t i = 0; i < default_palette_64.size(); ++i)
        default_palette_64[i] = ega_default_palette[i] | 0xFF000000u;
}

void screen_mode_set(int32_t mode)
{
    if (mode != 0)   // only the text screen of start-up is built here
        return;
    frame_cache_valid = 0;
    bool paused = composition_pause_take();
    {
        std::lock_guard<std::mutex> guard(surface_lock());
        free_pages_locked();
        surfaces.page_table.assign(text_pages, 0);
        uint8_t* video = emulated_memory + text_video_address;
        for (int32_t page = 0; page < text_pages; ++page) {
            int32_t slot = surface_init_locked(video + page * text_page_size, text_columns, text_rows, 0);
            Surface* s = surface_valid_at(slot);
            if (s == nullptr)
                continue;
            s->font = text_font;
            s->cursor_col = 1;
            s->cursor_row = 1;
            surface_region_default(*s);
            s->surface_flags |= surface_is_page;
            surfaces.page_table[page] = slot;
        }
        for (size_t i = 0; i < text_video_size; i += 2) {
            video[i] = blank_character;
            video[i + 1] = blank_attribute;
        }
        surfaces.write_slot = surfaces.page_table[0];
        surfaces.read_slot = surfaces.page_table[0];
        surfaces.display_slot = surfaces.page_table[0];
        active_page = 0;
    }
    if (paused)
        composition_pause = 0;
}

void view_print(int32_t top, int32_t bottom)
{
    if (pending_error.load() != 0)
        return;
    std::lock_guard<std::mutex> guard(surface_lock());
    Surface* s = write_surface();
    if (s == nullptr)
        return;
    int32_t rows = surface_rows(*s);
    if (top <= 0 || top > rows || bottom < top || bottom > rows) {
        raise_error(5);
        return;
    }
    s->view_top = static_cast<int16_t>(top);
    s->view_bottom = static_cast<int16_t>(bottom);
    s->cursor_row = static_cast<int16_t>(top);
    s->cursor_col = 1;
    s->pending_wrap = 0;
}

void clear_screen_locked(Surface& s)
{
    s.cursor_row = s.view_top;
    s.cursor_col = 1;
    s.pending_wrap = 0;   // the cursor no longer stands on a last column
    if (s.buffer == nullptr)
        return;
    if (!s.is_text) {   // a pixel surface clears to its background colour
        size_t pixels = size_t{s.width} * s.height;
        for (size_t i = 0; i < pixels; ++i) {
            if (s.bytes_per_cell == 4)
                std::memcpy(s.buffer + 4 * i, &s.bg_colour, 4);
            else
                s.buffer[i] = static_cast<uint8_t>(s.bg_colour & s.colour_mask);
        }
        return;
    }
    uint8_t attribute = text_attribute(s);
    auto blank_row = [&s, attribute](int32_t row) {
        for (int32_t col = 1; col <= s.width; ++col) {
            uint8_t* cell = cell_address(s, row, col);
            if (cell == nullptr)
                return;
            cell[0] = blank_character;
            cell[1] = attribute;
        }
    };
    for (int32_t row = s.view_top; row <= s.view_bottom; ++row)
        blank_row(row);
    blank_row(s.height);
}

void clear_screen()
{
    if (pending_error.load() != 0)
        return;
    std::lock_guard<std::mutex> guard(surface_lock());
    Surface* s = write_surface();
    if (s != nullptr)
        clear_screen_locked(*s);
}
