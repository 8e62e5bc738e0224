// Positioned binary transfer: reading a file's raw bytes straight into a
// variable's storage at an explicit 1-based position, with zeros past the end.
#pragma once

#include <cstdint>

struct TransferDesc {
    uint64_t address;   // the variable's first byte
    int32_t length;     // bytes to transfer, never negative
};

TransferDesc* transfer_desc_fill(uint32_t address_low, uint32_t address_high, int32_t length, TransferDesc* descriptor);
// A descriptor taken from the variable block, never freed on its own.
// Part of the runtime's interface; this converter does not call it.
TransferDesc* transfer_desc_new(uint32_t address_low, uint32_t address_high, int32_t length);
// Convenience for callers holding a pointer.
TransferDesc* transfer_desc_fill(void* address, int32_t length, TransferDesc* descriptor);

// Reads the descriptor's bytes at the 1-based position (binary) or record
// number (random) when position_given, else at the current position.
void file_get(int32_t number, int64_t position, const TransferDesc* descriptor, bool position_given);
// Reads count bytes at the 0-based offset (-1 = current position) of any
// readable open file.
void file_read_raw(int32_t number, int32_t offset, void* destination, int32_t count);
