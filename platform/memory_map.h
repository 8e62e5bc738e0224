// Memory from the host: zeroed memory on huge pages, a backwards byte
// search, and waits on an address with their wake-ups.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Zeroed memory, starting at a huge page's boundary and on huge pages where
// the system grants them; nullptr when there is none.
void* host_zeroed_pages(size_t size);
void host_pages_release(void* base, size_t size);

// The last byte equal to c among the size bytes at begin, or nullptr.
const char* host_last_byte(const char* begin, char c, size_t size);

// Waits until word no longer holds old or a wake-up comes (it may also end
// early: the caller looks again), on the system's own wait so that no
// wake-up is lost; and wakes every thread that waits on word, or one of them.
void host_wait_while_equal(std::atomic<uint32_t>& word, uint32_t old);
// The same wait, for at most nanoseconds.
void host_wait_while_equal_for(std::atomic<uint32_t>& word, uint32_t old, int64_t nanoseconds);
void host_wake_all_waiting(std::atomic<uint32_t>& word);
void host_wake_one_waiting(std::atomic<uint32_t>& word);
