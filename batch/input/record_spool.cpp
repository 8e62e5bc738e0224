// Spooling into memory, then into a file without a name in the temporary folder.
#include "batch/input/record_spool.h"

#include <filesystem>
#include <system_error>

#include "batch/base/quote.h"
#include "batch/base/whole_writes.h"
#include "batch/input/stl_format.h"
#include "platform/file_io.h"
#include "platform/host_error.h"
#include "platform/process_host.h"

namespace {

constexpr size_t memory_limit = size_t{8} << 20;   // records kept in memory up to this size

// "the spool in FOLDER: REASON", kept as the spool's failure.
bool spool_failed(const std::string& reason, std::string* failure, std::string* error)
{
    // The error code keeps a failed lookup from throwing; the message then names the folder in
    // general words.
    std::error_code unknown;
    std::filesystem::path folder = std::filesystem::temp_directory_path(unknown);
    *failure = "the spool in " +
               (unknown ? std::string("the temporary folder") : quote_name(host_name_of_path(folder))) + ": " + reason;
    *error = *failure;
    return false;
}

}   // namespace

RecordSpool::~RecordSpool()
{
    // Readers from source() use this descriptor without owning it, so they must not outlive the
    // spool.
    if (descriptor_ >= 0)
        host_file_close(descriptor_);
}

bool RecordSpool::write_all(const char* bytes, size_t count, std::string* error)
{
    std::string reason;
    // spool_failed returns false, so a failed write both records its reason and yields false.
    return write_whole(descriptor_, bytes, count, &reason) || spool_failed(reason, &failure_, error);
}

bool RecordSpool::take(const char* records, size_t facets, std::string* error)
{
    return append(records, facets * stl_record_size, error);
}

bool RecordSpool::append(const char* bytes, size_t count, std::string* error)
{
    size_ += count;
    // Once a descriptor is open, later bytes go straight to the file. With 8,388,600 bytes held,
    // 50 more would pass the limit of 8,388,608 and cause the move.
    if (descriptor_ < 0 && memory_.size() + count <= memory_limit) {
        memory_.append(bytes, count);
        return true;
    }
    if (descriptor_ < 0) {
        descriptor_ = host_file_make_unnamed();
        if (descriptor_ < 0) {
            int failure = descriptor_;
            descriptor_ = -1;
            return spool_failed(host_error_text(failure), &failure_, error);
        }
        // The held bytes go first, so record i stays at offset 50 i.
        bool moved = write_all(memory_.data(), memory_.size(), error);
        // Swapping with a temporary gives the buffer back; clear() may keep its capacity.
        std::string().swap(memory_);
        if (!moved)
            return false;
    }
    return write_all(bytes, count, error);
}

// Call after the last append: the source's size or view is fixed here, and another call destroys
// the previous source.
ByteSource& RecordSpool::source()
{
    if (descriptor_ >= 0)
        source_ = std::make_unique<FileSource>(descriptor_, size_);
    else
        source_ = std::make_unique<MemorySource>(memory_);
    return *source_;
}
