// Run-state flags: the one place that knows their start values.
#include "frame/flags.h"

void run_flags_reset()
{
    stop_requested = 0;
    program_ended = 0;
    suspended = 0;
    threads_ended = 0;
    exit_request = 0;
    auto_display = 1;
    frame_counter = 0;
}
