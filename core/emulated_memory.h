// The emulated memory block: a zero-filled stand-in for the real-mode address
// space of the console runtime, with its fixed areas (key ring and keyboard
// flags near 1024, low-memory strings from 1280, video areas at 0xA0000/0xB8000).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

inline constexpr size_t emulated_memory_size = 1114099;

// Fixed emulated addresses.
inline constexpr size_t key_flags_address = 1047;   // keyboard flag byte 1 (1048 is byte 2)
inline constexpr size_t key_flags2_address = 1048;
inline constexpr size_t key_flags3_address = 1174;
inline constexpr size_t key_ring_base = 1024;   // head, tail and slots are offsets from here
inline constexpr size_t key_ring_head_address = 1050;
inline constexpr size_t key_ring_tail_address = 1052;
inline constexpr uint8_t key_ring_first_offset = 30;   // slots at offsets 30..60, wrapping at 62
inline constexpr uint8_t key_ring_end_offset = 62;
inline constexpr size_t lowmem_area_address = 1280;
inline constexpr size_t lowmem_area_size = 65536;
inline constexpr size_t pixel_video_address = 0xA0000;
inline constexpr size_t text_video_address = 0xB8000;
inline constexpr size_t text_video_size = 65536;

extern uint8_t emulated_memory[emulated_memory_size];

// Zero-fills the whole block (start-up).
void emulated_memory_clear();

// Atomic access to one byte of the block, for the bytes that two threads share
// (the key ring's head and tail).
inline std::atomic_ref<uint8_t> emulated_byte(size_t address)
{
    return std::atomic_ref<uint8_t>(emulated_memory[address]);
}
