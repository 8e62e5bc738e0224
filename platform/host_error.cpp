// Failures on Linux: the negated errno, worded by strerror_r, and the
// errno numbers the runtime's file layer reads as one of its kinds.
#include "platform/host_error.h"

#include <cerrno>
#include <cstring>

namespace {

struct ErrnoKind {
    int error_number;
    HostFileFailure kind;
};

// clang-format off
constexpr ErrnoKind errno_kinds[] = {
    {ENOENT,  HostFileFailure::missing},
    {ENOTDIR, HostFileFailure::path_not_found},
    {EACCES,  HostFileFailure::access_denied},      {EPERM,   HostFileFailure::access_denied},
    {EROFS,   HostFileFailure::access_denied},      {ETXTBSY, HostFileFailure::access_denied},
    {EISDIR,  HostFileFailure::access_denied},
    {EMFILE,  HostFileFailure::io_failure},         {ENFILE,  HostFileFailure::io_failure},
    {EIO,     HostFileFailure::io_failure},         {ENOSPC,  HostFileFailure::io_failure},
    {EFBIG,   HostFileFailure::io_failure},         {EDQUOT,  HostFileFailure::io_failure},
    {ENXIO,   HostFileFailure::device_unavailable}, {ENODEV,  HostFileFailure::device_unavailable},
};
// clang-format on

HostFileFailure kind_of(int error_number, HostFileFailure otherwise)
{
    for (const ErrnoKind& entry : errno_kinds) {
        if (entry.error_number == error_number)
            return entry.kind;
    }
    return otherwise;
}

// strerror_r in either of its forms: the GNU one returns the text, the
// POSIX one fills the buffer and returns 0.
[[maybe_unused]] const char* error_text_of(const char* text, const char*)
{
    return text;
}

[[maybe_unused]] const char* error_text_of(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}

}   // namespace

int host_error_number(int64_t failure)
{
    return static_cast<int>(-failure);
}

// strerror_r, not strerror: messages are made on worker threads, and
// strerror may return a buffer shared by all of them. errno is kept.
std::string host_error_text(int64_t failure)
{
    int saved = errno;
    char buffer[256];
    std::string text = error_text_of(strerror_r(host_error_number(failure), buffer, sizeof buffer), buffer);
    errno = saved;
    return text;
}

std::string host_error_code_text(const std::error_code& code)
{
    return code.message();
}

HostFileFailure host_open_failure(int64_t failure)
{
    return kind_of(host_error_number(failure), HostFileFailure::not_found);
}

HostFileFailure host_transfer_failure(int64_t failure)
{
    HostFileFailure kind = kind_of(host_error_number(failure), HostFileFailure::io_failure);
    return kind == HostFileFailure::access_denied ? kind : HostFileFailure::io_failure;
}
