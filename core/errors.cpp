// Runtime errors: raise_error with its critical path, the statement guard,
// the error box and its answers, the fatal stop and the alert boxes.
#include "core/errors.h"

#include <array>
#include <cstdio>
#include <string>

#include "core/flags.h"
#include "platform/alert_box.h"
#include "platform/system.h"

namespace {

// Turns a failed operation into a message box. raise_error ends the process at once for critical
// codes; other codes are parked in pending_error with attention_flag set, and the failing code
// runs on until StatementGuard is called with the statement's line number. The guard holds the
// thread while it is suspended, obeys a stop request, then lets report_error show the parked error
// and either clear it or end in fatal_stop. The order matters: an error raised without a later
// guard call is never shown, and it keeps later errors from being recorded.
struct ErrorText {
    ErrorCode code;
    const char* message;
};

// clang-format off
constexpr ErrorText message_table[] = {
    {ErrorCode::next_without_for,              "NEXT without FOR"},
    {ErrorCode::syntax_error,                  "Syntax error"},
    {ErrorCode::return_without_gosub,          "RETURN without GOSUB"},
    {ErrorCode::out_of_data,                   "Out of DATA"},
    {ErrorCode::illegal_function_call,         "Illegal function call"},
    {ErrorCode::overflow,                      "Overflow"},
    {ErrorCode::out_of_memory,                 "Out of memory"},
    {ErrorCode::label_not_defined,             "Label not defined"},
    {ErrorCode::subscript_out_of_range,        "Subscript out of range"},
    {ErrorCode::duplicate_definition,          "Duplicate definition"},
    {ErrorCode::illegal_in_direct_mode,        "Illegal in direct mode"},
    {ErrorCode::type_mismatch,                 "Type mismatch"},
    {ErrorCode::out_of_string_space,           "Out of string space"},
    {ErrorCode::string_formula_too_complex,    "String formula too complex"},
    {ErrorCode::cannot_continue,               "Cannot continue"},
    {ErrorCode::function_not_defined,          "Function not defined"},
    {ErrorCode::no_resume,                     "No RESUME"},
    {ErrorCode::resume_without_error,          "RESUME without error"},
    {ErrorCode::device_timeout,                "Device timeout"},
    {ErrorCode::device_fault,                  "Device fault"},
    {ErrorCode::for_without_next,              "FOR without NEXT"},
    {ErrorCode::out_of_paper,                  "Out of paper"},
    {ErrorCode::while_without_wend,            "WHILE without WEND"},
    {ErrorCode::wend_without_while,            "WEND without WHILE"},
    {ErrorCode::duplicate_label,               "Duplicate label"},
    {ErrorCode::subprogram_not_defined,        "Subprogram not defined"},
    {ErrorCode::argument_count_mismatch,       "Argument-count mismatch"},
    {ErrorCode::array_not_defined,             "Array not defined"},
    {ErrorCode::variable_required,             "Variable required"},
    {ErrorCode::field_overflow,                "FIELD overflow"},
    {ErrorCode::internal_error,                "Internal error"},
    {ErrorCode::bad_file_name_or_number,       "Bad file name or number"},
    {ErrorCode::file_not_found,                "File not found"},
    {ErrorCode::bad_file_mode,                 "Bad file mode"},
    {ErrorCode::file_already_open,             "File already open"},
    {ErrorCode::field_statement_active,        "FIELD statement active"},
    {ErrorCode::device_io_error,               "Device I/O error"},
    {ErrorCode::file_already_exists,           "File already exists"},
    {ErrorCode::bad_record_length,             "Bad record length"},
    {ErrorCode::disk_full,                     "Disk full"},
    {ErrorCode::input_past_end_of_file,        "Input past end of file"},
    {ErrorCode::bad_record_number,             "Bad record number"},
    {ErrorCode::bad_file_name,                 "Bad file name"},
    {ErrorCode::too_many_files,                "Too many files"},
    {ErrorCode::device_unavailable,            "Device unavailable"},
    {ErrorCode::communication_buffer_overflow, "Communication-buffer overflow"},
    {ErrorCode::permission_denied,             "Permission denied"},
    {ErrorCode::disk_not_ready,                "Disk not ready"},
    {ErrorCode::disk_media_error,              "Disk-media error"},
    {ErrorCode::feature_unavailable,           "Feature unavailable"},
    {ErrorCode::rename_across_disks,           "Rename across disks"},
    {ErrorCode::path_file_access_error,        "Path/File access error"},
    {ErrorCode::path_not_found,                "Path not found"},
    {ErrorCode::invalid_handle,                "Invalid handle"},
};
// clang-format on

// The critical numbers of an internal store that cannot grow, and what the
// number in such a box's caption is less than the error's.
constexpr int32_t store_full_first = error_number(ErrorCode::surface_table_full);
// Also sets the size of the caption array below, so a further store code needs this limit raised
// or its box falls back to the default caption.
constexpr int32_t store_full_last = 518;   // seventeen numbers from 502
constexpr int32_t caption_less = 500;

// Captions of the critical boxes, made before they are needed so that the
// out-of-memory path allocates nothing.
struct CriticalCaptions {
    // With the limits 518 and 500 this gives 19 slots; error 502 uses slot 2 and error 518 slot
    // 18, while slots 0 and 1 stay empty.
    std::array<std::array<char, 24>, store_full_last - caption_less + 1> text{};   // index n - caption_less for error n
    CriticalCaptions()
    {
        // The longest result, "Critical Error #18", takes 19 bytes with its terminator and fits
        // the 24 of a slot.
        for (int32_t n = store_full_first; n <= store_full_last; ++n)
            std::snprintf(text[n - caption_less].data(), text[n - caption_less].size(), "Critical Error #%d",
                          static_cast<int>(n - caption_less));
    }
};
const CriticalCaptions critical_captions;

// Leaves pending_error and error_line alone, since no statement guard will run again. The texts
// are literals or ready-made captions, so nothing is formatted here.
[[noreturn]] void critical_stop(ErrorCode code)
{
    int32_t n = error_number(code);
    const char* message = "Out of memory";
    const char* caption = "Critical Error #1";
    if (code == ErrorCode::division_by_zero) {
        message = "Division by zero";
        caption = "Critical Error";
    } else if (n >= store_full_first && n <= store_full_last) {
        // Only the caption changes: error 502 shows "Critical Error #2", still with the message
        // "Out of memory".
        caption = critical_captions.text[n - caption_less].data();
    }
    alert_box(message, caption, alert_ok | alert_system_modal);
    process_exit(0);
}

}   // namespace

// Must accept the same codes that critical_stop tells apart; a code accepted here but unknown
// there would be shown as "Out of memory" with #1.
bool error_is_critical(ErrorCode code)
{
    int32_t n = error_number(code);
    return code == ErrorCode::division_by_zero || code == ErrorCode::out_of_memory_critical ||
           (n >= store_full_first && n <= store_full_last);
}

// A linear search that never returns null, so report_error can append the result directly.
// Division by zero has no entry because it goes to the critical box instead.
const char* error_message(ErrorCode code)
{
    for (const ErrorText& entry : message_table)
        if (entry.code == code)
            return entry.message;
    return "Unprintable error";
}

ErrorCode raise_error(ErrorCode code)
{
    if (error_is_critical(code))
        critical_stop(code);
    // Zero and negative numbers are replaced before the store, so what gets parked is a positive
    // error number.
    if (error_number(code) <= 0)
        code = ErrorCode::illegal_function_call;
    // A failed exchange writes the value it found into this variable. If file_not_found is parked
    // and overflow follows, the caller gets file_not_found back and overflow is dropped.
    ErrorCode pending = ErrorCode::none;
    if (!pending_error.compare_exchange_strong(pending, code))
        return pending;   // the first error of a statement wins
    // Set after the error is stored, so a guard that runs because of this flag finds the error in
    // place.
    attention_flag = 1;
    return code;
}

void StatementGuard(uint32_t line)
{
    attention_flag = 0;   // cleared before stop_requested is read, so no stop is lost
    // Stop is tested again on each pass, so a suspended program can still be ended.
    while (suspended.load() != 0 || stop_requested.load() != 0) {
        if (stop_requested.load() != 0)
            fatal_stop();
        sleep_ms(10);
    }
    if (pending_error.load() != ErrorCode::none) {
        // Stored first because report_error takes the line from this variable, not from a
        // parameter.
        error_line = line;
        report_error();
    }
}

void report_error()
{
    ErrorCode code = pending_error.load();
    std::string text = "Line:" + std::to_string(error_line) + "\n" + error_message(code) + "\nContinue?";
    std::string caption = "Unhandled Error #" + std::to_string(error_number(code));
    AlertAnswer answer = alert_box(text.c_str(), caption.c_str(), alert_yes_no | alert_system_modal);
    // Only an explicit No ends the program; program_ended has to be set first because fatal_stop
    // does not return.
    if (answer == AlertAnswer::no) {
        program_ended = 1;
        fatal_stop();
    }
    // Until this store, raise_error keeps returning the old code; afterwards the next statement
    // can record its own error.
    pending_error = ErrorCode::none;   // Yes, or a box that could not be shown
}

// Parks the calling thread for good, so code after a call does not run. It does not request the
// stop itself: the first loop waits for stop_requested to be set elsewhere.
void fatal_stop()
{
    // The OR keeps bits already set for other threads, and it comes before the wait so that the
    // end of this thread is visible during it.
    threads_ended.fetch_or(program_thread_bit);
    while (stop_requested.load() == 0)
        sleep_ms(16);
    for (;;)
        sleep_ms(16);
}

void on_fpe_signal(int)
{
    raise_error(ErrorCode::division_by_zero);
}

void alert_text(const char* text)
{
    alert_box(text, "Alert", alert_ok);
}

void alert_number(int32_t n)
{
    // The longest 32-bit value, -2147483648, needs 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    alert_text(text);
}

// Clears the error state only; stop_requested, suspended and program_ended keep their values.
void errors_reset()
{
    pending_error = ErrorCode::none;
    attention_flag = 0;
    error_line = 0;
}
