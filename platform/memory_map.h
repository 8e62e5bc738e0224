// Memory from the host: a file's bytes mapped for reading and writing,
// zeroed memory on huge pages, a backwards byte search, and waits on an
// address with their wake-ups.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Disk space for bytes [offset, offset + length) of the file, so that a
// later store into a mapping of them cannot meet a full disk: 0 or a
// failure (on Windows always "Operation not supported").
int host_space_reserve(int descriptor, uint64_t offset, uint64_t length);

// size bytes of the file at offset, mapped for reading and writing and
// shared with the file: 0 with *base set, or a failure.
int host_file_map(int descriptor, uint64_t offset, size_t size, void** base);
void host_file_unmap(void* base, size_t size);

// Zeroed memory, starting at a huge page's boundary and on huge pages where
// the system grants them; nullptr when there is none.
void* host_zeroed_pages(size_t size);
void host_pages_release(void* base, size_t size);

// The last byte equal to c among the size bytes at begin, or nullptr.
const char* host_last_byte(const char* begin, char c, size_t size);

// Waits until word no longer holds old or a wake-up comes (it may also end
// early: the caller looks again), on the system's own wait so that no
// wake-up is lost; and wakes every thread that waits on word.
void host_wait_while_equal(std::atomic<uint32_t>& word, uint32_t old);
void host_wake_all_waiting(std::atomic<uint32_t>& word);
