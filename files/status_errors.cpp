// The runtime errors the OS file layer's statuses stand for: one table for
// reads and writes, one for opens, and the input open's first-byte read.
#include "files/status_errors.h"

namespace {

// Maps file layer statuses to runtime errors by searching two small tables, one for transfers and
// one for opens. A status without a row gets the fallback of the function that searched, so these
// functions are for failures only: even ok would come back as an error.
struct StatusError {
    OsFileStatus status;
    ErrorCode error;
};

// clang-format off
constexpr StatusError transfer_errors[] = {
    {OsFileStatus::bad_index,         ErrorCode::invalid_handle},
    {OsFileStatus::refused,           ErrorCode::bad_file_mode},
    {OsFileStatus::negative_argument, ErrorCode::illegal_function_call},
    {OsFileStatus::access_denied,     ErrorCode::permission_denied},
};

constexpr StatusError open_errors[] = {
    {OsFileStatus::not_found,          ErrorCode::file_not_found},
    {OsFileStatus::path_not_found,     ErrorCode::path_not_found},
    {OsFileStatus::access_denied,      ErrorCode::permission_denied},
    {OsFileStatus::device_unavailable, ErrorCode::device_unavailable},
    {OsFileStatus::bad_name,           ErrorCode::bad_file_name},
    {OsFileStatus::already_open,       ErrorCode::file_already_open},
};
// clang-format on

}   // namespace

ErrorCode transfer_error(OsFileStatus status)
{
    for (const StatusError& entry : transfer_errors) {
        if (entry.status == status)
            return entry.error;
    }
    // short_write, io_failure and end_of_file have no row and end here.
    return ErrorCode::path_file_access_error;
}

ErrorCode open_error(int32_t status)
{
    // Rows are compared with the negative value itself: -12 gives file_already_open.
    for (const StatusError& entry : open_errors) {
        if (static_cast<int32_t>(entry.status) == status)
            return entry.error;
    }
    return ErrorCode::file_not_found;
}

ErrorCode input_probe_error(OsFileStatus status)
{
    // The transfer table is not used here because it would turn refused into bad_file_mode.
    return status == OsFileStatus::access_denied ? ErrorCode::permission_denied : ErrorCode::path_file_access_error;
}
