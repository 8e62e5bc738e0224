// Host services on Linux: sleeping, thread names, /proc/self/exe, chdir and
// _exit (the clock and the threads themselves are in system_portable.cpp).
#include "platform/system.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/system_portable.h"

// Each call passes straight to Linux or the C library, except that a replacement set through
// sleep_ms_replace takes over sleep_ms entirely, yield included.
void sleep_ms(int ms)
{
    if (sleep_replaced(ms))
        return;
    if (ms <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void thread_name_set(const char* name)
{
    // A name over 15 characters is refused, leaving the old one.
    pthread_setname_np(pthread_self(), name);
}

std::string executable_folder()
{
    char path[65536];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating null, so n bounds the text.
    std::string name(path, static_cast<size_t>(n));
    size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return {};
    // "/opt/run" gives "/opt"; "/run" keeps its slash.
    return slash == 0 ? std::string("/") : name.substr(0, slash);
}

void environment_default(const char* name, const char* value)
{
    // The 0 keeps an existing value, even an empty one.
    setenv(name, value, 0);
}

bool change_directory(const char* path)
{
    return chdir(path) == 0;
}

void process_exit(int code)
{
    // _exit does not flush stdio buffers, so pending output would be lost without this.
    std::fflush(nullptr);
    _exit(code);
}
