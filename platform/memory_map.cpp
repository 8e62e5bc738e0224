// Memory from Linux: mmap of anonymous memory advised onto huge pages,
// memrchr, and futex waits on a word.
#include "platform/memory_map.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>

void* host_zeroed_pages(size_t size)
{
    // Mapped a huge page larger and trimmed to start at a huge page's
    // boundary, so that the system can back all of it with huge pages.
    constexpr size_t huge_page = size_t{2} << 20;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size = (size + page - 1) / page * page;
    void* mapped = mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    char* start = static_cast<char*>(mapped);
    char* base = start + (huge_page - reinterpret_cast<uintptr_t>(start) % huge_page) % huge_page;
    if (base > start)
        munmap(start, static_cast<size_t>(base - start));
    if (start + huge_page > base)
        munmap(base + size, static_cast<size_t>(start + huge_page - base));
    madvise(base, size, MADV_HUGEPAGE);
    return base;
}

void host_pages_release(void* base, size_t size)
{
    munmap(base, size);
}

const char* host_last_byte(const char* begin, char c, size_t size)
{
    return static_cast<const char*>(memrchr(begin, c, size));
}

// The futex itself, with no spinning or yielding before it: a waiter that
// spins takes the processor from the thread it waits for when the two share
// one.
void host_wait_while_equal(std::atomic<uint32_t>& word, uint32_t old)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, old, nullptr, nullptr, 0);
}

void host_wait_while_equal_for(std::atomic<uint32_t>& word, uint32_t old, int64_t nanoseconds)
{
    timespec most{static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, old, &most, nullptr, 0);
}

void host_wake_all_waiting(std::atomic<uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void host_wake_one_waiting(std::atomic<uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
