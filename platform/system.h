// Host services the runtime needs: the millisecond clock, sleeping, threads,
// the executable's folder, the working directory and the process exit.
#pragma once

#include <cstdint>
#include <string>

// Milliseconds since the process started, from the monotonic clock.
int64_t clock_ms();

// Sleeps ms milliseconds; 0 gives up the rest of the time slice.
void sleep_ms(int ms);

// Replaces every sleep_ms of the process by fn, which gets the milliseconds
// asked for (fuzz targets run the runtime's waiting loops without waiting,
// feeding them from the call); nullptr puts the real sleep back.
using SleepFn = void (*)(int ms);
void sleep_ms_replace(SleepFn fn);

// Starts fn on a new detached thread with the default stack, named name (at
// most 15 characters; the name shows in /proc and in debuggers). Returns false
// when the thread could not be made.
bool thread_start(void (*fn)(), const char* name);

// Names the calling thread (at most 15 characters).
void thread_name_set(const char* name);

// The folder that holds the running executable, without a trailing slash
// ("/" for the root); empty when it cannot be found.
std::string executable_folder();

// Sets the environment variable name to value unless it is set already. Only
// before the first thread starts: other threads may read the environment.
void environment_default(const char* name, const char* value);

// Changes the working directory; returns false on failure.
bool change_directory(const char* path);

// Ends the process at once with the exit code, from any thread: standard
// output and error are flushed, no destructors or exit handlers run.
[[noreturn]] void process_exit(int code);
