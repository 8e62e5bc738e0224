// Memory of a conversion on huge pages where the system grants them: the
// buffers of a ring of formatting threads in one piece, and a merging
// writer's large tables.
#pragma once

#include <cstddef>
#include <new>

#include "batch/writing/nff_writer.h"
#include "platform/memory_map.h"

// Zeroed memory in one piece, on huge pages where the system grants them:
// a handful of page faults, each clearing 2 MiB on the thread that first
// touches it, instead of thousands; untouched parts cost nothing.
class PageArena {
public:
    explicit PageArena(size_t size) : size_((size + huge_page - 1) / huge_page * huge_page)
    {
        void* base = host_zeroed_pages(size_);
        if (base == nullptr)
            throw std::bad_alloc();
        base_ = static_cast<char*>(base);
    }
    ~PageArena() { host_pages_release(base_, size_); }
    PageArena(const PageArena&) = delete;
    PageArena& operator=(const PageArena&) = delete;

    // The next size bytes, aligned for any entry.
    char* take(size_t size)
    {
        char* part = base_ + used_;
        used_ += (size + 63) / 64 * 64;
        return part;
    }

private:
    static constexpr size_t huge_page = size_t{2} << 20;
    size_t size_;
    char* base_ = nullptr;
    size_t used_ = 0;
};

// A writer's large tables on huge pages where the system grants them: a
// table read at random then misses few address translations, and a few
// page faults clear it instead of thousands.
class HugePageTables : public NffTableMemory {
public:
    // Whole huge pages at a huge page's boundary; a small table from the
    // heap, where a huge page would cost more to clear than it saves.
    void* take(size_t size) override
    {
        if (size < small)
            return ::operator new(size);
        void* memory = host_zeroed_pages(rounded(size));
        if (memory == nullptr)
            throw std::bad_alloc();
        return memory;
    }
    void give_back(void* memory, size_t size) noexcept override
    {
        if (size < small)
            ::operator delete(memory);
        else
            host_pages_release(memory, rounded(size));
    }

private:
    static constexpr size_t huge_page = size_t{2} << 20;
    static constexpr size_t small = 2 * huge_page;
    static size_t rounded(size_t size) { return (size + huge_page - 1) / huge_page * huge_page; }
};
