// Failed host calls, one convention for the whole host layer: a call that
// fails returns a negative number, its failure, and leaves nothing to be read
// afterwards. The failure's errno number names the condition as Linux names
// it, on every system; on Windows the failure also carries the system's own
// error code, which decides what the runtime's file layer reports.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

// The failure that stands for the errno number error_number: for the
// refusals the layer and its callers make themselves.
constexpr int host_failure(int error_number)
{
    return -error_number;
}

// The errno number of a failure (a negative result of a host call).
int host_error_number(int64_t failure);

// The text of a failure's errno number, as Linux's C library words it.
std::string host_error_text(int64_t failure);

// The same for an error of the C++ library (a system error told as its errno
// number's text on every system).
std::string host_error_code_text(const std::error_code& code);

// What a failure means to the runtime's file layer. A missing name is not
// yet told apart from a missing folder on the way to it (the layer looks
// at the folder); the other kinds are final.
enum class HostFileFailure : int32_t {
    not_found,
    missing,
    path_not_found,
    access_denied,
    device_unavailable,
    io_failure,
};

// The kind of a failed open (and of a failed deletion).
HostFileFailure host_open_failure(int64_t failure);
// The kind of a failed read or write: access denied or an I/O failure.
HostFileFailure host_transfer_failure(int64_t failure);
