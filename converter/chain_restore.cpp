// Taking over a predecessor program's state at start-up: when the command
// line ends with the chain tag and a file name, the file's folder, screen
// (mode, text size, font, pages with their records, active and visible page,
// palette) and shared variables are restored, the file is deleted and the tag
// is taken off the command line. The file is untrusted: what it asks for is
// checked before any screen operation runs.
#include <array>
#include <cstring>
#include <vector>

#include "console/surface.h"
#include "converter/converter.h"
#include "core/errors.h"
#include "core/flags.h"
#include "core/machine.h"
#include "files/file_numbers.h"
#include "files/transfer.h"
#include "strings/string_ops.h"

namespace {

constexpr int32_t tail_length = 32;   // the tag and the file name
constexpr int32_t name_length = 12;   // chainNNN.tmp
constexpr int32_t path_capacity = 4096;
constexpr int64_t screen_memory_limit = 64LL << 20;   // bytes a restored screen may take
constexpr int64_t frame_pixel_bytes = 4;              // a composed frame: 32 bits a pixel
constexpr int64_t widest_cell_pixels = 16 * 16;       // the largest built-in font cell
constexpr int32_t text_pages = 8;
constexpr int32_t binary_mode = 2;

enum class ScreenTag : int32_t {
    mode = 256,
    image = 257,
    text_size = 258,
    font = 259,
    page = 260,
    pages_shown = 261,
    palette = 262,
};

bool is(int32_t tag, ScreenTag expected)
{
    return tag == static_cast<int32_t>(expected);
}

// The next little-endian 4-byte value at the file's current position (zero
// past the end, or while an error is pending).
int32_t read_word(int32_t file)
{
    std::array<uint8_t, 4> bytes{};
    file_read_raw(file, -1, bytes.data(), 4);
    return static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                                uint32_t{bytes[3]} << 24);
}

// Bytes read with the file's get statement from its current position.
void get_bytes(int32_t file, void* destination, int32_t count)
{
    TransferDesc descriptor;
    transfer_desc_fill(destination, count, &descriptor);
    file_get(file, 0, &descriptor, false);
}

bool screen_mode_accepted(int32_t mode)
{
    return mode >= 0 && mode <= 13 && !(mode >= 3 && mode <= 6);
}

bool page_accepted(int32_t page)
{
    return page >= 0 && page <= page_number_limit && screen_bytes_with_page(page) <= screen_memory_limit;
}

// A text size: positive, within a record's 16 bits, its eight pages and its
// picture in the window (in any font) within the limit.
bool text_size_accepted(int32_t columns, int32_t rows)
{
    if (columns <= 0 || rows <= 0 || columns > 0xFFFF || rows > 0xFFFF)
        return false;
    int64_t cells = int64_t{columns} * rows;
    const Surface* s = write_surface();
    return s != nullptr && s->is_text && text_pages * cells * 2 <= screen_memory_limit &&
           cells * widest_cell_pixels * frame_pixel_bytes <= screen_memory_limit;
}

// An image to become the screen: a mode it can have, its pixels and its
// picture in the window within the limit (a text image in any font).
bool image_accepted(int32_t mode, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return false;
    int64_t bytes = mode_buffer_bytes(mode, width, height);
    if (bytes <= 0)
        return false;
    int64_t pixels = int64_t{width} * height * (mode == 0 ? widest_cell_pixels : 1);
    return bytes <= screen_memory_limit && pixels * frame_pixel_bytes <= screen_memory_limit;
}

// Optional mode (with text size) and image parts; the next tag, or -1 after a refusal.
int32_t mode_parts(int32_t file, int32_t tag)
{
    if (is(tag, ScreenTag::mode)) {
        int32_t mode = read_word(file);
        if (mode != 0 && !screen_mode_accepted(mode))
            return -1;
        if (mode != 0)
            screen_mode_set(mode, 0, 0, screen_set_mode);
        tag = read_word(file);
        if (is(tag, ScreenTag::text_size)) {
            int32_t columns = read_word(file);
            int32_t rows = read_word(file);
            if (!text_size_accepted(columns, rows))
                return -1;
            text_size_set(columns, rows);
            tag = read_word(file);
        }
    }
    if (is(tag, ScreenTag::image)) {
        int32_t mode = read_word(file);
        int32_t width = read_word(file);
        int32_t height = read_word(file);
        if (!image_accepted(mode, width, height))
            return -1;
        int32_t image = image_new(width, height, mode, true);
        if (image >= -1)   // no memory for it
            return -1;
        screen_mode_set(image, 0, 0, screen_set_mode);
        tag = read_word(file);
    }
    return tag;
}

// One page part: the page becomes active (page 0 shown), its cells and its
// stored record are read over it. False when the file is refused.
bool page_part(int32_t file)
{
    int32_t page = read_word(file);
    if (!page_accepted(page))
        return false;
    screen_mode_set(0, page, 0, screen_set_active | screen_set_visible);
    const Surface* s = write_surface();
    if (s == nullptr)
        return false;
    std::vector<uint8_t> cells(size_t{s->width} * s->height * s->bytes_per_cell);
    file_read_raw(file, -1, cells.data(), static_cast<int32_t>(cells.size()));
    StoredRecord stored{};
    file_read_raw(file, -1, stored.data(), static_cast<int32_t>(stored.size()));
    return surface_record_read_over(write_surface_get(), stored, cells.data(), cells.size()) == ErrorCode::none;
}

// The 256 palette entries of the write surface, and the value that ends the block.
bool palette_part(int32_t file)
{
    const Surface* s = write_surface();
    if (s == nullptr || s->palette == nullptr)
        return false;
    for (int32_t index = 0; index < 256; ++index)
        palette_entry_set(index, static_cast<uint32_t>(read_word(file)), write_surface_get());
    read_word(file);
    return true;
}

// The screen block, part by part in its fixed order; a tag not expected
// where it stands ends the block. Returns none, or the error of a refusal.
ErrorCode chain_screen_restore(int32_t file)
{
    int32_t tag = mode_parts(file, read_word(file));
    if (tag == -1)
        return ErrorCode::illegal_function_call;
    if (is(tag, ScreenTag::font)) {
        int32_t font = read_word(file);
        if (!font_is_builtin(font))
            return ErrorCode::illegal_function_call;
        font_set(font);
        tag = read_word(file);
    }
    while (is(tag, ScreenTag::page)) {
        if (!page_part(file))
            return ErrorCode::illegal_function_call;
        tag = read_word(file);
    }
    if (is(tag, ScreenTag::pages_shown)) {
        int32_t active = read_word(file);
        int32_t visible = read_word(file);
        if (!page_accepted(active) || !page_accepted(visible))
            return ErrorCode::illegal_function_call;
        screen_mode_set(0, active, visible, screen_set_active | screen_set_visible);
        tag = read_word(file);
    }
    if (is(tag, ScreenTag::palette) && !palette_part(file))
        return ErrorCode::illegal_function_call;
    return ErrorCode::none;
}

// While the marker is 1: an ignored 8-byte header and the next shared
// variable's value; the marker after the last variable is read and ignored.
void variable_records(int32_t file)
{
    for (int32_t position = 1; position <= shared_variable_count; ++position) {
        if (read_word(file) != 1)
            return;
        std::array<uint8_t, 8> header{};
        file_read_raw(file, -1, header.data(), 8);
        SharedVariable variable = shared_variable(position);
        file_read_raw(file, -1, variable.address, variable.size);
    }
    read_word(file);
}

bool tagged(StringDesc* line)
{
    if (line == nullptr || line->len < tail_length)
        return false;
    if (string_equal(string_right(line, 4), string_from_cstr(".tmp")) == 0)
        return false;
    StringDesc* tag = string_mid(line, line->len - 31, 25, true);
    return string_equal(tag, string_from_cstr("(unique-tag:=/@*$+-)chain")) != 0;
}

// The command line without the tag and file name, and without the blank before them.
void command_line_shorten()
{
    int32_t kept = command_line->len - tail_length;
    if (kept > 0)
        kept -= 1;
    string_assign(command_line, string_mid(command_line, 1, kept, true));
}

}   // namespace

void chain_restore()
{
    if (!tagged(command_line))
        return;
    StringDesc* name = string_mid(command_line, command_line->len - 11, name_length, true);
    if (std::memchr(name->chars, '*', name_length) != nullptr ||
        std::memchr(name->chars, '?', name_length) != nullptr) {
        // No file can carry a wildcard, and deleting by such a name would
        // remove every file it matches: the chain restore is refused.
        raise_error(ErrorCode::illegal_function_call);
        command_line_shorten();
        return;
    }
    int32_t file = file_next_free();
    file_open(name, binary_mode, 0, 0, file, 0, false);
    int32_t first_word = 0;
    int32_t path_length = 0;
    get_bytes(file, &first_word, 4);
    get_bytes(file, &path_length, 4);
    std::array<char, path_capacity + 1> path{};
    bool path_taken = path_length >= 0 && path_length < path_capacity;
    ErrorCode refusal = path_taken ? ErrorCode::none : ErrorCode::illegal_function_call;
    if (path_taken) {
        if (path_length > 0)
            get_bytes(file, path.data(), path_length);
        refusal = chain_screen_restore(file);
        if (refusal == ErrorCode::none)
            variable_records(file);
    }
    // A refused file is still closed and deleted before its error is raised.
    file_close(file, true);
    file_delete(name);
    if (path_taken && path[0] != 0)
        machine_folder_change(path.data());   // a folder that cannot be entered is ignored
    if (refusal != ErrorCode::none)
        raise_error(refusal);
    command_line_shorten();
}
