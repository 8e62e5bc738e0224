// Positioned reads with zeros past the end, and a file's status compared
// with its status at the start, over the system's descriptors or memory.
#include "batch/input/byte_source.h"

#include <cstring>

#include "batch/input/stl_input.h"
#include "platform/file_io.h"
#include "platform/host_error.h"

namespace {

std::string shrink_message(uint64_t size, uint64_t size_now)
{
    return "the file shrank from " + stl_grouped(size) + " to " + stl_grouped(size_now) +
           " bytes while it was converted";
}

// The message for a file found shorter than the size taken at the start.
bool shrunk(int descriptor, uint64_t size, std::string* error)
{
    HostFileInfo now;
    uint64_t size_now = host_file_info(descriptor, &now) == 0 ? static_cast<uint64_t>(now.size) : 0;
    *error = shrink_message(size, size_now);
    return false;
}

}   // namespace

bool FileSource::read(uint64_t offset, void* out, size_t count, std::string* error)
{
    auto* bytes = static_cast<char*>(out);
    while (count != 0) {
        int64_t done = host_file_pread(descriptor_, bytes, static_cast<int64_t>(count), static_cast<int64_t>(offset));
        if (done < 0) {
            *error = host_error_text(done);
            return false;
        }
        if (done == 0 && shrink_is_error_ && offset < size_)
            return shrunk(descriptor_, size_, error);
        if (done == 0)   // the end of the file: zeros for the rest
            break;
        bytes += done;
        offset += static_cast<uint64_t>(done);
        count -= static_cast<size_t>(done);
    }
    std::memset(bytes, 0, count);
    return true;
}

bool file_unchanged(int descriptor, const HostFileInfo& at_start, std::string* error)
{
    HostFileInfo now;
    int failure = host_file_info(descriptor, &now);
    if (failure != 0) {
        *error = host_error_text(failure);
        return false;
    }
    if (now.size < at_start.size) {
        *error = shrink_message(static_cast<uint64_t>(at_start.size), static_cast<uint64_t>(now.size));
        return false;
    }
    if (now.size != at_start.size || now.modified != at_start.modified ||
        now.status_changed != at_start.status_changed) {
        *error = "the file changed while it was converted";
        return false;
    }
    return true;
}

bool MemorySource::read(uint64_t offset, void* out, size_t count, std::string*)
{
    size_t present = 0;
    if (offset < bytes_.size())
        present = std::min<uint64_t>(count, bytes_.size() - offset);
    if (present != 0)
        std::memcpy(out, bytes_.data() + offset, present);
    std::memset(static_cast<char*>(out) + present, 0, count - present);
    return true;
}
