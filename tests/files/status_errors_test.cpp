// The runtime errors that the OS file layer's statuses raise, for each kind
// of call: a read or write, an open, and the first-byte read of an input
// open, which knows only access denied and the path/file access error.
#include <gtest/gtest.h>

#include "files/status_errors.h"

namespace {

TEST(status_errors, each_status_raises_its_error_for_a_transfer_an_open_and_the_input_probe)
{
    struct Case {
        const char* name;
        OsFileStatus status;
        int transfer, open, probe;
    };
    // clang-format off
    const Case cases[] = {
        // status                                          transfer open probe
        {"short write",        OsFileStatus::short_write,        75,  53,  75},
        {"unknown record",     OsFileStatus::bad_index,          258, 53,  75},
        {"refused by access",  OsFileStatus::refused,            54,  53,  75},
        {"negative argument",  OsFileStatus::negative_argument,  5,   53,  75},
        {"not found",          OsFileStatus::not_found,          75,  53,  75},
        {"path not found",     OsFileStatus::path_not_found,     75,  76,  75},
        {"access denied",      OsFileStatus::access_denied,      70,  70,  70},
        {"device unavailable", OsFileStatus::device_unavailable, 75,  68,  75},
        {"I/O failure",        OsFileStatus::io_failure,         75,  53,  75},
        {"end of file",        OsFileStatus::end_of_file,        75,  53,  75},
        {"bad name",           OsFileStatus::bad_name,           75,  64,  75},
        {"open here already",  OsFileStatus::already_open,       75,  55,  75},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(transfer_error(c.status)), c.transfer) << c.name;
        EXPECT_EQ(static_cast<int>(open_error(static_cast<int32_t>(c.status))), c.open) << c.name;
        EXPECT_EQ(static_cast<int>(input_probe_error(c.status)), c.probe) << c.name;
    }
}

}   // namespace
