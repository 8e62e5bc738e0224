// Progress line drawing with "\r" and the erase-to-end-of-line control, on
// its own thread; messages clear it first and let the next tick redraw it.
#include "batch/cli/progress.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "batch/base/quote.h"
#include "batch/output/output_file.h"
#include "platform/file_io.h"
#include "platform/host_error.h"
#include "platform/process_host.h"

namespace {

constexpr auto tick = std::chrono::milliseconds(100);

int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Writes without allocating, so that the drawing thread never throws; a
// broken pipe ends the program by SIGPIPE (temporary files removed), as a
// filter ends when its reader has gone.
void write_error(std::string_view text)
{
    const char* bytes = text.data();
    size_t left = text.size();
    while (left != 0) {
        int64_t done = host_file_write(host_standard_error, bytes, static_cast<int64_t>(left));
        if (done < 0 && host_error_number(done) == EPIPE)
            output_end_by_signal(host_broken_pipe_signal);
        if (done <= 0)
            return;
        bytes += done;
        left -= static_cast<size_t>(done);
    }
}

// value with a comma between each group of three digits, written at out
// without allocating; returns out.
char* grouped(uint64_t value, char* out)
{
    char digits[24];
    int count = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    char* at = out;
    for (int i = 0; i < count; ++i) {
        if (i != 0 && (count - i) % 3 == 0)
            *at++ = ',';
        *at++ = digits[i];
    }
    *at = '\0';
    return out;
}

}   // namespace

ProgressLine::ProgressLine(bool shown, size_t files) : shown_(shown), files_(files), started_ms_(now_ms())
{
    if (!shown_)
        return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        shown_ = false;   // no thread for it: the messages only
    }
}

ProgressLine::~ProgressLine()
{
    if (!shown_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    clear();
}

void ProgressLine::message(const std::string& name, const std::string& reason)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clear();
    write_error("stl2nff-batch: " + quote_name(name) + ": " + reason + "\n");
}

void ProgressLine::clear()
{
    if (drawn_)
        write_error("\r\033[K");
    drawn_ = false;
}

void ProgressLine::draw()
{
    uint64_t done = triangles_done.load();
    uint64_t total = triangles_total.load();
    double seconds = static_cast<double>(now_ms() - started_ms_) / 1000.0;
    double rate = seconds > 0 ? static_cast<double>(bytes_done.load()) / 1e6 / seconds : 0;
    char left[32] = "--:--";
    if (done > 0 && total >= done) {
        long remaining = static_cast<long>(seconds * static_cast<double>(total - done) / static_cast<double>(done));
        std::snprintf(left, sizeof left, "%ld:%02ld", remaining / 60, remaining % 60);
    }
    char numbers[4][32];
    char line[200];
    std::snprintf(line, sizeof line, "\r%s/%s files, %s/%s triangles, %.1f MB/s, %s left\033[K",
                  grouped(files_done.load(), numbers[0]), grouped(files_, numbers[1]), grouped(done, numbers[2]),
                  grouped(total, numbers[3]), rate, left);
    write_error(line);
    drawn_ = true;
}

void ProgressLine::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (wake_.wait_for(lock, tick, [this] { return stopping_; }))
            break;
        draw();
    }
}
