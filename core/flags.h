// Run-state flags shared by the threads: stop and end requests, pause,
// which threads have stopped, the window's close request, frame pacing; and
// the process's command line.
// All are sequentially consistent atomics; none is guarded by a lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

inline std::atomic<uint8_t> stop_requested{0};   // every thread must stop; never cleared; set by stop_request()
inline std::atomic<uint8_t> program_ended{0};    // start the exit sequence
inline std::atomic<uint8_t> suspended{0};        // bit 0: the pause key holds the program thread
inline std::atomic<uint32_t> threads_ended{0};   // bit 0 program thread, bit 1 timer thread
inline std::atomic<uint32_t> exit_request{0};    // bit 0: the window asked to close
inline std::atomic<int32_t> auto_display{1};     // frames are composed while non-zero
inline std::atomic<uint32_t> frame_counter{0};   // composition passes so far

// The process arguments after the program name, joined by single blanks: a
// permanent string that start-up makes and the chain restore shortens.
struct StringDesc;
extern StringDesc* command_line;

// Bit values of threads_ended.
inline constexpr uint32_t program_thread_bit = 1;
inline constexpr uint32_t timer_thread_bit = 2;

// Sets stop_requested and wakes every thread that waits for it (the timer thread).
void stop_request();
// Blocks until stop_requested is set: woken by stop_request(), and looking
// once every fallback for a flag set directly (the timer thread keeps 1 s).
void stop_request_wait(std::chrono::milliseconds fallback = std::chrono::seconds(1));

// Puts every flag back to its start value (tests only; the program never resets them).
void run_flags_reset();
