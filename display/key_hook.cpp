// The key hook: the keys FreeGLUT does not report (Pause, Break from
// Ctrl+Pause or Cancel, and the euro sign) and every key's scan code, read
// beside FreeGLUT from the window system, and the window's exposures.
#include "console/keyboard.h"
#include "display/display.h"
#include "display/presentation.h"
#include "display/window.h"
#include "platform/window_hooks.h"

namespace {

void on_hook_key(int32_t scan_code, bool pressed, HookKey key)
{
    device_key_hook(scan_code, pressed);
    uint32_t code = 0;
    if (key == HookKey::euro_sign)
        code = key_euro_sign;
    else if (key == HookKey::pause)
        code = key_pause;
    else if (key == HookKey::break_key)
        code = key_break;
    if (code != 0)
        window_key_hook(code, pressed);
}

void on_hook_expose()
{
    window_exposed.store(1);   // the next picture is drawn whole, whoever asks for it
}

}   // namespace

void key_hook_start()
{
    window_key_hook_start(on_hook_key, on_hook_expose);
}
