// Positioned binary transfer: file_get into a variable's bytes at a 1-based
// position or record number, and the plain file_read_raw, with zeros past
// the end of the file.
#include "files/transfer.h"

#include "core/errors.h"
#include "files/file_numbers.h"
#include "files/status_errors.h"

namespace {

// ok and end_of_file are success; a short read has been zero-filled.
bool read_succeeded(OsFileStatus status)
{
    if (status == OsFileStatus::ok || status == OsFileStatus::end_of_file)
        return true;
    raise_error(transfer_error(status));
    return false;
}

// The open record behind a file number with reading allowed, else null
// after raising 52 or 75.
OsFile* readable_record(int32_t number, int32_t* index)
{
    if (number < 0 || file_number_state(number) != 1) {   // no connection handles here
        raise_error(ErrorCode::bad_file_name_or_number);
        return nullptr;
    }
    *index = file_number_record(number);
    return os_file_record(*index);
}

}   // namespace

TransferDesc* transfer_desc_fill(uint32_t address_low, uint32_t address_high, int32_t length, TransferDesc* descriptor)
{
    descriptor->address = (static_cast<uint64_t>(address_high) << 32) | address_low;
    descriptor->length = length < 0 ? 0 : length;
    return descriptor;
}

TransferDesc* transfer_desc_fill(void* address, int32_t length, TransferDesc* descriptor)
{
    auto value = reinterpret_cast<uintptr_t>(address);
    return transfer_desc_fill(static_cast<uint32_t>(value), static_cast<uint32_t>(uint64_t{value} >> 32), length,
                              descriptor);
}

void file_get(int32_t number, int64_t position, const TransferDesc* descriptor, bool position_given)
{
    if (pending_error != ErrorCode::none)
        return;
    int32_t index = -1;
    OsFile* record = readable_record(number, &index);
    if (record == nullptr)
        return;
    if (record->mode == FileMode::input || record->mode == FileMode::output) {
        raise_error(ErrorCode::bad_file_mode);
        return;
    }
    if (!record->can_read) {
        raise_error(ErrorCode::path_file_access_error);
        return;
    }
    const int64_t length = descriptor->length;
    int64_t offset = -1;
    if (record->mode == FileMode::random) {
        const int64_t record_length = record->record_length;
        if (length > record_length) {
            raise_error(ErrorCode::bad_record_length);
            return;
        }
        if (position_given && (position < 1 || __builtin_mul_overflow(position - 1, record_length, &offset))) {
            raise_error(ErrorCode::bad_record_number);
            return;
        }
    } else if (position_given) {
        if (position < 1) {
            raise_error(ErrorCode::bad_record_number);
            return;
        }
        offset = position - 1;
    }

    void* destination = reinterpret_cast<void*>(static_cast<uintptr_t>(descriptor->address));
    OsFileStatus status = os_file_read(index, offset, destination, length);
    if (!read_succeeded(status))
        return;

    // A random read shorter than its record moves on to the next record.
    if (record->mode == FileMode::random && status == OsFileStatus::ok && length < record->record_length) {
        int64_t base = position_given ? offset : os_file_position(index) - length;
        int64_t next = 0;
        if (__builtin_add_overflow(base, record->record_length, &next) || os_file_seek(index, next) != OsFileStatus::ok)
            raise_error(ErrorCode::bad_file_mode);
    }
}

void file_read_raw(int32_t number, int32_t offset, void* destination, int32_t count)
{
    if (pending_error != ErrorCode::none)
        return;
    int32_t index = -1;
    OsFile* record = readable_record(number, &index);
    if (record == nullptr)
        return;
    if (!record->can_read) {
        raise_error(ErrorCode::path_file_access_error);
        return;
    }
    read_succeeded(os_file_read(index, offset, destination, count));
}
