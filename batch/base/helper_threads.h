// The one place threads are started (beside the progress line's ticker):
// helpers beside the calling one, as many as the system gives, so that the
// work goes on with fewer or none; the calling thread always takes part.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// Runs work(i) for i from 1 to threads - 1 on threads of their own; fewer
// when the system gives fewer threads (or no memory for one). The owner
// joins them with join() before this is dropped: the helpers may wait for
// the calling thread, so dropping them unjoined ends the process rather
// than waiting.
class HelperThreads {
public:
    template <class Work>
    HelperThreads(unsigned threads, Work work)
    {
        try {
            helpers_.reserve(threads);
            for (unsigned i = 1; i < threads; ++i)
                helpers_.emplace_back(work, i);
        } catch (const std::bad_alloc&) {
        } catch (const std::system_error&) {
        }
    }
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    // The threads started, the calling one not counted.
    unsigned started() const { return static_cast<unsigned>(helpers_.size()); }

    void join()
    {
        for (std::thread& helper : helpers_)
            helper.join();
        helpers_.clear();
    }

private:
    std::vector<std::thread> helpers_;
};

// Helpers started once and handed one job after another, for work in many
// short steps where starting threads for each step would cost more than
// the step: run(job) runs job(i) on every helper (i from 1) and job(0) on
// the calling thread, and returns when all have returned. job lets no
// exception out. Only the thread that made the crew calls run().
class HelperCrew {
public:
    explicit HelperCrew(unsigned threads) : helpers_(threads, [this](unsigned i) { serve(i); }) {}
    HelperCrew(const HelperCrew&) = delete;
    HelperCrew& operator=(const HelperCrew&) = delete;
    ~HelperCrew()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        handed_.notify_all();
        helpers_.join();
    }

    // The threads in all, the calling one counted.
    unsigned threads() const { return helpers_.started() + 1; }

    template <class Job>
    void run(Job& job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            call_ = [](void* handed, unsigned i) { (*static_cast<Job*>(handed))(i); };
            job_ = &job;
            busy_ = helpers_.started();
            ++generation_;
        }
        handed_.notify_all();
        job(0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
        job_ = nullptr;
    }

private:
    void serve(unsigned i)
    {
        uint64_t seen = 0;
        for (;;) {
            void (*call)(void*, unsigned) = nullptr;
            void* job = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                handed_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_)
                    return;
                seen = generation_;
                call = call_;
                job = job_;
            }
            call(job, i);
            std::lock_guard<std::mutex> lock(mutex_);
            if (--busy_ == 0)
                done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable handed_;
    std::condition_variable done_;
    void (*call_)(void*, unsigned) = nullptr;   // runs the job handed
    void* job_ = nullptr;
    uint64_t generation_ = 0;
    unsigned busy_ = 0;
    bool stopping_ = false;
    HelperThreads helpers_;   // last: started once the rest is ready
};
