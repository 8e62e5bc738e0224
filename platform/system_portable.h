// Within the host layer: what each system's sleep_ms asks first, so that
// the sleep replacement of platform/system.h works the same everywhere.
#pragma once

// Runs the sleep replacement, when one is set, for ms milliseconds; false
// when none is set and the caller sleeps itself.
bool sleep_replaced(int ms);
