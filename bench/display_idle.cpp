// Idle processor use of the real program at each point where it waits for the
// user: both name prompts, paused by the Pause key, and the closing key prompt.
// For each it reports the share of one core the whole process takes, split by
// thread (from /proc/<pid>/task/*/schedstat), and the pictures the window
// receives per second (X damage reports). Needs an X server (DISPLAY); under
// Xvfb the presentation runs on Mesa's llvmpipe. STL2NFF_IDLE_BASELINE names
// another build of the program to measure in the same run, side by side;
// STL2NFF_IDLE_SECONDS sets the length of each measurement (default 10).
#include <X11/extensions/Xdamage.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/select.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/window_process.h"

namespace {

using namespace test_support;

// The threads of the program, as the table shows them.
enum class ThreadKind : int { window, program, housekeeping, timer, key_hook, renderer, other };
constexpr std::array<const char*, 7> kind_names = {"window",   "program",       "housekeeping", "timer",
                                                   "key hook", "renderer pool", "other"};
constexpr size_t kind_count = kind_names.size();

struct ThreadTime {
    std::string name;
    int64_t cpu_ns = 0;
};

std::string read_line(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Every thread of the process with its name and processor time so far.
std::map<int, ThreadTime> thread_times(pid_t pid)
{
    std::map<int, ThreadTime> threads;
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return threads;
    while (dirent* entry = readdir(dir)) {
        int tid = std::atoi(entry->d_name);
        if (tid <= 0)
            continue;
        std::string base = folder + "/" + entry->d_name;
        ThreadTime t;
        t.name = read_line(base + "/comm");
        t.cpu_ns = std::atoll(read_line(base + "/schedstat").c_str());   // first field: ns on a processor
        threads[tid] = t;
    }
    closedir(dir);
    return threads;
}

// Which kind a thread is: by its name, or, in a build that names no thread,
// by the order the runtime starts them (program, timer, housekeeping, key hook).
std::map<int, ThreadKind> thread_kinds(pid_t pid, const std::map<int, ThreadTime>& threads)
{
    std::map<int, ThreadKind> kinds;
    std::string process_name = read_line("/proc/" + std::to_string(pid) + "/comm");
    const std::array<ThreadKind, 4> start_order = {ThreadKind::program, ThreadKind::timer, ThreadKind::housekeeping,
                                                   ThreadKind::key_hook};
    size_t unnamed = 0;
    for (const auto& [tid, t] : threads) {   // ascending thread ids: the order they were started
        ThreadKind kind = ThreadKind::other;
        if (tid == pid)
            kind = ThreadKind::window;
        else if (t.name == "program")
            kind = ThreadKind::program;
        else if (t.name == "timer")
            kind = ThreadKind::timer;
        else if (t.name == "housekeeping")
            kind = ThreadKind::housekeeping;
        else if (t.name == "key hook")
            kind = ThreadKind::key_hook;
        else if (t.name.rfind("llvmpipe", 0) == 0)
            kind = ThreadKind::renderer;
        else if (t.name == process_name && unnamed < start_order.size())
            kind = start_order[unnamed++];
        kinds[tid] = kind;
    }
    return kinds;
}

struct IdleFigures {
    std::array<double, kind_count> percent{};   // of one core, by thread kind
    double total = 0;
    double pictures_per_second = 0;
};

// Damage reports of the window: one per picture put into it.
class PictureCounter {
public:
    PictureCounter(Display* display, Window window) : display_(display)
    {
        int error_base = 0;
        if (XDamageQueryExtension(display, &event_base_, &error_base) == 0)
            return;
        damage_ = XDamageCreate(display, window, XDamageReportRawRectangles);
        XSync(display, False);
        drain();
    }
    ~PictureCounter() = default;   // the damage object ends with the window it watches
    PictureCounter(const PictureCounter&) = delete;
    PictureCounter& operator=(const PictureCounter&) = delete;
    bool works() const { return damage_ != 0; }

    // Counts the pictures that arrive until end_ms.
    int64_t count_until(int64_t end_ms)
    {
        int64_t pictures = 0;
        int fd = ConnectionNumber(display_);
        while (now_ms() < end_ms) {
            pictures += drain();
            int64_t left = end_ms - now_ms();
            if (left <= 0)
                break;
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd, &readable);
            timeval timeout{static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
            select(fd + 1, &readable, nullptr, nullptr, &timeout);
        }
        return pictures + drain();
    }

private:
    // Takes the events waiting; the number of pictures among them. A picture
    // arrives in several bands (one request each), so reports less than 5 ms
    // apart count once; pictures come at least one pacing interval apart.
    int64_t drain()
    {
        int64_t pictures = 0;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != event_base_ + XDamageNotify)
                continue;
            int64_t at = now_ms();
            if (at - last_report_ms_ >= 5)
                ++pictures;
            last_report_ms_ = at;
        }
        return pictures;
    }

    Display* display_;
    int event_base_ = 0;
    Damage damage_ = 0;
    int64_t last_report_ms_ = 0;
};

IdleFigures measure(pid_t pid, PictureCounter& pictures, int seconds)
{
    std::map<int, ThreadTime> before = thread_times(pid);
    int64_t start = now_ms();
    int64_t count = pictures.count_until(start + seconds * 1000);
    std::map<int, ThreadTime> after = thread_times(pid);
    double took_ms = static_cast<double>(now_ms() - start);
    std::map<int, ThreadKind> kinds = thread_kinds(pid, after);
    IdleFigures figures;
    for (const auto& [tid, t] : after) {
        auto earlier = before.find(tid);
        int64_t used = t.cpu_ns - (earlier != before.end() ? earlier->second.cpu_ns : 0);
        double percent = static_cast<double>(used) / 1e6 * 100.0 / took_ms;
        figures.percent[static_cast<size_t>(kinds[tid])] += percent;
        figures.total += percent;
    }
    figures.pictures_per_second = static_cast<double>(count) * 1000.0 / took_ms;
    return figures;
}

void print_row(const std::string& build, const char* point, const IdleFigures& f)
{
    std::printf("%-9s %-16s %6.2f%%", build.c_str(), point, f.total);
    for (double share : f.percent)
        std::printf(" %8.2f", share);
    std::printf(" %8.1f\n", f.pictures_per_second);
    std::fflush(stdout);
}

void print_header()
{
    std::printf("%-9s %-16s %7s", "build", "waiting point", "total");
    for (const char* name : kind_names)
        std::printf(" %8.8s", name);
    std::printf(" %8s\n", "pict/s");
}

int measure_seconds()
{
    const char* text = std::getenv("STL2NFF_IDLE_SECONDS");
    int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 10;
}

constexpr std::array<const char*, 4> waiting_points = {"first_prompt", "second_prompt", "paused", "closing_prompt"};

// Runs one build of the program through its waiting points and measures each.
void idle_processor_use(benchmark::State& state, const std::string& build, const std::string& binary)
{
    if (!have_display()) {
        state.SkipWithError("no X display (set DISPLAY)");
        return;
    }
    if (binary.empty() || !std::filesystem::exists(binary)) {
        state.SkipWithError("no program to measure (set STL2NFF_IDLE_BASELINE)");
        return;
    }
    const int seconds = measure_seconds();
    std::array<IdleFigures, waiting_points.size()> figures;
    for (auto _ : state) {
        // The names typed are created beside the program: a copy of it in a folder of its own.
        std::string pattern = (std::filesystem::temp_directory_path() / "stl2nff-idle-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            state.SkipWithError("no scratch folder");
            return;
        }
        const std::filesystem::path folder = pattern;
        std::filesystem::copy_file(binary, folder / "stl2nff");
        ChildProcess program({(folder / "stl2nff").string()}, folder.string());
        XConnection x;
        Window window = x ? wait_for_window(x.get(), "Untitled", 10000) : 0;
        if (window == 0) {
            state.SkipWithError("the program's window did not appear");
            return;
        }
        PictureCounter pictures(x.get(), window);
        if (!pictures.works()) {
            state.SkipWithError("the X server has no DAMAGE extension");
            return;
        }
        // Waits for the program to settle at the waiting point, then measures it.
        auto measure_point = [&](size_t point) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            figures[point] = measure(program.pid(), pictures, seconds);
            print_row(build, waiting_points[point], figures[point]);
        };
        measure_point(0);
        type_text(window, "IDLE.STL");
        press_key(window, "Return");
        measure_point(1);
        press_key(window, "Pause");
        measure_point(2);
        press_key(window, "x");   // resumes; the key goes no further
        type_text(window, "IDLE.NFF");
        press_key(window, "Return");
        measure_point(3);
        press_key(window, "space");
        program.wait_exit(5000);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    for (size_t i = 0; i < waiting_points.size(); ++i) {
        state.counters[std::string(waiting_points[i]) + "_cpu_percent"] = figures[i].total;
        state.counters[std::string(waiting_points[i]) + "_pictures_per_s"] = figures[i].pictures_per_second;
    }
}

}   // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const char* baseline = std::getenv("STL2NFF_IDLE_BASELINE");
    std::printf("Share of one core over %d s at each waiting point, by thread; pictures put into the window per "
                "second (aim: under 2%% in total; the blinking cursor needs about 4 pictures a second)\n",
                measure_seconds());
    print_header();
    if (baseline != nullptr && baseline[0] != '\0')
        benchmark::RegisterBenchmark("idle_processor_use/baseline", idle_processor_use, "baseline", baseline)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("idle_processor_use", idle_processor_use, "this", STL2NFF_BINARY)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
