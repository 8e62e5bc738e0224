// Host services on Linux: monotonic clock, nanosleep, detached and named std::threads,
// /proc/self/exe, chdir and _exit.
#include "platform/system.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace {

const std::chrono::steady_clock::time_point process_start = std::chrono::steady_clock::now();
std::atomic<SleepFn> sleep_replacement{nullptr};

}   // namespace

int64_t clock_ms()
{
    auto elapsed = std::chrono::steady_clock::now() - process_start;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

void sleep_ms(int ms)
{
    if (SleepFn replacement = sleep_replacement.load(); replacement != nullptr) {
        replacement(ms);
        return;
    }
    if (ms <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void sleep_ms_replace(SleepFn fn)
{
    sleep_replacement.store(fn);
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

void thread_name_set(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

std::string executable_folder()
{
    char path[65536];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string name(path, static_cast<size_t>(n));
    size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : name.substr(0, slash);
}

void environment_default(const char* name, const char* value)
{
    setenv(name, value, 0);
}

bool change_directory(const char* path)
{
    return chdir(path) == 0;
}

void process_exit(int code)
{
    std::fflush(nullptr);
    _exit(code);
}
