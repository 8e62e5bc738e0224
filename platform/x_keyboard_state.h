// The host keyboard's lock toggles and held modifier keys on the X server the
// program's window is on: what start-up hands to the keyboard.
#pragma once

#include "platform/keyboard_state.h"

// State of one key: bit 15 (0x8000) pressed, bit 0 toggled on, as the
// runtime's take-over table reads it. Everything reads as 0 without a display.
int host_key_state(HostKey key);
// Only the toggle bit of that state (0 or 1), without asking the server which
// keys are held: what the lock-key comparison needs every 32 ms.
int host_key_toggle(HostKey key);

// Opens (once) the connection these queries use; closes it. Safe to call
// without a display.
void host_keyboard_close();
