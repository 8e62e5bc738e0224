// The one place threads are started (beside the progress line's ticker):
// helpers beside the calling one, as many as the system gives, so that the
// work goes on with fewer or none; the calling thread always takes part.
#pragma once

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
