// Start-up and the threads: the preparation before the window, the program,
// timer and housekeeping threads, and the exit sequence.
#pragma once

// Before any thread is started: installs the window system's message box and
// key states, resets the display state, makes the hardware-image list, enters
// the start folder, makes the surface table, the text output state, the
// string store and the command line, takes over the host's keys, loads the
// palettes and glyph tables and sets the 80 x 25 text mode.
void startup_prepare(int argc, char** argv);
// Starts the program, timer and housekeeping threads.
void startup_threads();
// FreeGLUT's initialisation (ending with status 1 when no double-buffered
// mode with a depth buffer exists), the 640 x 400 window titled "Untitled",
// GLEW, the callbacks, the watch for the window's loss, the key hook, and the
// event loop; returns only through the exit sequence.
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
