// Memory from Windows: VirtualAlloc for zeroed memory, a plain backwards
// search, and WaitOnAddress.
#include "platform/memory_map.h"

#include <windows.h>

void* host_zeroed_pages(size_t size)
{
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void host_pages_release(void* base, size_t)
{
    VirtualFree(base, 0, MEM_RELEASE);
}

const char* host_last_byte(const char* begin, char c, size_t size)
{
    for (const char* at = begin + size; at != begin;) {
        if (*--at == c)
            return at;
    }
    return nullptr;
}

// The system's own wait on an address: the C++ library's fallback for
// systems without a futex can miss a wake-up.
void host_wait_while_equal(std::atomic<uint32_t>& word, uint32_t old)
{
    WaitOnAddress(reinterpret_cast<volatile VOID*>(&word), &old, sizeof old, INFINITE);
}

void host_wait_while_equal_for(std::atomic<uint32_t>& word, uint32_t old, int64_t nanoseconds)
{
    DWORD milliseconds = static_cast<DWORD>((nanoseconds + 999'999) / 1'000'000);
    WaitOnAddress(reinterpret_cast<volatile VOID*>(&word), &old, sizeof old, milliseconds);
}

void host_wake_all_waiting(std::atomic<uint32_t>& word)
{
    WakeByAddressAll(reinterpret_cast<PVOID>(&word));
}

void host_wake_one_waiting(std::atomic<uint32_t>& word)
{
    WakeByAddressSingle(reinterpret_cast<PVOID>(&word));
}
