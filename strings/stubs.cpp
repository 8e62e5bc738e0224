// Placeholders until the string store lands.
#include "strings/string_store.h"

void string_store_init() {}
void string_store_startup() {}
StringDesc* string_from_cstr(const char*) { return nullptr; }
StringDesc* string_new(int32_t, bool) { return nullptr; }
