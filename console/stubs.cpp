// Placeholders until the text console lands.
#include "console/keyboard.h"
#include "console/surface.h"

void surface_table_init() {}
void palettes_load() {}
void screen_mode_set(int32_t) {}
void keyboard_take_over() {}
void lock_keys_sync() {}
