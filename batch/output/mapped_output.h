// A new regular output file filled in place from several threads: blocks are
// stored at their final offsets through windows of a shared mapping, the
// disk space reserved ahead of them so that a full disk is an error
// (ENOSPC) and never a fault on a store.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MappedOutput {
public:
    enum class Opened : int32_t { mapped = 0, refused = 1, failed = 2 };

    // Takes an empty regular file: mapped, refused (not a regular file, no
    // reservation or mapping on its file system: write it in order instead),
    // or failed with the reason in error (a full disk).
    static Opened open(int descriptor, std::unique_ptr<MappedOutput>* output, std::string* error);
    ~MappedOutput();   // unmaps what is still mapped; the file keeps its size
    MappedOutput(const MappedOutput&) = delete;
    MappedOutput& operator=(const MappedOutput&) = delete;

    // Reserves the disk space of bytes [0, end) before they are stored, and
    // some way beyond where nobody else is reserving already, from any
    // thread. False with the reason on failure (a full disk).
    bool reserve(uint64_t end, std::string* error);
    // Stores bytes at offset, inside the reserved space, from any thread.
    bool store(uint64_t offset, const char* bytes, size_t size, std::string* error);
    // Unmaps every window and cuts the file to size.
    bool finish(uint64_t size, std::string* error);

private:
    struct Window {
        char* base = nullptr;
        uint64_t stored = 0;   // bytes stored into it; all of them: unmapped
    };
    explicit MappedOutput(int descriptor) : descriptor_(descriptor) {}
    char* window(size_t index, std::string* error);
    void stored(size_t index, size_t size);
    void unmap_all();

    bool extend(uint64_t end, std::string* error);

    int descriptor_;
    std::atomic<uint64_t> reserved_{0};
    std::mutex reserve_mutex_;
    std::mutex mutex_;
    std::vector<Window> windows_;
};
