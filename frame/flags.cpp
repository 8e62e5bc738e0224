// Run-state flags: the one place that knows their start values, and the
// stop request with its wake-up.
#include "frame/flags.h"

void stop_request()
{
    stop_requested.store(1);
    stop_requested.notify_all();
}

void stop_request_wait()
{
    for (uint8_t seen = stop_requested.load(); seen == 0; seen = stop_requested.load())
        stop_requested.wait(seen);
}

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
