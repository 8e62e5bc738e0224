// Start-up and the threads: the preparation before the window, the program,
// timer and housekeeping threads, and the exit sequence.
#pragma once

#include "frame/flags.h"
#include "strings/string_store.h"

// Steps 1 to 12 of start-up, before any thread is started.
void startup_prepare(int argc, char** argv);
// Step 13: starts the program, timer and housekeeping threads.
void startup_threads();
// Steps 14 to 18: the window and its event loop; returns the process exit code.
int startup_window(int argc, char** argv);

void program_thread_main();
void timer_thread_main();
void housekeeping_thread_main();
// The orderly exit: stop the threads, close the files, end the process with
// code. Waits at most a second for the program thread; when it is held in a
// system call, closes the files the file layer can give up and ends without
// it. Runs on the housekeeping thread, or on any thread that finds the X
// connection lost; a second caller waits for the first to end the process.
[[noreturn]] void exit_sequence(int code);

// A function the exit sequence calls after the threads have stopped and the
// files are closed, just before the process ends (the test runner prints the
// text page there); nullptr for none.
using ExitObserver = void (*)();
void exit_sequence_set_observer(ExitObserver observer);
