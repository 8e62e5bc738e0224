// The window's watchers on Windows: a message hook on the window thread
// reports Pause and Break (Ctrl+Pause sends VK_CANCEL), which FreeGLUT does
// not report, with every key's scan code (the extended-key bit as bit 8),
// and the window's paint requests as exposures. Another program cannot
// destroy the window or take away its display here, so nothing else is
// watched.
#include "platform/window_hooks.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

HHOOK message_hook = nullptr;
HookKeyFn hook_on_key = nullptr;
HookExposeFn hook_on_expose = nullptr;
std::array<HookKey, 512> sent{};   // what each scan code was at its press

HookKey hook_key(WPARAM virtual_key)
{
    if (virtual_key == VK_PAUSE)
        return HookKey::pause;
    if (virtual_key == VK_CANCEL)
        return HookKey::break_key;
    return HookKey::other;
}

void key_message(const MSG& message)
{
    bool pressed = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    auto scan_code = static_cast<int32_t>((static_cast<uint64_t>(message.lParam) >> 16) & 0x1FF);
    HookKey key = HookKey::other;
    if (pressed) {
        key = hook_key(message.wParam);
        sent[static_cast<size_t>(scan_code)] = key;
    } else {
        key = sent[static_cast<size_t>(scan_code)];   // the release matches the press even when Ctrl went up first
        sent[static_cast<size_t>(scan_code)] = HookKey::other;
    }
    hook_on_key(scan_code, pressed, key);
}

LRESULT CALLBACK on_message(int code, WPARAM removal, LPARAM data)
{
    if (code == HC_ACTION) {
        const MSG& message = *reinterpret_cast<const MSG*>(data);
        switch (message.message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            if (removal == PM_REMOVE)   // a look without removal comes back later
                key_message(message);
            break;
        case WM_PAINT:
            hook_on_expose();
            break;
        default:
            break;
        }
    }
    return CallNextHookEx(message_hook, code, removal, data);
}

}   // namespace

bool window_key_hook_start(HookKeyFn on_key, HookExposeFn on_expose)
{
    if (message_hook != nullptr)
        return true;
    hook_on_key = on_key;
    hook_on_expose = on_expose;
    message_hook = SetWindowsHookExW(WH_GETMESSAGE, on_message, nullptr, GetCurrentThreadId());
    return message_hook != nullptr;
}

void window_loss_handle(void (*)(), void (*)(int)) {}

bool window_lost()
{
    return false;
}

// Windows' window calls may come from any thread.
void window_threads_init() {}
