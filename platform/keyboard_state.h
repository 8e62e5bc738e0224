// The host keyboard's lock toggles and held modifier keys, for taking them
// over at start-up and keeping the lock keys in step afterwards.
#pragma once

// Keys whose state the runtime takes over, by their Windows virtual-key numbers.
enum class HostKey : int {
    scroll_lock = 145,
    left_shift = 160,
    right_shift = 161,
    left_ctrl = 162,
    right_ctrl = 163,
    left_alt = 164,
    right_alt = 165,
    caps_lock = 20,
    num_lock = 144,
};

// State of one key: bit 15 (0x8000) pressed, bit 0 toggled on, as the
// runtime's take-over table reads it. Everything reads as 0 without a display.
int host_key_state(HostKey key);
// Only the toggle bit of that state (0 or 1), without asking the server which
// keys are held: what the lock-key comparison needs every 32 ms.
int host_key_toggle(HostKey key);

// Opens (once) the connection these queries use; closes it. Safe to call
// without a display.
void host_keyboard_close();
