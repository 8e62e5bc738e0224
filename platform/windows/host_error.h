// Windows errors as failures of the host layer: the errno number Linux gives
// the same condition, with the Windows code kept beside it. Internal to the
// Windows layer (and its table's test).
#pragma once

#include <windows.h>

// The failure for a Windows error code.
int windows_failure(DWORD code);
// The failure for GetLastError().
int windows_last_failure();
