// Text for the user on X: standard output and standard error as they are,
// and what the window needs of an X display.
#include "platform/session_text.h"

#include <cstdio>

void session_text(const std::string& text, bool error)
{
    std::FILE* stream = error ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

const char* session_window_needs()
{
    return "It needs an X display (a desktop session, or an X server named by DISPLAY).\n";
}

const char* session_status_one()
{
    return "1 when no X display can be used or\nthe connection to it is lost.";
}
