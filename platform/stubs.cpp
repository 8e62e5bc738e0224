// Placeholders until the Xlib message box and keyboard queries land.
#include <cstdio>

#include "platform/alert_box.h"
#include "platform/keyboard_state.h"

AlertAnswer alert_box(const char* text, const char* caption, uint32_t flags)
{
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    return (flags & 0xF) == alert_yes_no ? AlertAnswer::yes : AlertAnswer::ok;
}

void alert_box_set_answerer(AlertAnswerFn) {}

int host_key_state(HostKey) { return 0; }
void host_keyboard_close() {}
