// The message box of Windows (MessageBoxW): what start-up hands to
// alert_box_set_host on Windows, so that the runtime shows its boxes without
// linking the window system itself.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/alert_box.h"

// Shows the box and waits for the answer (failed when it is closed without
// one); no answer when no box can be made.
std::optional<AlertAnswer> windows_alert_box(const char* text, const char* caption, uint32_t flags);
