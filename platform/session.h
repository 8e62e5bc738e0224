// The session the process was started in: whether an X display can be reached,
// which X server the program's window is on, the folder it was started from
// and the user's home folder.
#pragma once

#include <string>

enum class DisplayReach : int {
    ok = 0,        // the server named by DISPLAY accepted a connection
    not_set = 1,   // DISPLAY is unset or empty
    refused = 2,   // no server answers at DISPLAY, or it refused the connection
};

// Tries a connection to the X server with the given name (DISPLAY's value
// when empty); a connection made is kept open, so that the server does not
// reset before the window connects.
DisplayReach display_reach(const std::string& name);

// The value of DISPLAY, empty when unset.
std::string display_name();

// The X server the program's window is on, for every connection the program
// opens besides FreeGLUT's (message boxes, the keyboard state): the name last
// given to window_display_set, else DISPLAY's value. Start-up gives the
// "-display" argument before the window exists and the window connection's own
// name once it does. Any thread may ask.
void window_display_set(const std::string& name);
std::string window_display();

// The current working directory; empty when it cannot be read.
std::string current_folder();

// The home folder from HOME, else from the password database; empty when neither has one.
std::string home_folder();
