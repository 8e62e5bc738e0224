// Spooling with plain POSIX calls: O_TMPFILE in $TMPDIR (or /tmp), or a
// file made there and at once unlinked where O_TMPFILE is not supported.
#include "batch/record_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "batch/nff_format.h"

namespace {

constexpr size_t memory_limit = size_t{8} << 20;   // records kept in memory up to this size

// An unnamed file for reading and writing in the temporary folder; -1 with errno set on failure.
int unnamed_file()
{
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    int descriptor = open(path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0)
        return descriptor;
    std::string pattern = path + "/stl2nff-spool.XXXXXX";
    descriptor = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor >= 0)
        unlink(pattern.c_str());
    return descriptor;
}

}   // namespace

RecordSpool::~RecordSpool()
{
    if (descriptor_ >= 0)
        close(descriptor_);
}

bool RecordSpool::write_all(const char* bytes, size_t count, std::string* error)
{
    while (count != 0) {
        ssize_t done = ::write(descriptor_, bytes, count);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0) {
            *error = "a temporary file: " + error_text(errno);
            return false;
        }
        bytes += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}

bool RecordSpool::take(const char* records, size_t facets, std::string* error)
{
    return append(records, facets * stl_record_size, error);
}

bool RecordSpool::append(const char* bytes, size_t count, std::string* error)
{
    size_ += count;
    if (descriptor_ < 0 && memory_.size() + count <= memory_limit) {
        memory_.append(bytes, count);
        return true;
    }
    if (descriptor_ < 0) {
        descriptor_ = unnamed_file();
        if (descriptor_ < 0) {
            *error = "a temporary file: " + error_text(errno);
            return false;
        }
        bool moved = write_all(memory_.data(), memory_.size(), error);
        std::string().swap(memory_);
        if (!moved)
            return false;
    }
    return write_all(bytes, count, error);
}

// Call it after the last append: a file source is given the size reached so far. A second call
// destroys the source that the first one returned.
ByteSource& RecordSpool::source()
{
    if (descriptor_ >= 0)
        source_ = std::make_unique<FileSource>(descriptor_, size_);
    else
        source_ = std::make_unique<MemorySource>(memory_);
    return *source_;
}
