// Message boxes on Windows: MessageBoxW with the caption, the text and the
// button set the runtime asks for (its values are MessageBox's own), each
// blocking only the thread that shows it.
#include "platform/windows/windows_alert_box.h"

#include <windows.h>

#include "platform/window_system.h"
#include "platform/windows/wide_text.h"

std::optional<AlertAnswer> windows_alert_box(const char* text, const char* caption, uint32_t flags)
{
    UINT type = (flags & alert_yes_no) != 0 ? MB_YESNO : MB_OK;
    if ((flags & alert_system_modal) != 0)
        type |= MB_SYSTEMMODAL;
    // The box has no owner: it stands on its own beside the program's window,
    // which goes on drawing while the program thread waits for the answer.
    int answer = MessageBoxW(nullptr, wide_from_program(text).c_str(), wide_from_program(caption).c_str(),
                             type | MB_SETFOREGROUND);
    switch (answer) {
    case IDOK:
        return AlertAnswer::ok;
    case IDYES:
        return AlertAnswer::yes;
    case IDNO:
        return AlertAnswer::no;
    case 0:
        return std::nullopt;   // no box could be made: alert_box writes to standard error
    default:
        return AlertAnswer::failed;
    }
}

std::optional<AlertAnswer> window_system_alert_box(const char* text, const char* caption, uint32_t flags)
{
    return windows_alert_box(text, caption, flags);
}
