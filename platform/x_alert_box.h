// The message box drawn on the X server the program's window is on: what
// start-up hands to alert_box_set_host, so that the runtime shows its boxes
// without linking Xlib itself.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/alert_box.h"

// Shows the box on its own connection and waits for the answer (failed when
// the box is destroyed from outside); no answer when no box can be made (no
// display, no font).
std::optional<AlertAnswer> x_alert_box(const char* text, const char* caption, uint32_t flags);
