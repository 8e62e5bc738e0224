// The host keyboard on Windows: GetAsyncKeyState for the keys held now and
// GetKeyState for the lock toggles. No connection is needed, so there is
// nothing to open or close.
#include "platform/windows/windows_keyboard_state.h"

#include <windows.h>

int host_key_state(HostKey key)
{
    int vk = static_cast<int>(key);
    int held = (GetAsyncKeyState(vk) & 0x8000) != 0 ? 0x8000 : 0;
    return held | host_key_toggle(key);
}

int host_key_toggle(HostKey key)
{
    return (GetKeyState(static_cast<int>(key)) & 1) != 0 ? 1 : 0;
}

void host_keyboard_close() {}
