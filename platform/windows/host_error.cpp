// Failures on Windows, from one table of the Windows error codes: each
// code's errno number (what Linux says for the same condition, whose text the
// messages show) and what a failed open means to the runtime's file layer
// (the codes the layer lists; every other code is a file not found). A read
// or write is denied access for ERROR_ACCESS_DENIED and
// ERROR_LOCK_VIOLATION alone.
#include "platform/windows/host_error.h"

#include <cerrno>
#include <cstdint>

#include "platform/host_error.h"

namespace {

using Kind = HostFileFailure;

struct WindowsError {
    DWORD code;
    int error_number;
    HostFileFailure open_kind;
};

// clang-format off
constexpr WindowsError windows_errors[] = {
    {ERROR_INVALID_FUNCTION,      EOPNOTSUPP,   Kind::not_found},            // not supported by the device
    {ERROR_FILE_NOT_FOUND,        ENOENT,       Kind::not_found},            // no such file
    {ERROR_PATH_NOT_FOUND,        ENOENT,       Kind::path_not_found},       // no such folder on the path
    {ERROR_TOO_MANY_OPEN_FILES,   EMFILE,       Kind::io_failure},           // too many open files
    {ERROR_ACCESS_DENIED,         EACCES,       Kind::access_denied},        // access denied
    {ERROR_INVALID_HANDLE,        EBADF,        Kind::not_found},            // handle not open
    {ERROR_NOT_ENOUGH_MEMORY,     ENOMEM,       Kind::not_found},            // out of memory
    {ERROR_OUTOFMEMORY,           ENOMEM,       Kind::not_found},            // out of memory
    {ERROR_INVALID_DRIVE,         ENOENT,       Kind::device_unavailable},   // no such drive
    {ERROR_NOT_SAME_DEVICE,       EXDEV,        Kind::not_found},            // move to another drive
    {ERROR_WRITE_PROTECT,         EROFS,        Kind::access_denied},        // disk write-protected
    {ERROR_BAD_UNIT,              ENODEV,       Kind::not_found},            // no such unit
    {ERROR_NOT_READY,             ENODEV,       Kind::device_unavailable},   // drive not ready
    {ERROR_WRITE_FAULT,           EIO,          Kind::io_failure},           // write failed on the device
    {ERROR_READ_FAULT,            EIO,          Kind::io_failure},           // read failed on the device
    {ERROR_SHARING_VIOLATION,     EACCES,       Kind::access_denied},        // file in use by another
    {ERROR_LOCK_VIOLATION,        EACCES,       Kind::access_denied},        // part of the file locked
    {ERROR_HANDLE_DISK_FULL,      ENOSPC,       Kind::not_found},            // disk full
    {ERROR_NOT_SUPPORTED,         EOPNOTSUPP,   Kind::not_found},            // request not supported
    {ERROR_BAD_NETPATH,           ENOENT,       Kind::not_found},            // no such network path
    {ERROR_DEV_NOT_EXIST,         ENODEV,       Kind::not_found},            // device gone
    {ERROR_NETWORK_ACCESS_DENIED, EACCES,       Kind::not_found},            // network access denied
    {ERROR_BAD_NET_NAME,          ENOENT,       Kind::not_found},            // no such network name
    {ERROR_FILE_EXISTS,           EEXIST,       Kind::not_found},            // file exists
    {ERROR_CANNOT_MAKE,           EACCES,       Kind::not_found},            // folder cannot be made
    {ERROR_INVALID_PARAMETER,     EINVAL,       Kind::not_found},            // bad parameter
    {ERROR_BROKEN_PIPE,           EPIPE,        Kind::not_found},            // pipe closed
    {ERROR_DISK_FULL,             ENOSPC,       Kind::not_found},            // disk full
    {ERROR_INVALID_NAME,          ENOENT,       Kind::not_found},            // bad name syntax
    {ERROR_DIR_NOT_EMPTY,         ENOTEMPTY,    Kind::not_found},            // folder not empty
    {ERROR_BAD_PATHNAME,          ENOENT,       Kind::not_found},            // bad path
    {ERROR_BUSY,                  EBUSY,        Kind::not_found},            // resource in use
    {ERROR_ALREADY_EXISTS,        EEXIST,       Kind::not_found},            // already exists
    {ERROR_FILENAME_EXCED_RANGE,  ENAMETOOLONG, Kind::not_found},            // name too long
    {ERROR_FILE_TOO_LARGE,        EFBIG,        Kind::not_found},            // file too large
    {ERROR_NO_DATA,               EPIPE,        Kind::not_found},            // pipe being closed
    {ERROR_DIRECTORY,             ENOTDIR,      Kind::not_found},            // not a folder
    {ERROR_DELETE_PENDING,        ENOENT,       Kind::not_found},            // deletion pending
    {ERROR_COMMITMENT_LIMIT,      ENOMEM,       Kind::not_found},            // paging file too small
};
// clang-format on

// A failure is minus the errno number in its low bits (Windows' are all
// below 4,096) and the Windows code above them; codes that do not fit are
// kept as 0.
constexpr int errno_bits = 12;
constexpr DWORD largest_kept_code = (DWORD{1} << (31 - errno_bits)) - 1;

// The Windows code a failure carries; 0 for the layer's own refusals.
DWORD windows_failure_code(int64_t failure)
{
    return static_cast<DWORD>((-failure) >> errno_bits);
}

const WindowsError* row_of(DWORD code)
{
    for (const WindowsError& row : windows_errors) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

// The texts of Linux's C library for the errno numbers the table gives.
const char* linux_text(int error_number)
{
    switch (error_number) {
    case EPERM:
        return "Operation not permitted";
    case ENOENT:
        return "No such file or directory";
    case EINTR:
        return "Interrupted system call";
    case EIO:
        return "Input/output error";
    case ENXIO:
        return "No such device or address";
    case EBADF:
        return "Bad file descriptor";
    case EAGAIN:
        return "Resource temporarily unavailable";
    case ENOMEM:
        return "Cannot allocate memory";
    case EACCES:
        return "Permission denied";
    case EBUSY:
        return "Device or resource busy";
    case EEXIST:
        return "File exists";
    case EXDEV:
        return "Invalid cross-device link";
    case ENODEV:
        return "No such device";
    case ENOTDIR:
        return "Not a directory";
    case EISDIR:
        return "Is a directory";
    case EINVAL:
        return "Invalid argument";
    case EMFILE:
        return "Too many open files";
    case EFBIG:
        return "File too large";
    case ENOSPC:
        return "No space left on device";
    case ESPIPE:
        return "Illegal seek";
    case EROFS:
        return "Read-only file system";
    case EPIPE:
        return "Broken pipe";
    case ENAMETOOLONG:
        return "File name too long";
    case ENOTEMPTY:
        return "Directory not empty";
    case ELOOP:
        return "Too many levels of symbolic links";
    case EOPNOTSUPP:
        return "Operation not supported";
    default:
        return nullptr;
    }
}

}   // namespace

int windows_failure(DWORD code)
{
    const WindowsError* row = row_of(code);
    int error_number = row != nullptr ? row->error_number : EIO;
    DWORD kept = code <= largest_kept_code ? code : 0;
    return -(error_number | static_cast<int>(kept << errno_bits));
}

int windows_last_failure()
{
    return windows_failure(GetLastError());
}

int host_error_number(int64_t failure)
{
    return static_cast<int>((-failure) & ((1 << errno_bits) - 1));
}

std::string host_error_text(int64_t failure)
{
    int error_number = host_error_number(failure);
    const char* text = linux_text(error_number);
    return text != nullptr ? text : "Unknown error " + std::to_string(error_number);
}

// A Windows error code (the system category) as its errno number's text.
std::string host_error_code_text(const std::error_code& code)
{
    if (code.category() == std::system_category())
        return host_error_text(windows_failure(static_cast<DWORD>(code.value())));
    if (code.category() == std::generic_category())
        return host_error_text(host_failure(code.value()));
    return code.message();
}

HostFileFailure host_open_failure(int64_t failure)
{
    DWORD code = windows_failure_code(failure);
    if (code == 0) {   // the layer's own refusal: its errno number says it
        switch (host_error_number(failure)) {
        case ENOENT:
            return Kind::missing;
        case EACCES:
        case EISDIR:
            return Kind::access_denied;
        default:
            return Kind::not_found;
        }
    }
    const WindowsError* row = row_of(code);
    return row != nullptr ? row->open_kind : Kind::not_found;
}

HostFileFailure host_transfer_failure(int64_t failure)
{
    DWORD code = windows_failure_code(failure);
    if (code == 0)
        return host_error_number(failure) == EACCES ? Kind::access_denied : Kind::io_failure;
    return code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION ? Kind::access_denied : Kind::io_failure;
}
