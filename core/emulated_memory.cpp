// The emulated memory block itself.
#include "core/emulated_memory.h"

#include <cstring>

alignas(64) uint8_t emulated_memory[emulated_memory_size];

void emulated_memory_clear()
{
    std::memset(emulated_memory, 0, sizeof emulated_memory);
}
