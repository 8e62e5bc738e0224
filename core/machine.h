// The runtime's statements on the machine itself, for the program's own
// use: the floating-point precision, a pause, and the working folder.
#pragma once

// Sets the floating-point unit to its full (64-bit mantissa) precision for
// intermediate results.
void machine_precision_extended();

// Pauses the calling thread for ms milliseconds; 0 gives up the rest of its
// time slice.
void machine_sleep(int ms);

// Makes the folder named by the program's bytes (Windows-1252, as typed or
// read from a file) the working folder; false when it cannot be entered.
bool machine_folder_change(const char* program_name);
