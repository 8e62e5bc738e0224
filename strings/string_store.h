// String store: descriptors, the string heap, the low-memory string area,
// the list of temporaries released after every statement, and the bump
// allocator for program variables.
#pragma once

#include <cstddef>
#include <cstdint>

// One string. The characters are not terminated; len alone bounds them.
struct StringDesc {
    uint8_t* chars;
    int32_t len;
    uint8_t in_lowmem;               // characters lie in the low-memory string area
    uint8_t* lowmem_header;          // permanent low-memory string: its 4-byte header
    uint16_t lowmem_header_offset;   // offset of that header from the area's start
    uint32_t list_index;             // slot in the heap list (or the low-memory list)
    uint8_t is_temp;                 // registered in the temporary list
    uint32_t temp_index;             // its slot there; 0 when not registered
    uint8_t is_fixed;                // view of a fixed-length string variable
    uint8_t is_readonly;             // view of characters the store does not own
    void* record_binding;            // always null in this program
};

// Static set-up of the store (first descriptor block, lists, 1 MiB heap);
// runs before start-up. Calling it again resets the whole store (tests).
void string_store_init();

// At start-up, before any statement: takes the first variable block, clears
// the emulated memory block, reserves the top 8 bytes of the low-memory area
// and makes the two permanent start-up strings (empty and one blank).
void string_store_startup();

// A new heap string of len bytes (a negative len counts as 0), contents
// undefined; registered as a temporary when register_temp is set (string
// functions), not for variables.
StringDesc* string_new(int32_t len, bool register_temp);
// A new string in the low-memory area (start-up only).
StringDesc* string_new_lowmem(int32_t len, bool register_temp);
// Registered read-only views of a terminated text (null gives length 0) and of bytes.
StringDesc* string_from_cstr(const char* text);
StringDesc* string_from_bytes(const void* bytes, int32_t len);
// A view of a fixed-length string variable of len bytes at address.
// Part of the runtime's interface; this converter does not call it.
StringDesc* string_fixed_view(void* address, int32_t len, bool register_temp);

// Gives target the source's characters (fixed-length targets are padded or
// cut); a temporary source is consumed, and a string assigned to itself stays
// as it is. Returns target.
StringDesc* string_assign(StringDesc* target, StringDesc* source);
// Releases the string's character slot, its temporary slot and the descriptor.
void string_free(StringDesc* s);

// The temporary list's count: a statement sequence's release mark.
uint32_t temp_mark();
// Frees every registered temporary at or above mark (slot 0 is never freed);
// returns value unchanged.
int64_t temp_release_to(uint32_t mark, int64_t value);

// Memory for a program variable, never freed and not cleared; aligned to 16
// bytes, so any type may live there.
void* var_alloc(size_t n);

// The two permanent start-up strings.
StringDesc* string_empty_permanent();
StringDesc* string_blank_permanent();
