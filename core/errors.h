// Runtime errors: recording an error number, the guard that runs after a
// statement, the error box, the fatal stop and the small alert boxes.
#pragma once

#include <atomic>
#include <cstdint>

using ErrorCode = uint32_t;

// Numbers raised from several subsystems.
inline constexpr int32_t error_illegal_call = 5;       // "Illegal function call"
inline constexpr int32_t error_invalid_handle = 258;   // "Invalid handle"

// The error raised by the statement now running (0 none); the first error of a
// statement wins. Set on the program thread, and by other threads for errors
// the next guard reports.
inline std::atomic<ErrorCode> pending_error{0};
// The guard must run after the current statement.
inline std::atomic<uint32_t> attention_flag{0};
// Line number of the statement whose guard found the pending error.
inline uint32_t error_line = 0;

// Records error n (0 or negative becomes 5) unless one is already pending, and
// returns the pending number. A critical number shows its box and ends the
// process with exit code 0 at once, from whichever thread raised it.
int32_t raise_error(int32_t n);

// True when n is one of the critical numbers (11, 257, 502 to 518).
bool error_is_critical(int32_t n);

// Message of an error number: the table text, or "Unprintable error".
const char* error_message(uint32_t n);

// The check after a statement whose attention_flag is set: stop request,
// pause, and the error box for a pending error.
void StatementGuard(uint32_t line);

// Shows the error box for pending_error; Yes clears the error, No ends the program.
void report_error();

// Marks the program thread stopped and parks it until the process exits.
[[noreturn]] void fatal_stop();

// Handler of the floating-point exception signal: the critical "Division by zero".
void on_fpe_signal(int signal_number);

// An OK box captioned "Alert" with the text, and with a number in decimal.
void alert_text(const char* text);
void alert_number(int32_t n);

// Puts pending_error, attention_flag and error_line back to their start values
// (tests only).
void errors_reset();
