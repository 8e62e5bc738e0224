// The string store's own state: descriptor blocks and the free stack, the
// string heap and its list, the low-memory area and its list, the temporary
// list and the variable blocks. Internal to strings/ and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "strings/string_store.h"

inline constexpr uint32_t descriptors_per_block = 65536;
inline constexpr uint32_t list_start_capacity = 65535;   // arrays hold capacity + 1 slots
inline constexpr size_t heap_start_size = 1048576;
inline constexpr size_t string_slack = 32;   // room behind every new heap string
inline constexpr size_t var_block_start_size = 1048576;
inline constexpr uint32_t lowmem_data_start = 256;   // string data grow upward from here

// Marker of a released slot in the heap, low-memory and temporary lists.
inline StringDesc* const freed_slot = reinterpret_cast<StringDesc*>(~uintptr_t{0});

// A descriptor block: the link to the block taken before it, then the descriptors.
struct DescriptorBlock {
    DescriptorBlock* previous;
    StringDesc descs[descriptors_per_block];
};

// An array of descriptor references with a count of slots in use; the array
// always holds capacity + 1 slots.
struct DescList {
    StringDesc** slots = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};

struct StringStore {
    // Descriptor supply.
    DescriptorBlock* block = nullptr;   // the current block
    uint32_t block_used = 0;            // descriptors of it handed out so far
    StringDesc** free_stack = nullptr;
    uint32_t free_count = 0;
    uint32_t free_capacity = 0;

    // The string heap.
    uint8_t* heap_base = nullptr;
    size_t heap_size = 0;
    size_t heap_used = 0;
    DescList heap_list;

    // The low-memory string area (offsets from its start in the emulated block).
    uint32_t lowmem_used = 0;
    uint32_t lowmem_top = 0;
    DescList lowmem_list;

    DescList temp_list;   // TempStringList; slot 0 is never used

    // Variable blocks; the first bytes of each block link to the one before.
    uint8_t* var_block = nullptr;
    size_t var_next = 0;   // offsets into var_block
    size_t var_end = 0;
    size_t var_block_size = 0;

    StringDesc* empty_permanent = nullptr;
    StringDesc* blank_permanent = nullptr;
};

extern StringStore string_store;

// The start of the low-memory string area.
uint8_t* lowmem_area();
