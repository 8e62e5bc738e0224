// The line input editor: echoes typed keys on the write surface, splits the
// line into comma-separated (optionally quoted) fields for the targets,
// refuses keys that would make the line invalid by redrawing it from a
// snapshot of the surface, and stores the fields when Enter is pressed.
#include "console/input.h"

#include <mutex>
#include <string>
#include <vector>

#include "console/print.h"
#include "console/surface.h"
#include "console/surface_internal.h"
#include "core/errors.h"
#include "core/flags.h"
#include "platform/system.h"
#include "strings/string_ops.h"

std::array<StringDesc*, input_max_targets> input_target_table{};
std::array<uint32_t, input_max_targets> input_type_table{};

namespace {

constexpr uint8_t key_bell = 7;
constexpr uint8_t key_backspace = 8;
constexpr uint8_t key_tab = 9;
constexpr uint8_t key_enter = 13;
constexpr uint8_t blank = 32;
constexpr uint8_t quote = 34;
constexpr uint8_t comma = 44;
constexpr size_t line_limit = 255;
constexpr int poll_ms = 10;

struct CursorPlace {
    int16_t col;
    int16_t row;
    uint8_t pending_wrap;
};

// One running input statement.
struct InputEditor {
    int32_t count = 0;
    std::string current;    // the line as typed
    std::string accepted;   // its last version that passed the field check
    int32_t clean_snapshot = 0;
    int32_t drawing_snapshot = 0;
    CursorPlace start{};
    uint8_t saved_cursor_visible = 0;
    int32_t saved_read = 0;
    uint32_t mark = 0;
    int pending_tab_spaces = 0;
    bool pixel_cursor_shown = false;   // the cursor drawn into a pixel surface
    int32_t pixel_cursor_col = 0;
    int32_t pixel_cursor_row = 0;
};

// A descriptor over bytes the caller keeps alive, for printing.
StringDesc view_of(const uint8_t* bytes, int32_t len)
{
    StringDesc view{};
    view.chars = const_cast<uint8_t*>(bytes);
    view.len = len;
    view.is_readonly = 1;
    return view;
}

void print_bytes(const uint8_t* bytes, int32_t len, int32_t line_end)
{
    StringDesc view = view_of(bytes, len);
    print_string(&view, line_end);
}

CursorPlace cursor_of(int32_t handle)
{
    std::lock_guard<std::mutex> guard(surface_lock());
    const Surface* s = surface_at(-handle);
    return {s->cursor_col, s->cursor_row, s->pending_wrap};
}

void cursor_place(int32_t handle, CursorPlace place)
{
    std::lock_guard<std::mutex> guard(surface_lock());
    Surface* s = surface_at(-handle);
    s->cursor_col = place.col;
    s->cursor_row = place.row;
    s->pending_wrap = place.pending_wrap;
}

void cursor_visible_set(uint8_t visible)
{
    std::lock_guard<std::mutex> guard(surface_lock());
    write_surface()->cursor_visible = visible;
}

void target_store(int32_t field, const std::string& text)
{
    StringDesc* target = input_target_table[field];
    if (target != nullptr)
        string_assign(target, string_from_bytes(text.data(), static_cast<int32_t>(text.size())));
}

// Splits the current line into fields and stores the last one; false when
// the line cannot be split into the targets.
bool field_check(const InputEditor& editor)
{
    int32_t field = 0;
    std::string text;
    bool field_start = true;
    bool quoted = false;
    bool closed = false;   // a quoted field has been closed
    for (uint8_t c : editor.current) {
        if (c == comma && !quoted) {
            if (++field >= editor.count)
                return false;
            text.clear();
            field_start = true;
            closed = false;
            continue;
        }
        if (closed)
            return false;
        if (c == quote && field_start) {
            quoted = true;
        } else if (c == quote && quoted) {
            quoted = false;
            closed = true;
        } else {
            text.push_back(static_cast<char>(c));
        }
        field_start = false;
    }
    const StringDesc* target = input_target_table[field];
    if (target != nullptr && target->is_fixed && target->len < static_cast<int32_t>(text.size()))
        return false;
    target_store(field, text);
    return true;
}

// Takes the last byte off the current line and draws the line again over
// the snapshot of the surface as it was before the first key.
void remove_last_and_redraw(InputEditor& editor)
{
    editor.current.pop_back();
    int32_t page = write_surface_get();
    surface_copy(editor.clean_snapshot, editor.drawing_snapshot);
    write_surface_set(editor.drawing_snapshot);
    cursor_place(editor.drawing_snapshot, editor.start);
    for (char c : editor.current) {
        uint8_t byte = static_cast<uint8_t>(c);
        print_bytes(&byte, 1, 0);
    }
    write_surface_set(page);
    surface_copy(editor.drawing_snapshot, page);
    cursor_place(page, cursor_of(editor.drawing_snapshot));
}

// Before each key: check the line; while it is refused, drop its last byte.
void settle_line(InputEditor& editor)
{
    while (!field_check(editor)) {
        if (editor.current.empty())
            return;
        remove_last_and_redraw(editor);
    }
    editor.accepted = editor.current;
}

// On a pixel write surface the editor draws its own cursor at the print
// position by exclusive-or: steady on the palette modes, blinking with bit 9
// of the clock on 256-colour and true-colour surfaces, and removed once a key
// has been taken. It is drawn or removed only when its wanted state changes.
void pixel_cursor_step(InputEditor& editor, bool key_taken)
{
    std::lock_guard<std::mutex> guard(surface_lock());
    Surface* s = write_surface();
    if (s == nullptr || s->is_text)
        return;
    bool blinking = s->bits_per_cell >= 8;
    bool wanted = !key_taken && (!blinking || (clock_ms() & 512) == 0);
    if (wanted == editor.pixel_cursor_shown)
        return;
    if (wanted) {
        editor.pixel_cursor_col = s->cursor_col;
        editor.pixel_cursor_row = s->cursor_row;
    }
    pixel_cursor_xor(*s, editor.pixel_cursor_col, editor.pixel_cursor_row);
    editor.pixel_cursor_shown = wanted;
}

// The next one-character key (a blank owed by a Tab first); false when the
// program is stopping.
bool next_key(InputEditor& editor, uint8_t& key)
{
    if (editor.pending_tab_spaces > 0) {
        --editor.pending_tab_spaces;
        key = blank;
        return true;
    }
    for (;;) {
        pixel_cursor_step(editor, false);
        sleep_ms(poll_ms);
        StringDesc* typed = key_read_string();
        int32_t length = typed == nullptr ? 0 : typed->len;
        if (length == 1)
            key = typed->chars[0];
        temp_release_to(editor.mark, 0);
        if (stop_requested.load() != 0)
            return false;
        if (length == 1) {
            pixel_cursor_step(editor, true);
            return true;
        }
    }
}

void editor_start(InputEditor& editor, int32_t count)
{
    editor.count = count;
    auto_display = 1;
    editor.saved_read = read_surface_get();
    read_surface_set(write_surface_get());
    editor.clean_snapshot = image_copy(write_surface_get());
    if (editor.clean_snapshot >= -1)
        raise_error(ErrorCode::first_snapshot_failed);
    editor.drawing_snapshot = image_copy(write_surface_get());
    if (editor.drawing_snapshot >= -1)
        raise_error(ErrorCode::second_snapshot_failed);
    editor.start = cursor_of(write_surface_get());
    editor.mark = temp_mark();
    editor.saved_cursor_visible = write_surface()->cursor_visible;
    cursor_visible_set(1);
    for (int32_t field = 0; field < count; ++field)   // a fixed-length target fills with blanks
        target_store(field, std::string());
}

void editor_end(InputEditor& editor, int32_t line_end)
{
    if (line_end == 1)
        print_bytes(nullptr, 0, 1);
    cursor_visible_set(editor.saved_cursor_visible);
    image_free(editor.clean_snapshot);
    image_free(editor.drawing_snapshot);
    read_surface_set(editor.saved_read);
}

}   // namespace

void input_fields(int32_t count, int32_t line_end)
{
    if (pending_error.load() != ErrorCode::none)
        return;
    if (count > input_max_targets)   // the tables hold no more targets
        count = input_max_targets;
    if (count < 1)
        count = 1;
    InputEditor editor;
    editor_start(editor, count);
    settle_line(editor);
    for (;;) {
        uint8_t key = 0;
        if (!next_key(editor, key))
            return;   // stopping: nothing is ended, freed or restored
        if (key == key_enter)
            break;
        if (key == key_bell) {
            print_bytes(&key, 1, 0);
        } else if (key == key_backspace) {
            if (!editor.current.empty())
                remove_last_and_redraw(editor);
            settle_line(editor);
        } else if (key == key_tab) {
            editor.pending_tab_spaces = 8 - static_cast<int>(editor.accepted.size() & 7);
        } else if (key == 10 || key == 11 || key == 12 || (key >= 28 && key <= 31)) {
            // cursor and screen control keys do nothing here
        } else if (editor.accepted.size() < line_limit) {
            editor.accepted.push_back(static_cast<char>(key));
            print_bytes(&key, 1, 0);
            editor.current = editor.accepted;
            settle_line(editor);
        }
    }
    editor_end(editor, line_end);
}
