// Program file numbers: the number table, the open statement with its mode,
// access and lock codes and the input probe, and close of one or all files.
#include "files/file_numbers.h"

#include <new>
#include <vector>

#include "core/errors.h"
#include "files/status_errors.h"

namespace {

struct FileNumberState {
    // Entry number - 1: the OS record index open under that number, -1 free.
    std::vector<int32_t> file_number_table;
};

FileNumberState file_numbers;

constexpr int32_t number_free = -1;

struct ModeRow {
    FileMode mode;
    uint32_t access;
    CreateMode create;
};

// clang-format off
constexpr ModeRow mode_table[] = {
    /* 0 */ {FileMode::random, os_access_read | os_access_write, CreateMode::open_or_create_fallback},
    /* 1 */ {FileMode::random, os_access_read | os_access_write, CreateMode::open_or_create_fallback},
    /* 2 */ {FileMode::binary, os_access_read | os_access_write, CreateMode::open_or_create_fallback},
    /* 3 */ {FileMode::input,  os_access_read,                   CreateMode::existing_only},
    /* 4 */ {FileMode::output, os_access_write,                  CreateMode::create_and_empty},
    /* 5 */ {FileMode::output, os_access_write,                  CreateMode::open_or_create},   // append
};

// Access code 1 to 3, and lock code 1 to 4 as lock bits.
constexpr uint32_t access_table[] = {0, os_access_read | os_access_write, os_access_read, os_access_write};
constexpr uint32_t lock_table[] = {0, 0, os_lock_read | os_lock_write, os_lock_read, os_lock_write};
// clang-format on

constexpr int32_t append_mode_code = 5;
constexpr int64_t default_record_length = 128;
constexpr uint8_t ctrl_z = 26;

// The first byte of a non-empty input file is read once: a Ctrl-Z there
// marks the file as ended. A failed read leaves the file open under its
// number and raises its error.
void probe_input(int32_t index)
{
    if (os_file_size(index) != 0) {
        uint8_t first = 0;
        OsFileStatus status = os_file_read(index, -1, &first, 1);
        if (status != OsFileStatus::ok) {
            raise_error(input_probe_error(status));
            return;
        }
        if (first == ctrl_z)
            os_file_record(index)->at_eof = 1;
    }
    os_file_seek(index, 0);
}

}   // namespace

int32_t file_number_state(int32_t number)
{
    if (number < 1)
        return -2;
    std::vector<int32_t>& table = file_numbers.file_number_table;
    if (static_cast<size_t>(number) > table.size()) {
        try {
            table.resize(static_cast<size_t>(number), number_free);
        } catch (const std::bad_alloc&) {
            raise_error(ErrorCode::out_of_memory);
            return -2;
        }
        return 0;
    }
    return table[number - 1] == number_free ? 0 : 1;
}

void file_number_bind(int32_t number, int32_t os_index)
{
    if (file_number_state(number) < 0)
        return;
    file_numbers.file_number_table[number - 1] = os_index;
    if (OsFile* record = os_file_record(os_index))
        record->file_number = number;
}

void file_number_unbind(int32_t number)
{
    std::vector<int32_t>& table = file_numbers.file_number_table;
    if (number >= 1 && static_cast<size_t>(number) <= table.size())
        table[number - 1] = number_free;
}

int32_t file_number_record(int32_t number)
{
    const std::vector<int32_t>& table = file_numbers.file_number_table;
    if (number < 1 || static_cast<size_t>(number) > table.size())
        return number_free;
    return table[number - 1];
}

int32_t file_next_free()
{
    const std::vector<int32_t>& table = file_numbers.file_number_table;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i] == number_free)
            return static_cast<int32_t>(i + 1);
    }
    return static_cast<int32_t>(table.size() + 1);
}

int32_t file_number_table_size()
{
    return static_cast<int32_t>(file_numbers.file_number_table.size());
}

void file_open(const StringDesc* name, int32_t mode, int32_t access, int32_t lock, int32_t number,
               int64_t record_length, bool record_length_given, OpenOptions options)
{
    if (pending_error != ErrorCode::none)
        return;
    if (mode == 0)
        mode = 1;
    if (record_length_given && record_length <= 0 && record_length != -1) {
        raise_error(ErrorCode::illegal_function_call);
        return;
    }
    if (mode < 1 || mode > 5 || access < 0 || access > 3 || lock < 0 || lock > 4) {
        raise_error(ErrorCode::illegal_function_call);   // codes the statement never passes
        return;
    }
    int32_t state = file_number_state(number);
    if (state != 0) {
        raise_error(state < 0 ? ErrorCode::bad_file_name_or_number : ErrorCode::file_already_open);
        return;
    }

    const ModeRow& row = mode_table[mode];
    uint32_t access_bits = row.access;
    CreateMode create = row.create;
    if (access != 0) {   // an explicit access has no read-only/write-only fallback
        access_bits = access_table[access];
        if (create == CreateMode::open_or_create_fallback)
            create = CreateMode::open_or_create;
    }
    int32_t index = os_file_open(name, access_bits, lock_table[lock], create, options);
    if (index < 0) {
        raise_error(open_error(index));
        return;
    }

    file_number_bind(number, index);
    OsFile* record = os_file_record(index);
    record->mode = row.mode;
    record->print_column = 1;
    if (row.mode == FileMode::random)
        record->record_length = (record_length_given && record_length != -1) ? record_length : default_record_length;
    if (mode == append_mode_code) {
        int64_t size = os_file_size(index);
        if (size > 0)
            os_file_seek(index, size);
    }
    if (row.mode == FileMode::input)
        probe_input(index);
}

namespace {

// Closes the file a number in use is bound to and frees the number once its
// record is released (a close the exit sequence has taken over releases
// nothing, and the number stays bound).
void close_number(int32_t number)
{
    int32_t index = file_number_record(number);
    os_file_close(index);
    if (!os_file_valid(index))
        file_number_unbind(number);
}

}   // namespace

void file_close(int32_t number, bool one_file)
{
    if (one_file) {
        // The close-all below also serves the exit sequence, which runs
        // whatever error is pending; one-file closes are statements.
        if (pending_error != ErrorCode::none)
            return;
        if (file_number_state(number) == 1)   // a negative number would be a connection handle
            close_number(number);
        return;
    }
    const int32_t size = file_number_table_size();
    for (int32_t n = 1; n <= size; ++n) {
        if (file_number_state(n) == 1)
            close_number(n);
    }
}

void file_numbers_reset()
{
    file_close(0, false);
    os_file_reset();
    file_numbers = FileNumberState{};
}
