// The Windows error table, built for Windows and run under Wine by
// windows_tests: for each Windows code the runtime error a failed open gives
// (the file layer's statuses as the Windows codes map to them, every code
// the layer does not list giving "File not found"), the status a failed read
// or write gives, and the text stl2nff-batch shows (what Linux says for the
// same condition). Prints each row that differs and exits with 1 when any does.
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/errors.h"
#include "files/os_file.h"
#include "files/status_errors.h"
#include "platform/host_error.h"
#include "platform/windows/host_error.h"

namespace {

struct Row {
    DWORD code;
    int open_error;       // the runtime error a failed open raises
    int transfer_error;   // the runtime error a failed read or write raises
    const char* text;     // the batch program's message
};

// clang-format off
constexpr Row rows[] = {
    // The codes the file layer lists, row by row.
    {ERROR_PATH_NOT_FOUND,       76, 75, "No such file or directory"},
    {ERROR_TOO_MANY_OPEN_FILES,  53, 75, "Too many open files"},
    {ERROR_WRITE_FAULT,          53, 75, "Input/output error"},
    {ERROR_READ_FAULT,           53, 75, "Input/output error"},
    {ERROR_ACCESS_DENIED,        70, 70, "Permission denied"},
    {ERROR_WRITE_PROTECT,        70, 75, "Read-only file system"},
    {ERROR_LOCK_VIOLATION,       70, 70, "Permission denied"},
    {ERROR_SHARING_VIOLATION,    70, 75, "Permission denied"},
    {ERROR_INVALID_DRIVE,        68, 75, "No such file or directory"},
    {ERROR_NOT_READY,            68, 75, "No such device"},
    {ERROR_FILE_NOT_FOUND,       53, 75, "No such file or directory"},
    // Codes the layer does not list: a file not found, whatever they say.
    {ERROR_BAD_UNIT,             53, 75, "No such device"},
    {ERROR_BAD_NETPATH,          53, 75, "No such file or directory"},
    {ERROR_DEV_NOT_EXIST,        53, 75, "No such device"},
    {ERROR_BAD_NET_NAME,         53, 75, "No such file or directory"},
    {ERROR_DELETE_PENDING,       53, 75, "No such file or directory"},
    {ERROR_INVALID_NAME,         53, 75, "No such file or directory"},
    {ERROR_DIRECTORY,            53, 75, "Not a directory"},
    {ERROR_DISK_FULL,            53, 75, "No space left on device"},
    {ERROR_HANDLE_DISK_FULL,     53, 75, "No space left on device"},
    {ERROR_FILE_TOO_LARGE,       53, 75, "File too large"},
    {ERROR_FILENAME_EXCED_RANGE, 53, 75, "File name too long"},
    {ERROR_ALREADY_EXISTS,       53, 75, "File exists"},
    {ERROR_BROKEN_PIPE,          53, 75, "Broken pipe"},
    {ERROR_NOT_ENOUGH_MEMORY,    53, 75, "Cannot allocate memory"},
    {ERROR_INVALID_PARAMETER,    53, 75, "Invalid argument"},
    {ERROR_NOT_SUPPORTED,        53, 75, "Operation not supported"},
    {12345,                      53, 75, "Input/output error"},
    {0x80070005,                 53, 75, "Input/output error"},   // beyond the codes a failure keeps
};
// clang-format on

int runtime_open_error(int failure)
{
    return error_number(open_error(static_cast<int32_t>(os_status_of(host_open_failure(failure)))));
}

int runtime_transfer_error(int failure)
{
    return error_number(transfer_error(os_status_of(host_transfer_failure(failure))));
}

}   // namespace

int main()
{
    int wrong = 0;
    for (const Row& row : rows) {
        int failure = windows_failure(row.code);
        int opened = runtime_open_error(failure);
        int moved = runtime_transfer_error(failure);
        std::string text = host_error_text(failure);
        if (failure >= 0 || opened != row.open_error || moved != row.transfer_error || text != row.text) {
            std::printf("code %lu: open #%d (want #%d), read or write #%d (want #%d), \"%s\" (want \"%s\")\n",
                        static_cast<unsigned long>(row.code), opened, row.open_error, moved, row.transfer_error,
                        text.c_str(), row.text);
            ++wrong;
        }
    }
    std::printf("%d of %zu Windows error codes as the table says\n", static_cast<int>(std::size(rows)) - wrong,
                std::size(rows));
    return wrong == 0 ? 0 : 1;
}
