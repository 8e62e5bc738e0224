// What the process entry settles before start-up: --help and --version, the
// check for an X display, and where names typed without a path are looked up.
#pragma once

// Where names typed without a path refer to.
enum class StartFolder : int {
    executable = 0,   // the folder that holds the executable (the program in its build folder)
    kept = 1,         // the folder it was started from, or the home folder when that is "/" (the installed program)
};

// Chosen by the process entry before start-up; start-up changes to it.
extern StartFolder startup_folder;

// Answers a first argument of --help or --version on standard output, and
// without a usable X display prints one line on standard error saying why and
// what to do instead. With a display, a "-display NAME" argument becomes the
// server the program's other connections open until the window exists.
// Returns the exit code to end with (0 after an answer, 1 without a display),
// or -1 when start-up goes ahead.
int startup_options(int argc, char** argv);
