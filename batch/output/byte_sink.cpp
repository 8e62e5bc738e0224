// Collected writes to a descriptor: small pieces gathered up to a megabyte,
// large ones written as they come.
#include "batch/output/byte_sink.h"

#include "batch/base/whole_writes.h"

namespace {

constexpr size_t direct_limit = 1 << 16;    // larger pieces are written as they are
constexpr size_t collect_limit = 1 << 20;   // smaller ones are collected up to this size

}   // namespace

FileSink::FileSink(int descriptor) : descriptor_(descriptor)
{
    pending_.reserve(collect_limit);
}

bool FileSink::write(const char* bytes, size_t count, std::string* error)
{
    if (count < direct_limit && pending_.size() + count <= collect_limit) {
        pending_.append(bytes, count);
        return true;
    }
    if (!flush(error))
        return false;
    if (count < direct_limit) {
        pending_.append(bytes, count);
        return true;
    }
    return write_whole(descriptor_, bytes, count, error, &failed_error_number_);
}

bool FileSink::flush(std::string* error)
{
    bool written = write_whole(descriptor_, pending_.data(), pending_.size(), error, &failed_error_number_);
    pending_.clear();
    return written;
}

bool FileSink::write_pieces(std::span<const std::string_view> pieces, std::string* error)
{
    return flush(error) && write_pieces_whole(descriptor_, pieces, error, &failed_error_number_);
}
