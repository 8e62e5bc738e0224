// The progress line on standard error while it is a terminal: files done,
// triangles done of the total, MB/s and time left, redrawn at most ten times
// a second by a thread of its own and cleared at the end. Messages go
// through it so that they never mix with the line.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class ProgressLine {
public:
    // shown false: only the messages are written.
    ProgressLine(bool shown, size_t files);
    ~ProgressLine();   // clears the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // "stl2nff-batch: NAME: REASON" on its own line, NAME quoted as
    // quote_name() shows it.
    void message(const std::string& name, const std::string& reason);

    std::atomic<uint64_t> files_done{0};
    std::atomic<uint64_t> triangles_done{0};
    std::atomic<uint64_t> triangles_total{0};
    std::atomic<uint64_t> bytes_done{0};

private:
    void draw();
    void clear();
    void run();

    bool shown_;
    size_t files_;
    int64_t started_ms_;
    bool drawn_ = false;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};
