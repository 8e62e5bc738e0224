// OS file layer: the table of open operating-system files with open, close,
// read, write, seek, position and size on record indices. Knows nothing of
// program file numbers or runtime errors; every result is an OsFileStatus.
#pragma once

#include <cstdint>

#include "platform/host_error.h"
#include "strings/string_store.h"

struct HostFileInfo;

enum class OsFileStatus : int32_t {
    ok = 0,
    short_write = -1,
    bad_index = -2,
    refused = -3,
    negative_argument = -4,
    not_found = -5,
    path_not_found = -6,
    access_denied = -7,
    device_unavailable = -8,
    io_failure = -9,
    end_of_file = -10,
    bad_name = -11,
    already_open = -12,   // open: the file is open here already and the opener wants it alone
};

// How os_file_open treats a missing or non-empty file.
enum class CreateMode : int32_t {
    existing_only = 0,
    open_or_create = 1,
    create_and_empty = 2,
    open_or_create_fallback = 3,   // retries read-only, then write-only
};

// What an open may ask beyond its create mode: that the file exist already
// (nothing is created, whatever the create mode would do), and that it be
// no file this program has open already, under any name (already_open,
// before anything of the file is changed).
struct OpenOptions {
    bool existing_only = false;
    bool not_open_here = false;
};

// File modes as recorded in an open file.
enum class FileMode : uint8_t {
    none = 0,
    random = 1,
    binary = 2,
    input = 3,
    output = 4,   // also append
};

// One open operating-system file, with the statement-level fields of the
// program file number bound to it.
struct OsFile {
    uint8_t in_use;
    uint8_t can_read;
    uint8_t can_write;
    int64_t position;      // offset of the next transfer; the layer's own count
    uint8_t at_eof;        // the latest read came up short
    int32_t file_number;   // bound program file number, 0 = none
    // FileEntry fields
    FileMode mode;
    int64_t record_length;
    int64_t print_column;
};

// Access bits: bit 0 read, bit 1 write. Lock bits: bit 0 others may not
// read, bit 1 others may not write.
inline constexpr uint32_t os_access_read = 1;
inline constexpr uint32_t os_access_write = 2;
inline constexpr uint32_t os_lock_read = 1;
inline constexpr uint32_t os_lock_write = 2;

// The status a failed host call's kind stands for (a missing name, not yet
// told from a missing folder, is not_found).
OsFileStatus os_status_of(HostFileFailure kind);

// Returns the new record index (0 or more) or a negative OsFileStatus. The
// name is the program's bytes; the host gets it in its own spelling.
int32_t os_file_open(const StringDesc* name, uint32_t access, uint32_t lock, CreateMode create,
                     OpenOptions options = {});
OsFileStatus os_file_close(int32_t index);
// offset -1 means the current position; any other value is a 0-based offset to seek to first.
OsFileStatus os_file_read(int32_t index, int64_t offset, void* destination, int64_t count);
OsFileStatus os_file_write(int32_t index, int64_t offset, const void* source, int64_t count);
OsFileStatus os_file_seek(int32_t index, int64_t offset);
int64_t os_file_position(int32_t index);   // or bad_index (-2)
int64_t os_file_size(int32_t index);       // or bad_index (-2) / refused (-3)
bool os_file_valid(int32_t index);
// The record of a valid index, else null.
OsFile* os_file_record(int32_t index);

// True when a record is open on the file the host describes so.
bool os_file_id_open(const HostFileInfo& file);

// The close of an exit that does not wait for the program thread any longer
// (it is held in a system call), from another thread: takes the layer, so
// that every later call is refused at once, and closes the descriptor of
// every open record but the one a call is in progress on. Nothing is lost
// by it: the layer holds no buffer, and each transfer of up to 2 GiB is one
// host call.
// Records are left as they are; the process ends right after.
void os_file_close_for_exit();

// A call made inside every open, with the record taken and before the name is
// looked at: the window tests hold the program thread inside the layer with
// one. None by default, so the layer never reads the environment for it;
// nullptr removes it. Set it before the program thread starts.
using OsFileOpenHook = void (*)();
void os_file_set_open_hook(OsFileOpenHook hook);

// Closes every record and empties the table (tests only); gives a layer
// taken by the exit back.
void os_file_reset();
