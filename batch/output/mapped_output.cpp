// Windows of 8 MiB mapped on first use and unmapped as soon as every byte of
// them is stored, so the mapped pages a conversion holds stay a few windows'
// worth; space reserved a step ahead of the stores.
#include "batch/output/mapped_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_io.h"
#include "platform/host_error.h"
#include "platform/memory_map.h"

namespace {

constexpr uint64_t window_size = uint64_t{8} << 20;
constexpr uint64_t reserve_step = uint64_t{8} << 20;
constexpr uint64_t reserve_ahead = uint64_t{16} << 20;   // reserved beyond the stores where the disk has room

// Failures of a reservation that mean "not here" rather than "no room".
bool refusal(int failure)
{
    int error_number = host_error_number(failure);
    return error_number == EOPNOTSUPP || error_number == EINVAL || error_number == ENODEV || error_number == ESPIPE;
}

}   // namespace

MappedOutput::Opened MappedOutput::open(int descriptor, std::unique_ptr<MappedOutput>* output, std::string* error)
{
    HostFileInfo status;
    if (host_file_info(descriptor, &status) != 0 || status.kind != HostFileKind::regular || status.size != 0)
        return Opened::refused;
    // A window mapped and at once unmapped: the file system maps files.
    void* trial = nullptr;
    if (host_file_map(descriptor, 0, window_size, &trial) != 0)
        return Opened::refused;
    host_file_unmap(trial, window_size);
    std::unique_ptr<MappedOutput> made(new MappedOutput(descriptor));
    int reserved = host_space_reserve(descriptor, 0, 4096);
    if (reserved != 0) {
        if (refusal(reserved))
            return Opened::refused;
        *error = host_error_text(reserved);
        return Opened::failed;
    }
    made->reserved_.store(4096, std::memory_order_relaxed);
    *output = std::move(made);
    return Opened::mapped;
}

MappedOutput::~MappedOutput()
{
    unmap_all();
}

// Extends the reservation to at least end, a step at a time where the disk
// has room for the step; under reserve_mutex_.
bool MappedOutput::extend(uint64_t end, std::string* error)
{
    uint64_t from = reserved_.load(std::memory_order_relaxed);
    if (end <= from)
        return true;
    uint64_t ahead = std::max(end, from + reserve_step);
    int reserved = host_space_reserve(descriptor_, from, ahead - from);
    if (reserved != 0 && ahead > end) {
        ahead = end;
        reserved = host_space_reserve(descriptor_, from, ahead - from);
    }
    if (reserved != 0) {
        *error = host_error_text(reserved);
        return false;
    }
    reserved_.store(ahead, std::memory_order_release);
    return true;
}

bool MappedOutput::reserve(uint64_t end, std::string* error)
{
    uint64_t reserved = reserved_.load(std::memory_order_acquire);
    if (end + reserve_ahead <= reserved)
        return true;
    if (end <= reserved) {
        // Enough for now: reserve the next step unless another thread is
        // at it, so that stores rarely wait for a reservation.
        std::unique_lock<std::mutex> lock(reserve_mutex_, std::try_to_lock);
        std::string ignored;   // a full disk is told when the space is needed
        if (lock.owns_lock())
            extend(end + reserve_ahead, &ignored);
        return true;
    }
    std::lock_guard<std::mutex> lock(reserve_mutex_);
    return extend(end, error);
}

// The window's base, mapped when it is not yet.
char* MappedOutput::window(size_t index, std::string* error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (windows_.size() <= index)
        windows_.resize(index + 1);
    Window& w = windows_[index];
    if (w.base == nullptr) {
        void* base = nullptr;
        int failure = host_file_map(descriptor_, index * window_size, window_size, &base);
        if (failure != 0 && host_error_number(failure) == ENOMEM)
            throw std::bad_alloc();   // no address space left: memory, not the output, ran out
        if (failure != 0) {
            *error = host_error_text(failure);
            return nullptr;
        }
        w.base = static_cast<char*>(base);
    }
    return w.base;
}

// Counts bytes stored into a window; unmaps it once all of it is.
void MappedOutput::stored(size_t index, size_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Window& w = windows_[index];
    w.stored += size;
    if (w.stored == window_size) {
        host_file_unmap(w.base, window_size);
        w.base = nullptr;
    }
}

bool MappedOutput::store(uint64_t offset, const char* bytes, size_t size, std::string* error)
{
    while (size != 0) {
        size_t index = static_cast<size_t>(offset / window_size);
        uint64_t within = offset % window_size;
        size_t piece = static_cast<size_t>(std::min<uint64_t>(size, window_size - within));
        char* base = window(index, error);
        if (base == nullptr)
            return false;
        std::memcpy(base + within, bytes, piece);
        stored(index, piece);
        offset += piece;
        bytes += piece;
        size -= piece;
    }
    return true;
}

void MappedOutput::unmap_all()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (Window& w : windows_) {
        if (w.base != nullptr)
            host_file_unmap(w.base, window_size);
        w.base = nullptr;
    }
}

bool MappedOutput::finish(uint64_t size, std::string* error)
{
    unmap_all();
    int failure = host_file_truncate(descriptor_, static_cast<int64_t>(size));
    if (failure != 0) {
        *error = host_error_text(failure);
        return false;
    }
    return true;
}
