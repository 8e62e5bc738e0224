// Screen modes: the default palettes, the text screen with its eight pages
// over the text video area, the pixel modes, an image as the screen, page
// selection, text size, font and palette entries, the print region and clear.
#include <algorithm>
#include <cstring>
#include <thread>

#include "console/surface.h"
#include "console/surface_internal.h"
#include "core/emulated_memory.h"
#include "core/errors.h"
#include "core/flags.h"
#include "data/fonts.h"
#include "data/palettes.h"

std::array<uint32_t, 256> default_palette_256{};
std::array<uint32_t, 64> default_palette_64{};

namespace {

constexpr int32_t text_columns = 80;
constexpr int32_t text_rows = 25;
constexpr int32_t text_font = 16;
constexpr int32_t text_pages = 8;
constexpr size_t pixel_video_size = 64000;   // mode 13: 320 x 200 bytes

// The page 0 size of each pixel mode.
struct PixelPage {
    int32_t mode;
    int32_t width;
    int32_t height;
};

// clang-format off
constexpr PixelPage pixel_pages[] = {
    { 1, 320, 200 }, { 2, 640, 200 }, { 7, 320, 200 }, {  8, 640, 200 }, {  9, 640, 350 },
    { 10, 640, 350 }, { 11, 640, 480 }, { 12, 640, 480 }, { 13, 320, 200 },
};
// clang-format on

bool error_pending()
{
    return pending_error.load() != ErrorCode::none;
}

// Asks the frame composition to stand still while the pages are rebuilt;
// returns whether it was asked (and must be released afterwards). Called
// without the page lock: the composer may be waiting for it.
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

void composition_pause_give(bool paused)
{
    if (paused)
        composition_pause = 0;
}

// Frees every page with what it owns; an image made the screen only loses is_page.
void free_pages_locked()
{
    std::vector<int32_t>& pages = surfaces.page_table;
    for (size_t page = pages.size(); page-- > 0;) {   // highest first: the slots come back in page order
        Surface* s = surface_valid_at(pages[page]);
        if (s == nullptr)
            continue;
        if (page == 0 && screen_is_image)
            s->surface_flags &= ~surface_is_page;
        else
            surface_free_locked(pages[page]);
    }
    pages.assign(1, 0);
    screen_is_image = 0;
}

// The slot of page 0, or 0 before any screen exists.
int32_t page0_slot()
{
    return surfaces.page_table.empty() ? 0 : surfaces.page_table[0];
}

// The old screen's size in characters, before it is freed.
struct CharacterSize {
    int32_t columns = 0;
    int32_t rows = 0;
};

CharacterSize screen_characters_locked()
{
    CharacterSize size;
    const Surface* first = surface_valid_at(page0_slot());
    if (first == nullptr)
        return size;
    size.columns = surface_text_columns(*first);
    size.rows = surface_rows(*first);
    return size;
}

void screen_surfaces_to_page_0()
{
    int32_t first = surfaces.page_table[0];
    surfaces.write_slot = first;
    surfaces.read_slot = first;
    surfaces.display_slot = first;
    active_page = 0;
}

// The text screen: the requested size, else 80 x 25; eight pages, as many
// as fit over the text video area. (A text screen asked for again without a
// request is no change and never comes here, so the start-up form always
// builds 80 x 25.)
void text_screen_build_locked()
{
    int32_t columns = text_columns;
    int32_t rows = text_rows;
    int32_t font = text_font;
    if (requested_columns != -1 || requested_rows != -1 || requested_font != -1) {
        columns = requested_columns > 0 ? requested_columns : columns;
        rows = requested_rows > 0 ? requested_rows : rows;
        font = requested_font > 0 ? requested_font : font;
    }
    requested_columns = requested_rows = requested_font = -1;
    size_t page_size = size_t(columns) * size_t(rows) * 2;
    if (columns == 80 && rows == 25) {
        font = 16;
        page_size = 4096;
    } else if (columns == 40 && rows == 25) {
        font = 17;
        page_size = 2048;
    }
    size_t in_area = std::min<size_t>(text_video_size / page_size, text_pages);
    uint8_t* video = emulated_memory + text_video_address;
    surfaces.page_table.assign(text_pages, 0);
    for (int32_t page = 0; page < text_pages; ++page) {
        int32_t slot = size_t(page) < in_area ? surface_init_locked(video + page * page_size, columns, rows, 0)
                                              : surface_new_locked(columns, rows, 0);
        Surface* s = surface_valid_at(slot);
        if (s == nullptr)
            continue;
        s->font = font;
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
}

// Page 0 of a pixel mode; the EGA and VGA modes take font 8 when the old
// screen was 80 characters wide and 43 or 60 rows high, so the rows survive.
int32_t pixel_page_build_locked(int32_t mode, const CharacterSize& old)
{
    if (mode == 13) {
        uint8_t* video = emulated_memory + pixel_video_address;
        std::memset(video, 0, pixel_video_size);
        return surface_init_locked(video, 320, 200, 13);
    }
    for (const PixelPage& page : pixel_pages) {
        if (page.mode != mode)
            continue;
        int32_t slot = surface_new_locked(page.width, page.height, mode);
        Surface* s = surface_valid_at(slot);
        int32_t keep_rows = mode <= 10 ? 43 : 60;
        if (s != nullptr && mode >= 9 && old.columns == 80 && old.rows == keep_rows) {
            s->font = 8;
            surface_region_default(*s);
        }
        return slot;
    }
    return 0;
}

// Frees the old pages and builds page 0 (and the text pages) of the new
// screen: a mode, or the image in image_slot when it is not 0.
void screen_rebuild_locked(int32_t mode, int32_t image_slot)
{
    CharacterSize old = screen_characters_locked();
    free_pages_locked();
    if (image_slot == 0 && mode == 0) {
        text_screen_build_locked();
    } else {
        int32_t slot = image_slot != 0 ? image_slot : pixel_page_build_locked(mode, old);
        if (Surface* s = surface_valid_at(slot))
            s->surface_flags |= surface_is_page;
        surfaces.page_table[0] = slot;
        screen_is_image = image_slot != 0 ? 1 : 0;
    }
    screen_surfaces_to_page_0();
}

// The colours of the write surface back to its mode's defaults and its
// print region to the whole page but the last row.
void write_surface_reset_locked()
{
    Surface* s = surface_valid_at(surfaces.write_slot);
    if (s == nullptr)
        return;
    surface_colours_default(*s);
    surface_region_default(*s);
    if (s->cursor_row > surface_rows(*s))
        s->cursor_row = 1;
}

bool mode_listed(int32_t mode)
{
    return mode >= 0 && !(mode >= 3 && mode <= 6) && mode <= 13;
}

bool requests_pending()
{
    return requested_columns != -1 || requested_rows != -1 || requested_font != -1;
}

// What one call of screen_mode_set changes.
struct ScreenChange {
    bool mode = false;
    int32_t image_slot = 0;
    bool active = false;
    bool visible = false;
};

// Whether the named pages are to be selected (creating them on demand).
void selection_needed_locked(ScreenChange& change, int32_t active, bool active_given, int32_t visible,
                             bool visible_given)
{
    if (active_given) {
        int32_t slot = page_surface_locked(active);
        change.active = slot != surfaces.write_slot || slot != surfaces.read_slot;
    }
    if (visible_given)
        change.visible = page_surface_locked(visible) != surfaces.display_slot;
}

void screen_change_apply(int32_t mode, const ScreenChange& decided, int32_t active, bool active_given, int32_t visible,
                         bool visible_given)
{
    frame_cache_valid = 0;
    bool paused = decided.mode && composition_pause_take();
    {
        std::lock_guard<std::mutex> guard(surface_lock());
        ScreenChange change = decided;
        if (change.mode) {
            screen_rebuild_locked(mode, change.image_slot);
            selection_needed_locked(change, active, active_given, visible, visible_given);
        }
        if (change.active) {
            int32_t slot = page_surface_locked(active);
            if (slot != 0) {
                surfaces.write_slot = slot;
                surfaces.read_slot = slot;
                write_surface_reset_locked();
                active_page = active;
            }
        }
        if (change.visible) {
            int32_t slot = page_surface_locked(visible);
            if (slot != 0) {
                surfaces.display_slot = slot;
                write_surface_reset_locked();
            }
        }
    }
    composition_pause_give(paused);
}

}   // namespace

void palettes_load()
{
    for (size_t i = 0; i < default_palette_256.size(); ++i)
        default_palette_256[i] = dac_colour_argb(vga_default_dac[i]) | 0xFF000000u;
    for (size_t i = 0; i < default_palette_64.size(); ++i)
        default_palette_64[i] = ega_default_palette[i] | 0xFF000000u;
}

void screen_mode_set(int32_t mode)
{
    if (mode != 0)   // start-up builds only the text screen
        return;
    ScreenChange change;
    change.mode = true;
    screen_change_apply(0, change, 0, false, 0, false);
}

void screen_mode_set(int32_t mode, int32_t active, int32_t visible, int32_t which)
{
    if (error_pending())
        return;
    bool mode_given = (which & screen_set_mode) != 0;
    bool active_given = (which & screen_set_active) != 0;
    bool visible_given = (which & screen_set_visible) != 0 || active_given;
    if (active_given && (which & screen_set_visible) == 0)
        visible = active;
    ScreenChange change;
    {
        std::lock_guard<std::mutex> guard(surface_lock());
        if (mode_given && mode < 0) {
            change.image_slot = -mode;
            Surface* image = surface_valid_at(change.image_slot);
            if (image == nullptr) {
                raise_error(ErrorCode::invalid_handle);
                return;
            }
            bool other_page = (image->surface_flags & surface_is_page) && change.image_slot != page0_slot();
            if (other_page) {   // a page freed with the old screen cannot become the new one
                raise_error(ErrorCode::illegal_function_call);
                return;
            }
            change.mode = change.image_slot != page0_slot();
        } else if (mode_given) {
            if (!mode_listed(mode)) {
                raise_error(ErrorCode::illegal_function_call);
                return;
            }
            const Surface* first = surface_valid_at(page0_slot());
            change.mode = first == nullptr || first->screen_mode != mode || requests_pending();
        }
        bool page_refused = (active_given && (active < 0 || active > page_number_limit)) ||
                            (visible_given && (visible < 0 || visible > page_number_limit));
        if (page_refused) {
            raise_error(ErrorCode::illegal_function_call);
            return;
        }
        if (!change.mode)
            selection_needed_locked(change, active, active_given, visible, visible_given);
    }
    if (change.mode || change.active || change.visible)
        screen_change_apply(mode, change, active, active_given, visible, visible_given);
}

void text_size_set(int32_t columns, int32_t rows)
{
    if (error_pending())
        return;
    if (columns <= 0 || rows <= 0 || columns > 0xFFFF || rows > 0xFFFF) {   // a record holds 16-bit sizes
        raise_error(ErrorCode::illegal_function_call);
        return;
    }
    int32_t font = rows >= 50 ? 8 : rows >= 43 ? 14 : 16;
    if (columns <= 40)
        font += 1;
    {
        std::lock_guard<std::mutex> guard(surface_lock());
        const Surface* s = surface_valid_at(surfaces.write_slot);
        if (s == nullptr || !s->is_text) {   // pixel screens keep their size
            raise_error(ErrorCode::illegal_function_call);
            return;
        }
        if (s->font == font && s->width == columns && s->height == rows)
            return;
    }
    requested_columns = columns;
    requested_rows = rows;
    requested_font = font;
    screen_mode_set(0, 0, 0, screen_set_mode);
}

void font_set(int32_t font)
{
    if (error_pending())
        return;
    if (!font_is_builtin(font)) {
        raise_error(ErrorCode::invalid_handle);
        return;
    }
    bool text_page = false;
    {
        std::lock_guard<std::mutex> guard(surface_lock());
        Surface* s = surface_valid_at(surfaces.write_slot);
        if (s == nullptr)
            return;
        if (s->is_text && (font_flags[font] & font_usable_on_text) == 0) {
            raise_error(ErrorCode::illegal_function_call);
            return;
        }
        text_page = s->is_text && (s->surface_flags & surface_is_page);
        if (!text_page) {   // one surface: its cursor and region start over in the new font
            s->font = font;
            s->cursor_col = 1;
            s->cursor_row = 1;
            s->pending_wrap = 0;
            surface_region_default(*s);
            return;
        }
    }
    bool paused = composition_pause_take();
    {
        std::lock_guard<std::mutex> guard(surface_lock());
        frame_cache_valid = 0;
        for (int32_t slot : surfaces.page_table)
            if (Surface* page = surface_valid_at(slot))
                page->font = font;
    }
    composition_pause_give(paused);
}

void palette_entry_set(int32_t index, uint32_t colour, int32_t handle)
{
    if (error_pending())
        return;
    std::lock_guard<std::mutex> guard(surface_lock());
    int32_t slot = surface_resolve_locked(handle, ErrorCode::invalid_handle);
    if (slot == 0)
        return;
    Surface* s = surface_valid_at(slot);
    if (s->palette == nullptr || index < 0 || index >= 256) {
        raise_error(ErrorCode::illegal_function_call);
        return;
    }
    s->palette[index] = colour;
}

void view_print(int32_t top, int32_t bottom)
{
    if (pending_error.load() != ErrorCode::none)
        return;
    std::lock_guard<std::mutex> guard(surface_lock());
    Surface* s = write_surface();
    if (s == nullptr)
        return;
    int32_t rows = surface_rows(*s);
    if (top <= 0 || top > rows || bottom < top || bottom > rows) {
        raise_error(ErrorCode::illegal_function_call);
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
    if (pending_error.load() != ErrorCode::none)
        return;
    std::lock_guard<std::mutex> guard(surface_lock());
    Surface* s = write_surface();
    if (s != nullptr)
        clear_screen_locked(*s);
}
