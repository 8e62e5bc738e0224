// Text for the user outside the window: the answers to --help and --version
// and the reason no window can be opened, where the user started the program
// can read them, and what the window system needs, for the usage.
#pragma once

#include <string>

// Writes text meant for standard output (error false) or standard error
// (error true). On X these are the process's own. A Windows program of the
// window subsystem writes to the handle it was given (a redirection), else to
// the console of the program that started it, else shows a message box.
void session_text(const std::string& text, bool error);

// What the program needs of the window system to open its window, as one or
// more sentences ending in a line break, for the usage.
const char* session_window_needs();

// When the program ends with status 1, in the words of the window system,
// for the usage's list of exit statuses.
const char* session_status_one();
