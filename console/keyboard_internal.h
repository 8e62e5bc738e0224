// Inside the console: the keyboard entries without their mutex, for the
// callers (take-over, lock-key comparison) that hold it across several steps.
#pragma once

#include <cstdint>
#include <mutex>

std::mutex& keyboard_mutex();

// All of these expect keyboard_mutex() to be held.
bool held_contains(uint32_t code);
void held_put_in(uint32_t code);      // held_add
void held_take_out(uint32_t code);    // held_remove
void flags_rewrite();                 // key_flags_update
void press_locked(uint32_t code);     // key_press
void release_locked(uint32_t code);   // key_release
// Head and tail of the key ring back to the first slot: nothing waits.
void ring_empty();
