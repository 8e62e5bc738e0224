// String functions. Each consumes its temporary arguments (frees them or
// reuses them as its result) and clamps odd positions and counts.
#pragma once

#include <cstdint>

#include "strings/string_store.h"

// a followed by b. Part of the runtime's interface; this converter does not
// call it.
StringDesc* string_concat(StringDesc* a, StringDesc* b);
// Part of s from the 1-based start, count bytes when count_given, else to the end.
StringDesc* string_mid(StringDesc* s, int32_t start, int32_t count, bool count_given);
StringDesc* string_right(StringDesc* s, int32_t count);
StringDesc* string_ltrim(StringDesc* s);
StringDesc* string_rtrim(StringDesc* s);
// s with a to z in capitals. Part of the runtime's interface; this converter
// does not call it.
StringDesc* string_ucase(StringDesc* s);
// -1 when equal (same length and bytes), 0 otherwise; arguments are not freed.
int32_t string_equal(const StringDesc* a, const StringDesc* b);
int32_t string_not_equal(const StringDesc* a, const StringDesc* b);

// The next waiting key of the key ring as a temporary: empty when none, one
// character, or two (0 then the code) for an extended key. Never waits.
StringDesc* key_read_string();
