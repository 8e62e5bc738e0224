// Every global operator new and delete replaced for the allocation sweep's
// copy of stl2nff-batch: counted from main on, and from the Nth one on
// (STL2NFF_TEST_FAIL_ALLOCATION=N) refused as an exhausted heap refuses them;
// with STL2NFF_TEST_FAIL_ON_THREADS set, only those of threads other than
// main's, as a heap refuses the room that threads of their own would need.
// STL2NFF_TEST_ALLOCATION_REPORT names a file told at the end the counts and
// where each thread but main's made its first allocation.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Set once in main before any other thread runs, read by every thread.
struct Allocations {
    std::atomic<bool> counting{false};   // false before main: static set-up is not counted
    uint64_t failing_from = 0;           // the first allocation refused; 0 for none
    bool threads_only = false;           // main's thread is refused nothing
    std::atomic<uint64_t> made{0};       // allocations asked for since main
    std::atomic<uint64_t> refused{0};
    const char* report = nullptr;
    static constexpr size_t most_threads = 256;
    std::atomic<size_t> threads{0};   // threads that allocated, main's not counted
    std::atomic<uint64_t> thread_firsts[most_threads] = {};
};

Allocations allocations;
thread_local bool allocated_here = false;
thread_local bool on_main = false;

bool refuses_next()
{
    if (!allocations.counting.load(std::memory_order_acquire))
        return false;
    uint64_t number = allocations.made.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!allocated_here) {
        allocated_here = true;
        size_t thread = allocations.threads.fetch_add(1, std::memory_order_relaxed);
        if (thread < Allocations::most_threads)
            allocations.thread_firsts[thread].store(number, std::memory_order_relaxed);
    }
    if (allocations.failing_from == 0 || number < allocations.failing_from || (allocations.threads_only && on_main))
        return false;
    allocations.refused.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void* heap_memory(std::size_t size, std::size_t alignment) noexcept
{
    if (size == 0)
        size = 1;
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    void* memory = nullptr;
    return posix_memalign(&memory, alignment, size) == 0 ? memory : nullptr;
}

// What operator new does: asks the new-handler for room until there is some
// or there is no handler; nullptr then.
void* allocate(std::size_t size, std::size_t alignment) noexcept
{
    for (;;) {
        void* memory = refuses_next() ? nullptr : heap_memory(size, alignment);
        if (memory != nullptr)
            return memory;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            return nullptr;
        try {
            handler();
        } catch (...) {
            return nullptr;
        }
    }
}

void* allocate_or_throw(std::size_t size, std::size_t alignment)
{
    void* memory = allocate(size, alignment);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

// "made M refused R firsts F...", written without allocating.
void write_report()
{
    if (allocations.report == nullptr)
        return;
    int file = open(allocations.report, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0)
        return;
    char line[64 + 24 * Allocations::most_threads];
    size_t length = 0;
    auto add_text = [&](const char* text) {
        for (; *text != '\0'; ++text)
            line[length++] = *text;
    };
    auto add_number = [&](uint64_t value) {
        char digits[24];
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count != 0)
            line[length++] = digits[--count];
    };
    add_text("made ");
    add_number(allocations.made.load());
    add_text(" refused ");
    add_number(allocations.refused.load());
    add_text(" firsts");
    size_t threads = std::min(allocations.threads.load(), Allocations::most_threads);
    for (size_t i = 0; i < threads; ++i) {
        add_text(" ");
        add_number(allocations.thread_firsts[i].load());
    }
    add_text("\n");
    ssize_t written = write(file, line, length);
    static_cast<void>(written);
    close(file);
}

}   // namespace

void* operator new(std::size_t size)
{
    return allocate_or_throw(size, 0);
}
void* operator new[](std::size_t size)
{
    return allocate_or_throw(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

// The program's own main, renamed by the linker (--wrap=main), runs once
// the counting is set up.
extern "C" int __real_main(int argc, char** argv);

extern "C" int __wrap_main(int argc, char** argv)
{
    if (const char* failing = std::getenv("STL2NFF_TEST_FAIL_ALLOCATION"))
        allocations.failing_from = std::strtoull(failing, nullptr, 10);
    allocations.threads_only = std::getenv("STL2NFF_TEST_FAIL_ON_THREADS") != nullptr;
    allocations.report = std::getenv("STL2NFF_TEST_ALLOCATION_REPORT");
    if (allocations.report != nullptr && std::atexit(write_report) != 0)
        return 125;
    allocated_here = true;   // main's thread is not among the threads started
    on_main = true;
    allocations.counting.store(true, std::memory_order_release);
    return __real_main(argc, argv);
}
