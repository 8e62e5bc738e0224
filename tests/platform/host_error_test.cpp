// Failed host calls on Linux: the errno number a failure carries, its text
// as the C library words it, and what a failed open, read or write means
// to the runtime's file layer.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/file_io.h"
#include "platform/host_error.h"

namespace {

// Each errno value is packed by host_failure into one negative int, which the table test decodes
// three ways: back to the number, to the kind for an open, and to the kind for a transfer. The
// text test feeds the same sort of int to the wording lookup. The last test takes its ints from
// real calls made to fail.
TEST(host_error, errno_numbers_give_the_file_layer_their_kind)
{
    using Kind = HostFileFailure;
    struct Case {
        int error_number;
        // The two kinds can differ for one number: ENOENT is missing for an open but io_failure
        // for a transfer, while EACCES is access_denied for both.
        Kind open;
        Kind transfer;
    };
    // clang-format off
    const Case cases[] = {
        {ENOENT,  Kind::missing,            Kind::io_failure},
        {ENOTDIR, Kind::path_not_found,     Kind::io_failure},
        {EACCES,  Kind::access_denied,      Kind::access_denied},
        {EPERM,   Kind::access_denied,      Kind::access_denied},
        {EROFS,   Kind::access_denied,      Kind::access_denied},
        {ETXTBSY, Kind::access_denied,      Kind::access_denied},
        {EISDIR,  Kind::access_denied,      Kind::access_denied},
        {EMFILE,  Kind::io_failure,         Kind::io_failure},
        {ENFILE,  Kind::io_failure,         Kind::io_failure},
        {EIO,     Kind::io_failure,         Kind::io_failure},
        {ENOSPC,  Kind::io_failure,         Kind::io_failure},
        {EDQUOT,  Kind::io_failure,         Kind::io_failure},
        {EFBIG,   Kind::io_failure,         Kind::io_failure},
        {ENXIO,   Kind::device_unavailable, Kind::io_failure},
        {ENODEV,  Kind::device_unavailable, Kind::io_failure},
        {ELOOP,   Kind::not_found,          Kind::io_failure},
        {EINVAL,  Kind::not_found,          Kind::io_failure},
        {ENAMETOOLONG, Kind::not_found,     Kind::io_failure},
    };
    // clang-format on
    for (const Case& c : cases) {
        int failure = host_failure(c.error_number);
        // Checked apart from the round trip, which could still hold if the number were passed
        // through unnegated.
        EXPECT_LT(failure, 0) << c.error_number;
        EXPECT_EQ(host_error_number(failure), c.error_number);
        EXPECT_EQ(host_open_failure(failure), c.open) << c.error_number;
        EXPECT_EQ(host_transfer_failure(failure), c.transfer) << c.error_number;
    }
}

TEST(host_error, texts_are_the_c_librarys_and_keep_errno)
{
    // A marker value set before the lookups, so that one overwriting errno is caught below.
    errno = EAGAIN;
    EXPECT_EQ(host_error_text(host_failure(ENOENT)), "No such file or directory");
    EXPECT_EQ(host_error_text(host_failure(EROFS)), "Read-only file system");
    EXPECT_EQ(errno, EAGAIN);
    // The generic error code holds EACCES itself, so no host_failure wrapping is needed.
    EXPECT_EQ(host_error_code_text(std::make_error_code(std::errc::permission_denied)), "Permission denied");
}

TEST(host_error, failed_calls_return_their_errno_number_negated)
{
    HostFileInfo info;
    EXPECT_EQ(host_error_number(host_path_info("/nonexistent-folder/x", true, &info)), ENOENT);
    // /etc/passwd is a regular file, so using it as a folder gives ENOTDIR, not ENOENT.
    EXPECT_EQ(host_error_number(host_file_open("/etc/passwd/x", true, false, false, false)), ENOTDIR);
    // Descriptor -1 is never open, so info serves only as a valid address.
    EXPECT_EQ(host_error_number(host_file_read(-1, &info, 1)), EBADF);
    EXPECT_EQ(host_error_number(host_file_rename("/nonexistent-folder/a", "/nonexistent-folder/b")), ENOENT);
}

}   // namespace
