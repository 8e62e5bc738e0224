// The host services that standard C++ gives alike on every system: the
// monotonic clock from the start of the process, the test seam that replaces
// sleeping, and detached threads named through thread_name_set.
#include "platform/system_portable.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/system.h"

namespace {

const std::chrono::steady_clock::time_point process_start = std::chrono::steady_clock::now();
std::atomic<SleepFn> sleep_replacement{nullptr};

}   // namespace

int64_t clock_ms()
{
    auto elapsed = std::chrono::steady_clock::now() - process_start;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

void sleep_ms_replace(SleepFn fn)
{
    sleep_replacement.store(fn);
}

bool sleep_replaced(int ms)
{
    SleepFn replacement = sleep_replacement.load();
    if (replacement == nullptr)
        return false;
    replacement(ms);
    return true;
}

bool thread_start(void (*fn)(), const char* name)
{
    try {
        std::thread([fn, name] {
            thread_name_set(name);
            fn();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}
