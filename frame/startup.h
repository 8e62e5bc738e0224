// Start-up and the threads: the preparation before the window, the program,
// timer and housekeeping threads, and the exit sequence.
#pragma once

#include "strings/string_store.h"

// The process arguments after the program name, joined by single blanks.
extern StringDesc* command_line;

// Steps 1 to 12 of start-up, before any thread is started.
void startup_prepare(int argc, char** argv);
// Step 13: starts the program, timer and housekeeping threads.
void startup_threads();
// Steps 14 to 18: the window and its event loop; returns the process exit code.
int startup_window(int argc, char** argv);

void program_thread_main();
void timer_thread_main();
void housekeeping_thread_main();
// The housekeeping thread's orderly exit: stop the threads, close the files, exit 0.
[[noreturn]] void exit_sequence();

// A function the exit sequence calls after the threads have stopped and the
// files are closed, just before the process ends (the test runner prints the
// text page there); nullptr for none.
using ExitObserver = void (*)();
void exit_sequence_set_observer(ExitObserver observer);
