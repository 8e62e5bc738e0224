// Idle processor use of the real program while it waits at its first prompt:
// the share of one core its threads take over a few seconds, from the user and
// system times in /proc/<pid>/stat. Needs an X server (DISPLAY); under Xvfb the
// presentation runs on Mesa's software renderer.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "support/window_process.h"

namespace {

using namespace test_support;

// User plus system time of the process so far, in clock ticks.
long process_ticks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');   // the command name may hold blanks
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

void idle_processor_use(benchmark::State& state)
{
    if (!have_display()) {
        state.SkipWithError("no X display (set DISPLAY)");
        return;
    }
    const int seconds = static_cast<int>(state.range(0));
    double percent = 0;
    for (auto _ : state) {
        ChildProcess program({STL2NFF_BINARY});
        XConnection x;
        if (!x || wait_for_window(x.get(), "Untitled", 10000) == 0) {
            state.SkipWithError("the program's window did not appear");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));   // past start-up
        long before = process_ticks(program.pid());
        int64_t start = now_ms();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        long after = process_ticks(program.pid());
        int64_t took = now_ms() - start;
        double cpu_ms = static_cast<double>(after - before) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
        percent = cpu_ms * 100.0 / static_cast<double>(took);
    }
    state.counters["cpu_percent_of_one_core"] = percent;
}
BENCHMARK(idle_processor_use)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
