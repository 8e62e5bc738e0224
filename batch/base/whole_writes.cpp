// Whole writes through the host layer's file calls, and the host layer's
// texts of errno numbers.
#include "batch/base/whole_writes.h"

#include <algorithm>
#include <cstdint>

#include "platform/file_io.h"
#include "platform/host_error.h"

std::string error_text(int error_number)
{
    return host_error_text(host_failure(error_number));
}

namespace {

bool failed_write(int64_t failure, std::string* error, int* error_number)
{
    *error = host_error_text(failure);
    if (error_number != nullptr)
        *error_number = host_error_number(failure);
    return false;
}

}   // namespace

bool write_pieces_whole(int descriptor, std::span<const std::string_view> pieces, std::string* error, int* error_number)
{
    size_t next = 0;   // the first piece not yet wholly written
    size_t done = 0;   // the bytes of it already written
    for (;;) {
        while (next < pieces.size() && done == pieces[next].size()) {
            ++next;
            done = 0;
        }
        if (next == pieces.size())
            return true;
        HostPiece call[host_most_pieces];
        int count = 0;
        for (size_t i = next; i < pieces.size() && count < host_most_pieces; ++i) {
            size_t from = i == next ? done : 0;
            call[count++] = {pieces[i].data() + from, static_cast<int64_t>(pieces[i].size() - from)};
        }
        int64_t written = host_file_write_pieces(descriptor, call, count);
        if (written < 0)
            return failed_write(written, error, error_number);
        // Past the pieces written whole, into the one the write stopped in.
        for (auto left = static_cast<size_t>(written); left != 0;) {
            size_t taken = std::min(left, pieces[next].size() - done);
            done += taken;
            left -= taken;
            if (done == pieces[next].size()) {
                ++next;
                done = 0;
            }
        }
    }
}

bool write_whole(int descriptor, const char* bytes, size_t count, std::string* error, int* error_number)
{
    while (count != 0) {
        int64_t done = host_file_write(descriptor, bytes, static_cast<int64_t>(count));
        if (done < 0)
            return failed_write(done, error, error_number);
        bytes += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}
