// The one way work runs on threads: a range shared in chunks over the
// helper threads and the calling one, stopped on every thread at the first
// failure, which is kept in room reserved before the threads start.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "batch/base/helper_threads.h"

constexpr char memory_exhausted_text[] = "memory exhausted";

// The first failure of work shared by threads. Its reason's room is
// reserved when it is made, so that telling of memory running out (or any
// reason of up to reason_room bytes) allocates nothing.
class ThreadFailure {
public:
    static constexpr size_t reason_room = 256;

    ThreadFailure() { reason_.reserve(reason_room); }
    ThreadFailure(const ThreadFailure&) = delete;
    ThreadFailure& operator=(const ThreadFailure&) = delete;

    // Keeps reason when it is the first, and then calls the waker, if one
    // is set, so that threads waiting on something else look again.
    void fail(std::string_view reason)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (failed_.load(std::memory_order_relaxed))
                return;
            reason_.assign(reason);
            failed_.store(true, std::memory_order_release);
        }
        if (wake_ != nullptr)
            wake_(woken_);
    }
    void fail_out_of_memory() { fail(memory_exhausted_text); }

    bool failed() const { return failed_.load(std::memory_order_acquire); }

    // True when nothing failed; else false with the first reason in *error.
    bool result(std::string* error)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_.load(std::memory_order_relaxed))
            *error = reason_;
        return !failed_.load(std::memory_order_relaxed);
    }

    // wake(woken) is called once, by the thread that records the failure.
    // Set before the threads start.
    void set_waker(void (*wake)(void*), void* woken)
    {
        wake_ = wake;
        woken_ = woken;
    }

private:
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::string reason_;
    void (*wake_)(void*) = nullptr;
    void* woken_ = nullptr;
};

// Runs work(), taking memory running out on this thread for the failure:
// no exception leaves a thread.
template <class Work>
void run_guarded(ThreadFailure& failure, Work&& work)
{
    try {
        work();
    } catch (const std::bad_alloc&) {
        failure.fail_out_of_memory();
    }
}

// A range [0, count) cut into chunks of chunk (the last one shorter).
struct ChunkedRange {
    uint64_t count = 0;
    uint64_t chunk = 1;
    uint64_t chunks() const { return (count + chunk - 1) / chunk; }
};

// Shares range over up to threads threads (the calling one and helpers, no
// more than there are chunks; fewer where the system gives fewer): each
// takes the next chunk and runs work(thread, from, to), thread from 0 (the
// calling one) to threads - 1, until every chunk is done or the first
// failure, told by work returning false once it has failed failure, by
// memory running out, or by failure failed from elsewhere. Returns whether
// every chunk was done.
namespace parallel_loop_detail {

// The share of one thread: the next chunk, until none is left or the work
// has failed.
template <class Work>
auto sharer(std::atomic<uint64_t>& next, const ChunkedRange& range, ThreadFailure& failure, Work& work)
{
    return [&](unsigned thread) {
        run_guarded(failure, [&] {
            for (;;) {
                uint64_t from = next.fetch_add(range.chunk, std::memory_order_relaxed);
                if (from >= range.count || failure.failed())
                    return;
                if (!work(thread, from, std::min(range.count, from + range.chunk)))
                    return;
            }
        });
    };
}

}   // namespace parallel_loop_detail

template <class Work>
bool parallel_chunks(unsigned threads, ChunkedRange range, ThreadFailure& failure, Work&& work)
{
    std::atomic<uint64_t> next{0};
    auto share = parallel_loop_detail::sharer(next, range, failure, work);
    unsigned used = static_cast<unsigned>(std::clamp<uint64_t>(range.chunks(), 1, std::max(threads, 1u)));
    HelperThreads helpers(used, share);
    share(0);
    helpers.join();
    return !failure.failed();
}

// The same on a crew's threads, started once for many such loops: thread
// from 0 to crew.threads() - 1.
template <class Work>
bool parallel_chunks(HelperCrew& crew, ChunkedRange range, ThreadFailure& failure, Work&& work)
{
    std::atomic<uint64_t> next{0};
    auto share = parallel_loop_detail::sharer(next, range, failure, work);
    crew.run(share);
    return !failure.failed();
}
