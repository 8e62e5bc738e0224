// The keys whose host state the runtime takes over at start-up and keeps in
// step afterwards (the lock toggles and the held modifiers); reading them is
// the window system's part (x_keyboard_state.h on X11).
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
