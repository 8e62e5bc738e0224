// The runtime errors the OS file layer's statuses stand for, in one place
// for every statement that opens, reads or writes a file, and for the
// first-byte read of an input open.
#pragma once

#include "core/errors.h"
#include "files/os_file.h"

// The error a failed read or write raises: an unknown record, a transfer the
// file's access refuses, a negative count or position, access denied, and
// path/file access error for everything else (short writes, I/O failures,
// the end of the file where it counts as a failure).
ErrorCode transfer_error(OsFileStatus status);

// The error a failed read of an input file's first byte raises at its open:
// access denied, and path/file access error for every other status (a read
// the record refuses and the end of the file among them).
ErrorCode input_probe_error(OsFileStatus status);

// The error a failed os_file_open raises, from its negated status: not found,
// path not found, access denied, device unavailable, bad file name, file
// already open (a file this program holds that the opener wants alone), and
// file not found for everything else.
ErrorCode open_error(int32_t status);
