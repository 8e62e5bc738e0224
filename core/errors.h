// Runtime errors: recording an error number, the guard that runs after a
// statement, the error box, the fatal stop and the small alert boxes.
#pragma once

#include <atomic>
#include <cstdint>

// A runtime error number (none = 0), as the error boxes show it. Any 32-bit
// value may be raised; these are the numbers the runtime raises or has a text
// for. error_message gives each its text.
enum class ErrorCode : int32_t {
    none = 0,
    next_without_for = 1,
    syntax_error = 2,
    return_without_gosub = 3,
    out_of_data = 4,
    illegal_function_call = 5,
    overflow = 6,
    out_of_memory = 7,
    label_not_defined = 8,
    subscript_out_of_range = 9,
    duplicate_definition = 10,
    division_by_zero = 11,   // critical
    illegal_in_direct_mode = 12,
    type_mismatch = 13,
    out_of_string_space = 14,
    string_formula_too_complex = 16,
    cannot_continue = 17,
    function_not_defined = 18,
    no_resume = 19,
    resume_without_error = 20,
    device_timeout = 24,
    device_fault = 25,
    for_without_next = 26,
    out_of_paper = 27,
    while_without_wend = 29,
    wend_without_while = 30,
    duplicate_label = 33,
    subprogram_not_defined = 35,
    argument_count_mismatch = 37,
    array_not_defined = 38,
    variable_required = 40,
    field_overflow = 50,
    internal_error = 51,
    bad_file_name_or_number = 52,
    file_not_found = 53,
    bad_file_mode = 54,
    file_already_open = 55,
    field_statement_active = 56,
    device_io_error = 57,
    file_already_exists = 58,
    bad_record_length = 59,
    disk_full = 61,
    input_past_end_of_file = 62,
    bad_record_number = 63,
    bad_file_name = 64,
    too_many_files = 67,
    device_unavailable = 68,
    communication_buffer_overflow = 69,
    permission_denied = 70,
    disk_not_ready = 71,
    disk_media_error = 72,
    feature_unavailable = 73,
    rename_across_disks = 74,
    path_file_access_error = 75,
    path_not_found = 76,
    out_of_memory_critical = 257,   // critical
    invalid_handle = 258,
    // Critical: an internal store cannot grow (502 to 518; the box's caption
    // carries the number less 500).
    surface_table_full = 502,
    surface_free_stack_full = 503,
    variable_block_full = 504,
    descriptor_stack_full = 508,
    lowmem_list_full = 509,
    heap_list_full = 510,
    temp_list_full = 511,
    string_heap_full = 512,
    lowmem_area_full = 513,
    lowmem_header_overlap = 514,
    fixed_header_overlap = 515,
    first_snapshot_failed = 516,
    second_snapshot_failed = 517,
};

// The number as the boxes show it.
constexpr int32_t error_number(ErrorCode code)
{
    return static_cast<int32_t>(code);
}

// The error raised by the statement now running (0 none); the first error of a
// statement wins. Set on the program thread, and by other threads for errors
// the next guard reports.
inline std::atomic<ErrorCode> pending_error{ErrorCode::none};
// The guard must run after the current statement.
inline std::atomic<uint32_t> attention_flag{0};
// Line number of the statement whose guard found the pending error.
inline uint32_t error_line = 0;

// Records error code (none or a negative number becomes illegal_function_call)
// unless one is already pending, and returns the pending one. A critical
// number shows its box and ends the process with exit code 0 at once, from
// whichever thread raised it.
ErrorCode raise_error(ErrorCode code);

// True when code is one of the critical numbers (11, 257, 502 to 518).
bool error_is_critical(ErrorCode code);

// Message of an error number: the table text, or "Unprintable error".
const char* error_message(ErrorCode code);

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
