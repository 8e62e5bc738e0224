// The window's watchers on Windows, in place of the X key hook and the X
// connection's failure handlers:
// - a message hook on the window thread passes Pause and Break (Ctrl+Pause
//   sends VK_CANCEL) to the keyboard, which FreeGLUT does not report,
//   records every key's scan code (with the extended-key bit as bit 8), and
//   notes the window's paint requests as exposures;
// - FreeGLUT's error exit is replaced by a line on standard error and the
//   exit sequence with status 1. Another program cannot destroy the window
//   or take away its display here, so nothing else is watched.
#include <GL/freeglut.h>
#include <windows.h>

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "console/keyboard.h"
#include "display/display.h"
#include "display/presentation.h"
#include "display/window.h"

namespace {

HHOOK message_hook = nullptr;
std::array<uint32_t, 512> sent{};   // the code each scan code sent at its press
void (*window_loss_end)(int code) = nullptr;

uint32_t hook_code(WPARAM virtual_key)
{
    if (virtual_key == VK_PAUSE)
        return key_pause;
    if (virtual_key == VK_CANCEL)
        return key_break;
    return 0;
}

void key_message(const MSG& message)
{
    bool pressed = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    auto scan_code = static_cast<int32_t>((static_cast<uint64_t>(message.lParam) >> 16) & 0x1FF);
    device_key_hook(scan_code, pressed);
    uint32_t code = 0;
    if (pressed) {
        code = hook_code(message.wParam);
        sent[static_cast<size_t>(scan_code)] = code;
    } else {
        code = sent[static_cast<size_t>(scan_code)];   // the release matches the press even when Ctrl went up first
        sent[static_cast<size_t>(scan_code)] = 0;
    }
    if (code != 0)
        window_key_hook(code, pressed);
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
            window_exposed.store(1);   // the next picture is drawn whole, whoever asks for it
            break;
        default:
            break;
        }
    }
    return CallNextHookEx(message_hook, code, removal, data);
}

// FreeGLUT calls this instead of printing and exiting with status 1.
void on_freeglut_error(const char* format, va_list arguments)
{
    std::fputs("stl2nff: freeglut: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    window_loss_end(1);
}

}   // namespace

void key_hook_start()
{
    if (message_hook == nullptr)
        message_hook = SetWindowsHookExW(WH_GETMESSAGE, on_message, nullptr, GetCurrentThreadId());
}

void window_loss_watch(void (*)(), void (*end)(int code))
{
    window_loss_end = end;
    glutInitErrorFunc(on_freeglut_error);
}
