// The state stl2nff-batch puts the process in before it opens any file.
#pragma once

// Opens each of the descriptors 0, 1 and 2 that is closed on /dev/null, so
// that no file the program opens becomes standard output or standard error
// (and receives its messages), and ignores SIGXFSZ, so that a write past the
// file size limit fails with "File too large" instead of ending the program.
// False when /dev/null cannot be opened.
bool process_start();
// Whether standard descriptor (0, 1 or 2) was closed when the program
// started: "-" then names no stream, and using it is an error.
bool process_standard_closed(int descriptor);
