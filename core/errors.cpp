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

struct ErrorText {
    uint32_t number;
    const char* message;
};

// clang-format off
constexpr ErrorText message_table[] = {
    {1, "NEXT without FOR"},          {2, "Syntax error"},
    {3, "RETURN without GOSUB"},      {4, "Out of DATA"},
    {5, "Illegal function call"},     {6, "Overflow"},
    {7, "Out of memory"},             {8, "Label not defined"},
    {9, "Subscript out of range"},    {10, "Duplicate definition"},
    {12, "Illegal in direct mode"},   {13, "Type mismatch"},
    {14, "Out of string space"},      {16, "String formula too complex"},
    {17, "Cannot continue"},          {18, "Function not defined"},
    {19, "No RESUME"},                {20, "RESUME without error"},
    {24, "Device timeout"},           {25, "Device fault"},
    {26, "FOR without NEXT"},         {27, "Out of paper"},
    {29, "WHILE without WEND"},       {30, "WEND without WHILE"},
    {33, "Duplicate label"},          {35, "Subprogram not defined"},
    {37, "Argument-count mismatch"},  {38, "Array not defined"},
    {40, "Variable required"},        {50, "FIELD overflow"},
    {51, "Internal error"},           {52, "Bad file name or number"},
    {53, "File not found"},           {54, "Bad file mode"},
    {55, "File already open"},        {56, "FIELD statement active"},
    {57, "Device I/O error"},         {58, "File already exists"},
    {59, "Bad record length"},        {61, "Disk full"},
    {62, "Input past end of file"},   {63, "Bad record number"},
    {64, "Bad file name"},            {67, "Too many files"},
    {68, "Device unavailable"},       {69, "Communication-buffer overflow"},
    {70, "Permission denied"},        {71, "Disk not ready"},
    {72, "Disk-media error"},         {73, "Feature unavailable"},
    {74, "Rename across disks"},      {75, "Path/File access error"},
    {76, "Path not found"},           {258, "Invalid handle"},
};
// clang-format on

// Captions of the critical boxes, made before they are needed so that the
// out-of-memory path allocates nothing.
struct CriticalCaptions {
    std::array<std::array<char, 24>, 19> text{};   // index k + 1 for 501 + k
    CriticalCaptions()
    {
        for (int k = 1; k <= 17; ++k)
            std::snprintf(text[k + 1].data(), text[k + 1].size(), "Critical Error #%d", k + 1);
    }
};
const CriticalCaptions critical_captions;

[[noreturn]] void critical_stop(int32_t n)
{
    const char* message = "Out of memory";
    const char* caption = "Critical Error #1";
    if (n == 11) {
        message = "Division by zero";
        caption = "Critical Error";
    } else if (n >= 502 && n <= 518) {
        caption = critical_captions.text[n - 500].data();
    }
    alert_box(message, caption, alert_ok | alert_system_modal);
    process_exit(0);
}

}   // namespace

bool error_is_critical(int32_t n)
{
    return n == 11 || n == 257 || (n >= 502 && n <= 518);
}

const char* error_message(uint32_t n)
{
    for (const ErrorText& entry : message_table)
        if (entry.number == n)
            return entry.message;
    return "Unprintable error";
}

int32_t raise_error(int32_t n)
{
    if (error_is_critical(n))
        critical_stop(n);
    if (n <= 0)
        n = 5;
    ErrorCode pending = 0;
    if (!pending_error.compare_exchange_strong(pending, static_cast<ErrorCode>(n)))
        return static_cast<int32_t>(pending);   // the first error of a statement wins
    attention_flag = 1;
    return n;
}

void StatementGuard(uint32_t line)
{
    attention_flag = 0;   // cleared before stop_requested is read, so no stop is lost
    while (suspended.load() != 0 || stop_requested.load() != 0) {
        if (stop_requested.load() != 0)
            fatal_stop();
        sleep_ms(10);
    }
    if (pending_error.load() != 0) {
        error_line = line;
        report_error();
    }
}

void report_error()
{
    ErrorCode number = pending_error.load();
    std::string text = "Line:" + std::to_string(error_line) + "\n" + error_message(number) + "\nContinue?";
    std::string caption = "Unhandled Error #" + std::to_string(number);
    AlertAnswer answer = alert_box(text.c_str(), caption.c_str(), alert_yes_no | alert_system_modal);
    if (answer == AlertAnswer::no) {
        program_ended = 1;
        fatal_stop();
    }
    pending_error = 0;   // Yes, or a box that could not be shown
}

void fatal_stop()
{
    threads_ended.fetch_or(program_thread_bit);
    while (stop_requested.load() == 0)
        sleep_ms(16);
    for (;;)
        sleep_ms(16);
}

void on_fpe_signal(int)
{
    raise_error(11);
}

void alert_text(const char* text)
{
    alert_box(text, "Alert", alert_ok);
}

void alert_number(int32_t n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    alert_text(text);
}

void errors_reset()
{
    pending_error = 0;
    attention_flag = 0;
    error_line = 0;
}
