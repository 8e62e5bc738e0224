// Whole writes through the host layer's file calls, and the host layer's
// texts of errno numbers.
#include "batch/base/whole_writes.h"

#include <cstdint>

#include "platform/file_io.h"
#include "platform/host_error.h"

std::string error_text(int error_number)
{
    return host_error_text(host_failure(error_number));
}

bool write_whole(int descriptor, const char* bytes, size_t count, std::string* error, int* error_number)
{
    while (count != 0) {
        int64_t done = host_file_write(descriptor, bytes, static_cast<int64_t>(count));
        if (done < 0) {
            *error = host_error_text(done);
            if (error_number != nullptr)
                *error_number = host_error_number(done);
            return false;
        }
        bytes += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}
