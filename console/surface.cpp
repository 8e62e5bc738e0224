// Screen surfaces: the surface table with its free stack, slots and handles,
// surface creation with the defaults of each screen mode, images, the
// current surfaces, pages, cell copies, and the display snapshot.
#include "console/surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/surface_internal.h"
#include "core/errors.h"
#include "data/fonts.h"

// The state below is one growable array of surface records addressed by slot number, with a stack
// of released slots and a vector mapping page numbers to slots. Creation runs from taking a slot,
// through mode defaults and palette, to allocating a buffer; freeing runs the other way. Callers
// pass handles: a negative one is a negated slot, zero or above is a page number, created on first
// use. Functions ending in _locked expect page_mutex to be held, and their public counterparts
// take it first. The table must be initialised before surfaces are made, and record pointers go
// stale when the array grows.
SurfaceTable surfaces;
int32_t active_page = 0;

// Indexed by font number. A zero left in a width or height entry means no metrics, which the row
// and column calculations test before dividing.
std::array<int32_t, font_table_size> font_width{};
std::array<int32_t, font_table_size> font_height{};
std::array<int32_t, font_table_size> font_flags{};

namespace {

constexpr size_t palette_bytes = 256 * sizeof(uint32_t);
// Ownership bits decide what free_parts releases. A buffer supplied by a caller or a palette
// borrowed from page 0 has its bit clear and survives the surface.
constexpr uint32_t owned_parts = surface_owns_buffer | surface_owns_palette;

// Not recursive: code that already holds it must call the _locked variants, since a public
// function would try to lock it a second time.
std::mutex page_mutex;

// What surface_init gives a new surface of each mode besides the common
// defaults, and how palette_default fills its palette.
enum class PaletteRule { text16, cga4, mono, vga16, ega16, ega_mono, vga256, none };

// One row per supported mode. A mode without a row gets zero from mode_buffer_bytes and no palette
// entries from palette_default.
struct ModeDefaults {
    int32_t mode;
    uint8_t bits_per_cell;
    int32_t font;
    int32_t fg_colour;
    PaletteRule palette;
};

// clang-format off
constexpr ModeDefaults mode_defaults[] = {
    //  mode  bits  font  foreground   palette
    {    0,   16,   16,   7,           PaletteRule::text16 },
    {    1,    2,    8,   3,           PaletteRule::cga4 },
    {    2,    1,    8,   1,           PaletteRule::mono },
    {    7,    4,    8,   15,          PaletteRule::vga16 },
    {    8,    4,    8,   15,          PaletteRule::vga16 },
    {    9,    4,   14,   15,          PaletteRule::ega16 },
    {   10,    2,   14,   3,           PaletteRule::ega_mono },
    {   11,    1,   16,   1,           PaletteRule::mono },
    {   12,    4,   16,   15,          PaletteRule::vga16 },
    {   13,    8,    8,   15,          PaletteRule::vga256 },
    {  256,    8,   16,   15,          PaletteRule::vga256 },
    {   32,   32,   16,   -1,          PaletteRule::none },
};
// clang-format on

const ModeDefaults* defaults_of(int32_t mode)
{
    for (const ModeDefaults& entry : mode_defaults)
        if (entry.mode == mode)
            return &entry;
    return nullptr;
}

bool error_pending()
{
    return pending_error.load() != ErrorCode::none;
}

// Does no range check, so callers validate the slot first. The pointer holds only until the table
// next grows, because realloc may move the records.
Surface* record(int32_t slot)
{
    return surfaces.records + slot;
}

// Clears the pointers and ownership bits after freeing, so a second call on the same record does
// nothing. Borrowed parts are merely forgotten. The slot itself stays taken.
void free_parts(Surface& surface)
{
    if (surface.surface_flags & surface_owns_buffer)
        std::free(surface.buffer);
    if (surface.surface_flags & surface_owns_palette)
        std::free(surface.palette);
    surface.buffer = nullptr;
    surface.palette = nullptr;
    surface.surface_flags &= ~owned_parts;
}

// Text cells are two bytes, character then attribute, so count is in cells and the buffer must
// hold twice that many bytes.
void fill_blank_cells(uint8_t* cells, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        cells[2 * i] = blank_character;
        cells[2 * i + 1] = blank_attribute;
    }
}

// Starting from size_t keeps the product out of int arithmetic, which 65535 x 65535 would
// overflow. An 80 x 25 text surface gives 80 * 25 * 2 = 4000.
size_t buffer_bytes(const Surface& surface)
{
    return size_t{surface.width} * surface.height * surface.bytes_per_cell;
}

}   // namespace

// ---- cells and regions -------------------------------------------------------

uint8_t text_attribute(const Surface& surface)
{
    // Low four bits hold the foreground, the next three the background, the top bit blink.
    // Foreground 20 on background 1 gives 4 | 0x10, and since 20 has bit 16 set, the result is
    // 0x94.
    uint8_t attribute = static_cast<uint8_t>((surface.fg_colour & 15) | ((surface.bg_colour & 7) << 4));
    if (surface.fg_colour & 16)   // blinking foreground
        attribute |= 0x80;
    return attribute;
}

int32_t surface_rows(const Surface& surface)
{
    if (surface.is_text)
        return surface.height;
    // Pixel surfaces divide by the font height: 350 lines in font 14 make 25 rows. An unknown font
    // falls back to the raw height, which avoids dividing by zero. A surface shorter than its font
    // yields 0 rows.
    int32_t font = surface.font;
    if (font < 0 || font >= font_table_size || font_height[font] <= 0)
        return surface.height;
    return surface.height / font_height[font];
}

int32_t surface_text_rows(const Surface& surface)
{
    return surface_rows(surface);
}

int32_t surface_text_columns(const Surface& surface)
{
    if (surface.is_text)
        return surface.width;
    int32_t font = surface.font;
    if (font < 0 || font >= font_table_size || font_width[font] <= 0)
        return std::max<int32_t>(surface.width, 1);
    // The lower bound of 1 covers a surface narrower than one character, so callers can divide or
    // wrap by the result.
    return std::max(surface.width / font_width[font], 1);
}

void surface_colours_default(Surface& surface)
{
    const ModeDefaults* defaults = defaults_of(surface.screen_mode);
    surface.fg_colour = defaults != nullptr ? defaults->fg_colour : 15;
    // True colour keeps alpha in the top byte, so its default background is opaque black rather
    // than plain 0; the other modes store a palette index or text colour.
    surface.bg_colour = surface.screen_mode == 32 ? static_cast<int32_t>(0xFF000000u) : 0;
}

bool font_is_builtin(int32_t font)
{
    for (const FontMetrics& builtin : builtin_fonts)
        if (builtin.number == font)
            return true;
    return false;
}

int64_t mode_buffer_bytes(int32_t mode, int64_t width, int64_t height)
{
    // The sizes are checked first, so that the product below cannot overflow
    // whatever an untrusted caller (a hand-over file) asks for.
    const ModeDefaults* defaults = defaults_of(mode);
    if (defaults == nullptr || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return 0;
    // Largest possible result is 65535 * 65535 * 4 = 17179344900, well inside 64 bits. Modes other
    // than 0 and 32 use one byte per cell even when they have fewer bits per pixel.
    uint64_t bytes_per_cell = mode == 0 ? 2 : mode == 32 ? 4 : 1;
    return static_cast<int64_t>(uint64_t(width) * uint64_t(height) * bytes_per_cell);
}

void surface_region_default(Surface& surface)
{
    surface.view_top = 1;
    // Leaves the last row out of the print region: 25 rows give 1 to 24. The minimum of 1 keeps
    // the region valid on a surface with one row or none. Depends on height and font, so those
    // must be set first.
    surface.view_bottom = static_cast<int16_t>(std::max(surface_rows(surface) - 1, 1));
}

uint8_t* cell_address(Surface& surface, int32_t row, int32_t col)
{
    if (surface.buffer == nullptr || !surface.is_text)
        return nullptr;
    if (row < 1 || row > surface.height || col < 1 || col > surface.width)
        return nullptr;
    // Rows and columns count from 1. With width 80, row 2, column 3 lies at (80 + 2) * 2 = byte
    // 164.
    return surface.buffer + ((size_t(row) - 1) * surface.width + (size_t(col) - 1)) * 2;
}

Surface* surface_valid_at(int32_t slot)
{
    // The range test comes before the record is read. Comparing with count, not capacity, excludes
    // records that have not been handed out yet, and slot 0 is rejected because it stands for "no
    // surface".
    if (slot <= 0 || slot >= surfaces.count || !record(slot)->valid)
        return nullptr;
    return record(slot);
}

// ---- the table and its slots -------------------------------------------------

void surface_table_init()
{
    std::lock_guard<std::mutex> guard(page_mutex);
    font_width.fill(0);
    font_height.fill(0);
    font_flags.fill(0);
    for (const FontMetrics& font : builtin_fonts) {
        font_width[font.number] = font.width;
        font_height[font.number] = font.height;
        font_flags[font.number] = font.flags;
    }
    // Released slots in this range are harmless, as their records were zeroed and carry no
    // ownership bits. Must run before the array is freed, since the buffer and palette pointers
    // live in it.
    for (int32_t slot = 0; slot < surfaces.count; ++slot)
        free_parts(*record(slot));
    std::free(surfaces.records);
    std::free(surfaces.free_stack);
    // Also empties the page table, so old page numbers cannot lead to slots of the new table.
    surfaces = SurfaceTable{};
    surfaces.records = static_cast<Surface*>(std::calloc(surface_table_step, sizeof(Surface)));
    surfaces.free_stack = static_cast<int32_t*>(std::calloc(surface_table_step, sizeof(int32_t)));
    if (surfaces.records == nullptr)
        raise_error(ErrorCode::surface_table_full);
    if (surfaces.free_stack == nullptr)
        raise_error(ErrorCode::surface_free_stack_full);
    surfaces.capacity = surface_table_step;
    surfaces.free_capacity = surface_table_step;
    // Slot 0 is the failure result of the creation functions, and handle 0 means page 0. Slot 1
    // would give handle -1, which image_new and image_copy return on failure.
    for (int i = 0; i < 2; ++i) {   // slots 0 and 1 are never in use
        int32_t slot = surface_slot_take_locked();
        // With valid cleared, surface_slot_release_locked refuses these two, so they cannot reach
        // the free stack and be handed out later.
        record(slot)->valid = 0;
    }
    active_page = 0;
    frame_cache_valid = 0;
}

// Reuses the most recently released slot first and extends the table when the stack is empty.
// Either way the record is all zero apart from valid, which surface_init_locked relies on for the
// fields it does not set. Any Surface pointer or reference held across this call must be fetched
// again.
int32_t surface_slot_take_locked()
{
    int32_t slot;
    if (surfaces.free_top >= 0) {
        slot = surfaces.free_stack[surfaces.free_top--];
    } else {
        if (surfaces.count == surfaces.capacity) {
            size_t grown = size_t(surfaces.capacity) + surface_table_step;
            auto* moved = static_cast<Surface*>(std::realloc(surfaces.records, grown * sizeof(Surface)));
            if (moved == nullptr)
                raise_error(ErrorCode::surface_table_full);
            // realloc leaves the added tail uninitialised; zeroing it gives new records the same
            // state as released ones.
            std::memset(moved + surfaces.capacity, 0, surface_table_step * sizeof(Surface));
            surfaces.records = moved;   // the current surfaces are slots, so nothing else moves
            surfaces.capacity = static_cast<int32_t>(grown);
        }
        slot = surfaces.count++;
    }
    record(slot)->valid = 1;
    return slot;
}

// Drops the record without freeing its buffer or palette; surface_free_locked does both. A second
// release of the same slot returns 0 because valid is already cleared, which keeps duplicates off
// the stack.
int32_t surface_slot_release_locked(int32_t slot)
{
    if (slot < 0 || slot >= surfaces.capacity || !record(slot)->valid)
        return 0;
    // free_top is the index of the top entry, so the stack is full when free_top + 1 equals its
    // capacity. Growing comes before the record is cleared.
    if (surfaces.free_top + 1 == surfaces.free_capacity) {
        size_t grown = size_t(surfaces.free_capacity) + surface_table_step;
        auto* moved = static_cast<int32_t*>(std::realloc(surfaces.free_stack, grown * sizeof(int32_t)));
        if (moved == nullptr)
            raise_error(ErrorCode::surface_free_stack_full);
        surfaces.free_stack = moved;
        surfaces.free_capacity = static_cast<int32_t>(grown);
    }
    std::memset(record(slot), 0, sizeof(Surface));
    surfaces.free_stack[++surfaces.free_top] = slot;
    return 1;
}

int32_t surface_slot_take()
{
    std::lock_guard<std::mutex> guard(page_mutex);
    return surface_slot_take_locked();
}

int32_t surface_slot_release(int32_t slot)
{
    std::lock_guard<std::mutex> guard(page_mutex);
    return surface_slot_release_locked(slot);
}

// Checks the range but not valid, so it also returns records of free and reserved slots;
// surface_valid_at is the stricter lookup.
Surface* surface_at(int32_t slot)
{
    if (slot < 0 || slot >= surfaces.capacity)
        return nullptr;
    return record(slot);
}

// Parts go first, because releasing the slot zeroes the pointers needed to free them. The slot
// must be within the table, as it is not checked before use.
void surface_free_locked(int32_t slot)
{
    free_parts(*record(slot));
    surface_slot_release_locked(slot);
}

// ---- creating surfaces -------------------------------------------------------

int32_t surface_init_locked(uint8_t* buffer, int32_t width, int32_t height, int32_t mode)
{
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF)
        return 0;
    int32_t slot = surface_slot_take_locked();
    Surface& s = *record(slot);
    // Stored without the ownership bit: a buffer passed in stays the caller's to free.
    // surface_new_locked passes null and sets the bit once its own allocation succeeds.
    s.buffer = buffer;
    s.width = static_cast<uint16_t>(width);
    s.height = static_cast<uint16_t>(height);
    s.screen_mode = static_cast<uint16_t>(mode);
    s.bytes_per_cell = 1;
    s.font = 16;
    s.fg_colour = 15;
    const ModeDefaults* defaults = defaults_of(mode);
    if (defaults != nullptr) {
        s.bits_per_cell = defaults->bits_per_cell;
        s.font = defaults->font;
        s.fg_colour = defaults->fg_colour;
    }
    if (mode == 0) {
        s.bytes_per_cell = 2;
        s.is_text = 1;
        s.cursor_visible = 0;
        s.cursor_first_line = 4;
        s.cursor_last_line = 4;
    } else if (mode == 32) {
        s.bytes_per_cell = 4;
        s.bg_colour = static_cast<int32_t>(0xFF000000u);
    }
    if (mode != 32) {
        // Zeroed because palette_default fills just the entries a mode uses, such as the first 16
        // for text, and leaves the rest alone.
        s.palette = static_cast<uint32_t*>(std::calloc(256, sizeof(uint32_t)));
        if (s.palette == nullptr) {
            surface_slot_release_locked(slot);
            return 0;
        }
        s.surface_flags |= surface_owns_palette;
        palette_default(s);
    }
    // Shifting a 32-bit value by 32 is undefined, hence the separate case for true colour.
    // Otherwise 4 bits give 15 and 8 bits give 255.
    s.colour_mask = s.bits_per_cell > 31 ? 0xFFFFFFFFu : (1u << s.bits_per_cell) - 1;
    s.cursor_col = 1;
    s.cursor_row = 1;
    // Needs height, font and is_text already in place, so it comes after the mode settings.
    surface_region_default(s);
    return slot;
}

int32_t surface_new_locked(int32_t width, int32_t height, int32_t mode)
{
    int32_t slot = surface_init_locked(nullptr, width, height, mode);
    if (slot == 0)
        return 0;
    Surface& s = *record(slot);
    size_t bytes = buffer_bytes(s);
    // Text buffers skip zeroing because every cell is filled with a blank below; pixel buffers
    // start at colour 0.
    s.buffer = static_cast<uint8_t*>(mode == 0 ? std::malloc(bytes) : std::calloc(bytes, 1));
    if (s.buffer == nullptr) {
        // Frees the palette that surface_init_locked allocated as well as the slot; releasing the
        // slot alone would lose it.
        surface_free_locked(slot);
        return 0;
    }
    if (mode == 0)
        fill_blank_cells(s.buffer, size_t{s.width} * s.height);
    s.surface_flags |= surface_owns_buffer;
    return slot;
}

int32_t surface_init(uint8_t* buffer, int32_t width, int32_t height, int32_t mode)
{
    std::lock_guard<std::mutex> guard(page_mutex);
    return surface_init_locked(buffer, width, height, mode);
}

int32_t surface_new(int32_t width, int32_t height, int32_t mode)
{
    std::lock_guard<std::mutex> guard(page_mutex);
    return surface_new_locked(width, height, mode);
}

void palette_default(Surface& surface)
{
    const ModeDefaults* defaults = defaults_of(surface.screen_mode);
    uint32_t* palette = surface.palette;
    if (palette == nullptr || defaults == nullptr)
        return;
    switch (defaults->palette) {
    case PaletteRule::text16:
    case PaletteRule::vga16:
        std::memcpy(palette, default_palette_256.data(), 16 * sizeof(uint32_t));
        break;
    case PaletteRule::cga4: {
        // Positions in the 256-colour default palette: pixel value 1 takes entry 3, value 2 entry
        // 5 and value 3 entry 7.
        constexpr int entries[] = {0, 3, 5, 7};
        for (int i = 0; i < 4; ++i)
            palette[i] = default_palette_256[entries[i]];
        break;
    }
    case PaletteRule::mono:
        palette[0] = 0;
        palette[1] = 0xFFFFFF;
        break;
    case PaletteRule::ega16: {
        // Positions in the 64-colour palette. They are not consecutive: colour 6 takes entry 20,
        // and colours 8 to 15 take entries 56 to 63.
        constexpr int entries[] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
        for (int i = 0; i < 16; ++i)
            palette[i] = default_palette_64[entries[i]];
        break;
    }
    case PaletteRule::ega_mono: {
        constexpr uint32_t entries[] = {0, 4, 6, 8};
        for (int i = 0; i < 4; ++i)
            palette[4 + i] = entries[i];
        break;
    }
    case PaletteRule::vga256:
        std::memcpy(palette, default_palette_256.data(), palette_bytes);
        break;
    case PaletteRule::none:
        break;
    }
}

// ---- handles, images and the current surfaces --------------------------------

int32_t surface_resolve_locked(int32_t handle, ErrorCode error_code)
{
    // Handle -5 means slot 5, while 2 means page 2 and may create that page. Creation can grow the
    // table, so callers should resolve every handle before taking record pointers.
    int32_t slot = handle < 0 ? -handle : page_surface_locked(handle);
    if (surface_valid_at(slot) == nullptr) {
        raise_error(error_code);
        return 0;
    }
    return slot;
}

int32_t image_new(int32_t width, int32_t height, int32_t mode, bool mode_given)
{
    if (error_pending())
        return 0;
    if (width <= 0 || height <= 0) {
        raise_error(ErrorCode::illegal_function_call);
        return 0;
    }
    std::lock_guard<std::mutex> guard(page_mutex);
    if (mode_given) {
        bool listed = mode == 0 || mode == 1 || mode == 2 || (mode >= 7 && mode <= 13) || mode == 32 || mode == 256;
        if (!listed) {
            raise_error(ErrorCode::illegal_function_call);
            return 0;
        }
    } else {
        // Without a given mode the image follows the current write surface, and further down also
        // takes its palette, font and colours.
        mode = record(surfaces.write_slot)->screen_mode;
    }
    int32_t slot = surface_new_locked(width, height, mode);
    if (slot == 0)
        return -1;
    // Fetched after surface_new_locked, since creating the image may have moved the table.
    const Surface& from = *record(surfaces.write_slot);
    Surface& image = *record(slot);
    if (!mode_given) {
        if (from.palette != nullptr && image.palette != nullptr)
            std::memcpy(image.palette, from.palette, palette_bytes);
        image.font = from.font;
        image.fg_colour = from.fg_colour;
        image.bg_colour = from.bg_colour;
        image.cursor_col = 1;
        image.cursor_row = 1;
        // Repeated because the inherited font can change the row count on which the region was
        // first based.
        surface_region_default(image);
    }
    return -slot;
}

int32_t image_copy(int32_t handle)
{
    if (error_pending())
        return 0;
    std::lock_guard<std::mutex> guard(page_mutex);
    int32_t source_slot = surface_resolve_locked(handle, ErrorCode::invalid_handle);
    if (source_slot == 0)
        return 0;
    int32_t slot = surface_slot_take_locked();
    Surface& copy = *record(slot);
    const Surface& source = *record(source_slot);   // after the take: the table may have moved
    // Copies the source's pointers and flags too. They are cleared at once, so the copy neither
    // shares storage nor claims to own it, and dropping the page bit lets image_free accept a copy
    // of a page.
    copy = source;
    copy.buffer = nullptr;
    copy.palette = nullptr;
    copy.surface_flags &= ~(owned_parts | surface_is_page);
    size_t bytes = buffer_bytes(source);
    copy.buffer = static_cast<uint8_t*>(std::malloc(bytes));
    if (copy.buffer == nullptr) {
        surface_slot_release_locked(slot);
        return -1;
    }
    if (source.buffer != nullptr)
        std::memcpy(copy.buffer, source.buffer, bytes);
    copy.surface_flags |= surface_owns_buffer;
    if (source.palette != nullptr) {
        copy.palette = static_cast<uint32_t*>(std::malloc(palette_bytes));
        if (copy.palette == nullptr) {
            std::free(copy.buffer);
            surface_slot_release_locked(slot);
            return -1;
        }
        std::memcpy(copy.palette, source.palette, palette_bytes);
        copy.surface_flags |= surface_owns_palette;
    }
    return -slot;
}

void image_free(int32_t handle)
{
    if (error_pending())
        return;
    if (handle >= 0) {   // pages cannot be freed
        raise_error(ErrorCode::illegal_function_call);
        return;
    }
    std::lock_guard<std::mutex> guard(page_mutex);
    int32_t slot = surface_resolve_locked(handle, ErrorCode::invalid_handle);
    if (slot == 0)
        return;
    // A page can also be named by its negated slot, as write_surface_get does, so the sign test
    // above does not catch every page.
    if (record(slot)->surface_flags & surface_is_page) {
        raise_error(ErrorCode::illegal_function_call);
        return;
    }
    // Moves the current surfaces off the slot before it is freed, so they do not point at an empty
    // record or at whatever image reuses the slot.
    if (surfaces.write_slot == slot)
        surfaces.write_slot = surfaces.display_slot;
    if (surfaces.read_slot == slot)
        surfaces.read_slot = surfaces.display_slot;
    surface_free_locked(slot);
}

void write_surface_set(int32_t handle)
{
    if (error_pending())
        return;
    std::lock_guard<std::mutex> guard(page_mutex);
    int32_t slot = surface_resolve_locked(handle, ErrorCode::invalid_handle);
    if (slot != 0)
        surfaces.write_slot = slot;
}

void read_surface_set(int32_t handle)
{
    if (error_pending())
        return;
    std::lock_guard<std::mutex> guard(page_mutex);
    int32_t slot = surface_resolve_locked(handle, ErrorCode::invalid_handle);
    if (slot != 0)
        surfaces.read_slot = slot;
}

int32_t write_surface_get()
{
    // Gives the negated slot even when the surface is a page. Passing it back to write_surface_set
    // selects the same surface again.
    return -surfaces.write_slot;
}

int32_t read_surface_get()
{
    return -surfaces.read_slot;
}

int32_t display_surface_get()
{
    return -surfaces.display_slot;
}

Surface* write_surface()
{
    // Null before the table exists. Otherwise the pointer is good until the table grows, so fetch
    // it again after creating a surface or page.
    return surfaces.records == nullptr ? nullptr : record(surfaces.write_slot);
}

Surface* read_surface()
{
    return surfaces.records == nullptr ? nullptr : record(surfaces.read_slot);
}

Surface* display_surface()
{
    return surfaces.records == nullptr ? nullptr : record(surfaces.display_slot);
}

// ---- pages and copies ----------------------------------------------------------

int32_t page_surface_locked(int32_t page)
{
    if (page < 0)
        return 0;
    std::vector<int32_t>& pages = surfaces.page_table;
    // New entries are 0, meaning not created yet. Asking for page 5 first leaves pages 1 to 4 at 0
    // without allocating buffers for them.
    if (size_t(page) >= pages.size())
        pages.resize(size_t(page) + 1, 0);
    if (pages[page] != 0)
        return pages[page];
    Surface* first = surface_valid_at(pages[0]);
    if (first == nullptr)   // no screen yet: nothing to take the geometry from
        return 0;
    int32_t slot = surface_new_locked(first->width, first->height, first->screen_mode);
    if (slot == 0)
        return 0;
    first = record(pages[0]);   // the table may have moved
    Surface& s = *record(slot);
    // Pages share page 0's palette, so a colour changed there shows on each of them. The private
    // palette is freed and the ownership bit cleared, which prevents a double free; page 0's
    // palette must outlive these pages.
    if (s.palette != nullptr && first->palette != nullptr) {
        std::free(s.palette);
        s.palette = first->palette;
        s.surface_flags &= ~surface_owns_palette;
    }
    s.surface_flags |= surface_is_page;
    s.font = first->font;
    s.cursor_col = 1;
    s.cursor_row = 1;
    surface_region_default(s);
    // Recorded after creation succeeds, so a failed attempt leaves 0 and the next request tries
    // again.
    pages[page] = slot;
    return slot;
}

int64_t screen_bytes_with_page(int32_t page)
{
    std::lock_guard<std::mutex> guard(page_mutex);
    const std::vector<int32_t>& pages = surfaces.page_table;
    int64_t total = 0;
    for (int32_t slot : pages)
        if (const Surface* s = surface_valid_at(slot))
            total += static_cast<int64_t>(buffer_bytes(*s));
    // Works out the cost without creating the page. With three text pages of 4000 bytes each,
    // asking about page 5 gives 12000 + 4000 = 16000; asking about an existing page gives 12000.
    bool missing = page < 0 || size_t(page) >= pages.size() || surface_valid_at(pages[page]) == nullptr;
    const Surface* first = pages.empty() ? nullptr : surface_valid_at(pages[0]);
    if (missing && first != nullptr)
        total += static_cast<int64_t>(buffer_bytes(*first));
    return total;
}

int32_t page_surface(int32_t page)
{
    std::lock_guard<std::mutex> guard(page_mutex);
    return page_surface_locked(page);
}

void surface_copy(int32_t from, int32_t to)
{
    if (error_pending())
        return;
    std::lock_guard<std::mutex> guard(page_mutex);
    int32_t from_slot = surface_resolve_locked(from, ErrorCode::illegal_function_call);
    if (from_slot == 0)
        return;
    int32_t to_slot = surface_resolve_locked(to, ErrorCode::illegal_function_call);
    if (to_slot == 0 || to_slot == from_slot)
        return;
    // Both handles are resolved to slots before any reference is taken, because resolving the
    // second may create a page and move the table.
    const Surface& source = *record(from_slot);
    Surface& target = *record(to_slot);
    bool same_shape = source.bytes_per_cell == target.bytes_per_cell && source.width == target.width &&
                      source.height == target.height;
    // One byte per cell does not imply equal depth. An 8-bit source (mask 255) is refused for a
    // 4-bit target (mask 15), while the reverse copy is allowed.
    if (same_shape && source.bytes_per_cell == 1 && target.colour_mask < source.colour_mask)
        same_shape = false;   // the target cannot hold the source's colours
    if (!same_shape || source.buffer == nullptr || target.buffer == nullptr) {
        raise_error(ErrorCode::illegal_function_call);
        return;
    }
    std::memcpy(target.buffer, source.buffer, buffer_bytes(source));
}

// ---- the lock and the display snapshot ---------------------------------------

std::mutex& surface_lock()
{
    return page_mutex;
}

// Copies everything while holding the lock, so the caller can draw from out afterwards without
// blocking writers. On false, out is left unchanged.
bool display_surface_snapshot(DisplaySnapshot& out)
{
    std::lock_guard<std::mutex> guard(page_mutex);
    if (surfaces.records == nullptr)
        return false;
    const Surface* s = surface_valid_at(surfaces.display_slot);
    if (s == nullptr || s->buffer == nullptr)
        return false;
    out.is_text = s->is_text != 0;
    out.width = s->width;
    out.height = s->height;
    out.bytes_per_cell = s->bytes_per_cell;
    out.font = s->font;
    out.screen_mode = s->screen_mode;
    out.cursor_col = s->cursor_col;
    out.cursor_row = s->cursor_row;
    out.cursor_visible = s->cursor_visible;
    out.cursor_first_line = s->cursor_first_line;
    out.cursor_last_line = s->cursor_last_line;
    out.pending_wrap = s->pending_wrap;
    out.has_palette = s->palette != nullptr;
    // When there is no palette, out.palette keeps its earlier contents, so readers must check
    // has_palette first.
    if (out.has_palette)
        std::memcpy(out.palette.data(), s->palette, palette_bytes);
    size_t bytes = buffer_bytes(*s);
    // Reusing the same snapshot object lets the vector keep its storage between frames of equal or
    // smaller size.
    out.cells.resize(bytes);
    std::memcpy(out.cells.data(), s->buffer, bytes);
    return true;
}
