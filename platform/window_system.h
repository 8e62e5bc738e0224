// What start-up takes from the window system, whichever it is: its message
// box, for alert_box_set_host, and the host keyboard's state, for the
// keyboard. The X11 and the Windows libraries both define them.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/alert_box.h"
#include "platform/keyboard_state.h"

// Shows the window system's box and waits for the answer; no answer when
// no box can be made.
std::optional<AlertAnswer> window_system_alert_box(const char* text, const char* caption, uint32_t flags);

// State of one key: bit 15 (0x8000) pressed, bit 0 toggled on; and only its
// toggle bit (0 or 1).
int host_key_state(HostKey key);
int host_key_toggle(HostKey key);
