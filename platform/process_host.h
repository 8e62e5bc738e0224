// The process as a command-line program sees it: its standard descriptors,
// the file size signal, the requests to end it (signals, console events),
// its end as a signal would end it, the processors it may run on, its
// arguments as UTF-8, and names as paths of the C++ library.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The characters that end a folder's part of a name.
extern const char host_name_separators[];

// A name the program made with "/" between its folders (a file -r found, its
// output), as messages show it: as it is, or on Windows with "\\".
std::string host_name_shown(const std::string& name);

// Opens each of the standard descriptors that is closed on the null device,
// so that no file the program opens takes its place (and receives its
// messages), makes standard input and output carry bytes as they are, and
// ignores the file size signal, so that a write past the file size limit
// fails with "File too large" instead of ending the program. Under a limit
// on the address space, has every thread allocate from one heap, so that
// threads that have ended keep no addresses that a later step needs. False
// when the null device cannot be opened.
bool host_process_start();
// Whether standard descriptor (0, 1 or 2) was closed when host_process_start
// ran: "-" then names no stream, and using it is an error.
bool host_standard_closed(int descriptor);

// The signal that a write to a closed pipe stands for (-1 on Windows, where
// a closed pipe ends the program with status 1).
extern const int host_broken_pipe_signal;

// Takes every request to end the program (the signals whose default action
// ends it, but for the program's own faults; Ctrl+C, Ctrl+Break and the
// console closing) on a thread of its own, which calls on_ending with it.
// Call before any other thread starts. std::bad_alloc when the system has
// no room for the thread.
void host_ending_signals_take(void (*on_ending)(int signal_number));
// Ends the program as signal_number would have.
[[noreturn]] void host_end_by_signal(int signal_number);

// The processors the program may run on (those an affinity mask such as
// taskset's leaves it), at least 1.
unsigned host_processors_usable();

// The program's arguments as UTF-8, without the program's name.
std::vector<std::string> host_program_arguments(int argc, char** argv);

// A UTF-8 name as a path, and back (with "/" between folders on every system).
std::filesystem::path host_path_of(const std::string& name);
std::string host_name_of_path(const std::filesystem::path& path);
