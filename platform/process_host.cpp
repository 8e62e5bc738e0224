// The process on Linux: /dev/null on closed standard descriptors, SIGXFSZ
// ignored, the ending signals taken by sigwait on a thread of their own, the
// processors of the affinity mask, and names that are already the bytes of paths.
#include "platform/process_host.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <thread>

namespace {

bool standard_closed[3] = {false, false, false};   // which of 0, 1, 2 were closed at the start

// The signals whose default action ends the process, but for the faults of
// the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS,
// SIGABRT), which keep their default action and core dump. SIGXFSZ is
// ignored instead.
sigset_t ending_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                              SIGVTALRM, SIGPROF, SIGIO, SIGPWR})
        sigaddset(&signals, signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        sigaddset(&signals, signal_number);
    return signals;
}

}   // namespace

const char host_name_separators[] = "/";

std::string host_name_shown(const std::string& name)
{
    return name;
}
const int host_broken_pipe_signal = SIGPIPE;

bool host_standard_closed(int descriptor)
{
    return descriptor >= 0 && descriptor <= 2 && standard_closed[descriptor];
}

bool host_process_start()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        standard_closed[descriptor] = true;
        // The lowest free descriptor: this one, as the lower ones are open.
        int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened != descriptor)
            return false;
    }
    signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
    // The C library gives each thread a heap of its own, each holding 64 MiB
    // of addresses that it keeps when its thread ends: under a limit on the
    // address space, a few threads spend the limit, and a conversion that
    // runs out of memory on many threads leaves none for its retry on one.
    // One heap shared by every thread gives back what each frees.
    struct rlimit addresses {};
    if (getrlimit(RLIMIT_AS, &addresses) == 0 && addresses.rlim_cur != RLIM_INFINITY)
        mallopt(M_ARENA_MAX, 1);
#endif
    return true;
}

void host_ending_signals_take(void (*on_ending)(int signal_number))
{
    sigset_t signals = ending_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);   // every thread started later inherits it
    try {
        std::thread([on_ending] {
            sigset_t waited = ending_signals();
            int signal_number = 0;
            while (sigwait(&waited, &signal_number) != 0) {
            }
            on_ending(signal_number);
        }).detach();
    } catch (const std::system_error& failure) {
        // The first thread of the program: no room for its stack.
        if (failure.code().value() == EAGAIN)
            throw std::bad_alloc();
        throw;
    }
}

void host_end_by_signal(int signal_number)
{
    signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);   // one pending for this thread ends it here
    raise(signal_number);
    _exit(128 + signal_number);
}

unsigned host_processors_usable()
{
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&usable)));
}

std::vector<std::string> host_program_arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::filesystem::path host_path_of(const std::string& name)
{
    return std::filesystem::path(name);
}

std::string host_name_of_path(const std::filesystem::path& path)
{
    return path.string();
}
