// The converter: the program's statements from the banner to the program end.
#pragma once

#include "strings/string_store.h"
#include <cstdint>

// The whole body of the program thread; never returns.
[[noreturn]] void converter_main();

// The conversion alone, from the open of the two names (as typed) to " Done!",
// on the calling thread, and then back to the caller: what the fuzz target
// runs many times in one process. Errors go to the statement guard as in the
// program. Needs the runtime's start-up without the threads.
void converter_convert(StringDesc* stl_name, StringDesc* nff_name);

// Takes over the state a predecessor program handed over, when the command
// line carries the chain tag; otherwise does nothing.
void chain_restore();

// The shared variable block: the 50 variables a predecessor program may hand
// over, in declaration order, each with the size of its value. Four of them
// are the conversion's own (11 poly_index, 13 file_pos, 36 read_value,
// 38 triangle_count); the others are declared and never used.
inline constexpr int32_t shared_variable_count = 50;
struct SharedVariable {
    void* address;
    int32_t size;
};
// Position 1 to 50; a position outside gives a null address.
SharedVariable shared_variable(int32_t position);
