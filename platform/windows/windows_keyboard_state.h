// The host keyboard's lock toggles and held modifier keys on Windows: what
// start-up hands to the keyboard there.
#pragma once

#include "platform/keyboard_state.h"

// State of one key: bit 15 (0x8000) pressed, bit 0 toggled on, as the
// runtime's take-over table reads it.
int host_key_state(HostKey key);
// Only the toggle bit of that state (0 or 1).
int host_key_toggle(HostKey key);

// Nothing to close: the queries need no connection.
void host_keyboard_close();
