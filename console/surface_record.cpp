// The stored Surface record: the 176-byte little-endian image of a page's
// record that a chain file carries after the page's cells, written from
// a surface and read back over a page with every position kept on the page.
#include <algorithm>
#include <cstring>

#include "console/surface.h"
#include "console/surface_internal.h"
#include "core/errors.h"
#include "data/fonts.h"

namespace {

// Byte offsets of the fields this system keeps.
enum class RecordField : size_t {
    // Each value is a byte offset, and the width comes from the type given to put or get: width
    // fills bytes 20 and 21, so a 4-byte access there would run into height at 22.
    valid = 16,
    is_text = 17,
    width = 20,
    height = 22,
    bytes_per_cell = 24,
    bits_per_cell = 25,
    colour_mask = 28,
    screen_mode = 32,
    fg_colour = 36,
    bg_colour = 40,
    font = 48,
    view_top = 52,
    view_bottom = 54,
    cursor_col = 56,
    cursor_row = 58,
    cursor_visible = 60,
    cursor_first_line = 61,
    cursor_last_line = 62,
    // No put or get uses this offset or the palette's, so both stay zero in the image; an address
    // would mean nothing to another process.
    buffer = 64,
    surface_flags = 68,
    palette = 72,
    transparent_colour = 76,
    pending_wrap = 81,
    glyph_mode = 82,
};

// Writes sizeof(T) bytes, lowest first: 640 as uint16_t becomes 0x80, then 0x02.
template <typename T>
void put(StoredRecord& out, RecordField field, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out[static_cast<size_t>(field) + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

// T also decides the sign: bytes FF FF give 65535 as uint16_t but -1 as int16_t.
template <typename T>
T get(const StoredRecord& in, RecordField field)
{
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= uint64_t{in[static_cast<size_t>(field) + i]} << (8 * i);
    return static_cast<T>(value);
}

// A stored font is taken only when it is a built-in font the surface can use;
// fonts above 31 (loadable ones) and unknown numbers keep the page's own.
int32_t font_taken(const Surface& page, int32_t stored)
{
    // Must come first, because the number is from the file and indexes font_flags in the next
    // test.
    if (!font_is_builtin(stored))
        return page.font;
    if (page.is_text && (font_flags[stored] & font_usable_on_text) == 0)
        return page.font;
    return stored;
}

}   // namespace

void surface_record_store(const Surface& s, StoredRecord& out)
{
    // Bytes that no put below covers are zero, whatever out held before.
    out.fill(0);
    put<uint8_t>(out, RecordField::valid, s.valid);
    put<uint8_t>(out, RecordField::is_text, s.is_text);
    put<uint16_t>(out, RecordField::width, s.width);
    put<uint16_t>(out, RecordField::height, s.height);
    put<uint8_t>(out, RecordField::bytes_per_cell, s.bytes_per_cell);
    put<uint8_t>(out, RecordField::bits_per_cell, s.bits_per_cell);
    put<uint32_t>(out, RecordField::colour_mask, s.colour_mask);
    put<uint16_t>(out, RecordField::screen_mode, s.screen_mode);
    put<uint32_t>(out, RecordField::fg_colour, static_cast<uint32_t>(s.fg_colour));
    put<uint32_t>(out, RecordField::bg_colour, static_cast<uint32_t>(s.bg_colour));
    put<uint32_t>(out, RecordField::font, static_cast<uint32_t>(s.font));
    put<uint16_t>(out, RecordField::view_top, static_cast<uint16_t>(s.view_top));
    put<uint16_t>(out, RecordField::view_bottom, static_cast<uint16_t>(s.view_bottom));
    put<uint16_t>(out, RecordField::cursor_col, static_cast<uint16_t>(s.cursor_col));
    put<uint16_t>(out, RecordField::cursor_row, static_cast<uint16_t>(s.cursor_row));
    put<uint8_t>(out, RecordField::cursor_visible, s.cursor_visible);
    put<uint8_t>(out, RecordField::cursor_first_line, s.cursor_first_line);
    put<uint8_t>(out, RecordField::cursor_last_line, s.cursor_last_line);
    put<uint32_t>(out, RecordField::surface_flags, s.surface_flags);
    // A constant, like glyph_mode below: neither comes from the surface, and reading a record back
    // ignores both.
    put<uint32_t>(out, RecordField::transparent_colour, 0xFFFFFFFFu);
    put<uint8_t>(out, RecordField::pending_wrap, s.pending_wrap);
    put<uint8_t>(out, RecordField::glyph_mode, 3);
}

// Every refusal comes before the first write to the page, so a refused record leaves its cells and
// fields as they were. With cells null only the record is applied.
ErrorCode surface_record_read_over(int32_t handle, const StoredRecord& stored, const uint8_t* cells, size_t cell_bytes)
{
    // Nothing is applied in this case although none is returned; the pending error is what tells
    // the caller.
    if (pending_error.load() != ErrorCode::none)
        return ErrorCode::none;
    std::lock_guard<std::mutex> guard(surface_lock());
    // Zero and up is a page number, while a negative handle names its slot directly: -5 is slot 5.
    int32_t slot = handle < 0 ? -handle : page_surface_locked(handle);
    if (surface_valid_at(slot) == nullptr)
        return ErrorCode::invalid_handle;
    // Taken only after the page lookup and used under the lock, since the table's records move
    // when it grows.
    Surface& page = *surface_at(slot);
    bool same_shape = get<uint16_t>(stored, RecordField::width) == page.width &&
                      get<uint16_t>(stored, RecordField::height) == page.height &&
                      get<uint8_t>(stored, RecordField::bytes_per_cell) == page.bytes_per_cell;
    // Widening the first factor makes the whole product size_t; 65535 x 65535 would overflow a
    // 32-bit int.
    size_t page_bytes = size_t{page.width} * page.height * page.bytes_per_cell;
    if (!same_shape || page.buffer == nullptr || (cells != nullptr && cell_bytes != page_bytes))
        return ErrorCode::illegal_function_call;
    if (cells != nullptr)
        std::memcpy(page.buffer, cells, page_bytes);
    // The page keeps what describes its memory (buffer, palette, ownership,
    // kind, mode, colour depth); the rest is the predecessor's.
    page.fg_colour = static_cast<int32_t>(get<uint32_t>(stored, RecordField::fg_colour));
    page.bg_colour = static_cast<int32_t>(get<uint32_t>(stored, RecordField::bg_colour));
    // Has to precede surface_rows below: a pixel page 480 high has 30 rows in a font 16 high, but
    // 60 in one 8 high.
    page.font = font_taken(page, static_cast<int32_t>(get<uint32_t>(stored, RecordField::font)));
    page.cursor_visible = get<uint8_t>(stored, RecordField::cursor_visible) != 0 ? 1 : 0;
    page.cursor_first_line = get<uint8_t>(stored, RecordField::cursor_first_line);
    page.cursor_last_line = get<uint8_t>(stored, RecordField::cursor_last_line);
    uint8_t wrap = get<uint8_t>(stored, RecordField::pending_wrap);
    // 0 to 2 are kept; anything else, such as 7, becomes 1.
    page.pending_wrap = wrap <= 2 ? wrap : 1;
    // Positions are clamped into the page as laid out in its (new) font.
    int32_t rows = surface_rows(page);
    int32_t columns = surface_text_columns(page);
    int32_t top = get<int16_t>(stored, RecordField::view_top);
    int32_t bottom = get<int16_t>(stored, RecordField::view_bottom);
    // The region is taken whole or not at all: with 25 rows, 1 to 24 is kept, while 5 to 30 falls
    // back to the default instead of being cut to 5 to 25.
    if (top >= 1 && top <= bottom && bottom <= rows) {
        page.view_top = static_cast<int16_t>(top);
        page.view_bottom = static_cast<int16_t>(bottom);
    } else {
        surface_region_default(page);
    }
    int32_t col = get<int16_t>(stored, RecordField::cursor_col);
    int32_t row = get<int16_t>(stored, RecordField::cursor_row);
    // The inner max keeps the upper bound at 1 or more, as std::clamp is undefined when it lies
    // below the lower one. On 80 columns, 200 becomes 80 and -1 becomes 1.
    page.cursor_col = static_cast<int16_t>(std::clamp(col, 1, std::max(columns, 1)));
    // Bounded by the page's rows, not the print region, so the cursor may stand below view_bottom.
    page.cursor_row = static_cast<int16_t>(std::clamp(row, 1, std::max(rows, 1)));
    frame_cache_valid = 0;
    return ErrorCode::none;
}
