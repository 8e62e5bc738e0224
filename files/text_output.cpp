// Sequential text output: file_print writes an item, its fill spaces and a
// line end straight to the file, and keeps the file's print column.
#include "files/text_output.h"

#include <array>
#include <cstring>

#include "core/errors.h"
#include "files/file_numbers.h"
#include "files/status_errors.h"

namespace {

constexpr int64_t zone_width = 14;
constexpr uint8_t carriage_return = 13;
constexpr uint8_t line_feed = 10;
constexpr uint8_t line_end[] = {carriage_return, line_feed};

// The run the fill spaces are written from; at most 15 are ever needed.
std::array<uint8_t, 32> blank_run = [] {
    std::array<uint8_t, 32> run{};
    run.fill(' ');
    return run;
}();

// Writes at the current position; on failure raises the status's error.
bool write_bytes(int32_t index, const void* bytes, int64_t count)
{
    OsFileStatus status = os_file_write(index, -1, bytes, count);
    if (status == OsFileStatus::ok)
        return true;
    raise_error(transfer_error(status));
    return false;
}

// The column after the item's bytes: CR returns to 1, LF leaves it, any
// other byte moves one on.
int64_t column_after(int64_t column, const uint8_t* bytes, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (bytes[i] == carriage_return)
            column = 1;
        else if (bytes[i] != line_feed)
            ++column;
    }
    return column;
}

}   // namespace

void text_output_init()
{
    blank_run.fill(' ');
}

void file_print(int32_t number, const StringDesc* text, bool space_after, bool zone_after, bool newline)
{
    if (pending_error != ErrorCode::none || number < 0)   // negative numbers would be connection handles
        return;
    if (file_number_state(number) != 1) {
        raise_error(ErrorCode::bad_file_name_or_number);
        return;
    }
    int32_t index = file_number_record(number);
    OsFile* record = os_file_record(index);
    if (record->mode != FileMode::output) {
        raise_error(ErrorCode::bad_file_mode);
        return;
    }
    if (!record->can_write) {
        raise_error(ErrorCode::path_file_access_error);
        return;
    }

    const int32_t length = (text != nullptr && text->chars != nullptr && text->len > 0) ? text->len : 0;
    if (!write_bytes(index, length > 0 ? text->chars : nullptr, length))
        return;
    record->print_column = column_after(record->print_column, length > 0 ? text->chars : nullptr, length);

    int64_t fill = 0;
    if (space_after) {
        ++fill;
        ++record->print_column;
    }
    if (zone_after) {
        ++fill;   // at least one space
        ++record->print_column;
        int64_t into_zone = (record->print_column - 1) % zone_width;
        if (into_zone != 0) {
            fill += zone_width - into_zone;
            record->print_column += zone_width - into_zone;
        }
    }
    if (fill > 0 && !write_bytes(index, blank_run.data(), fill))
        return;

    if (newline) {
        if (!write_bytes(index, line_end, sizeof line_end))
            return;
        record->print_column = 1;
    }
}
