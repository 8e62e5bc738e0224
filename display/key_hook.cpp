// The key hook: the keys FreeGLUT does not report (Pause, and Break from
// Ctrl+Pause or Cancel) and every key's scan code, read on a connection of
// their own to the window's server, and the window's exposures.
#include "console/keyboard.h"
#include "display/display.h"
#include "display/presentation.h"
#include "display/window.h"
#include "platform/x_window.h"

namespace {

void on_hook_key(int32_t scan_code, bool pressed, XHookKey key)
{
    device_key_hook(scan_code, pressed);
    uint32_t code = 0;
    if (key == XHookKey::pause)
        code = key_pause;
    else if (key == XHookKey::break_key)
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
    x_key_hook_start(x_current_window(), on_hook_key, on_hook_expose);
}
