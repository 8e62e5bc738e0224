// Run-state flags: the one place that knows their start values, and the
// stop request with its wake-up.
#include "core/flags.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

StringDesc* command_line = nullptr;

namespace {

std::mutex stop_lock;
std::condition_variable stop_signal;

}   // namespace

void stop_request()
{
    {
        std::lock_guard<std::mutex> guard(stop_lock);
        stop_requested.store(1);
    }
    stop_signal.notify_all();
}

void stop_request_wait(std::chrono::milliseconds fallback)
{
    std::unique_lock<std::mutex> lock(stop_lock);
    while (stop_requested.load() == 0)   // a flag set without stop_request() is still seen after one fallback
        stop_signal.wait_for(lock, fallback);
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
