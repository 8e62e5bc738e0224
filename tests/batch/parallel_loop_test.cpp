// The parallel loop: every chunk done once on any threads (also on a crew's,
// loop after loop), the first failure kept and every thread stopped by it,
// memory running out on a helper thread taken for the failure.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "batch/base/parallel_loop.h"

namespace {

TEST(batch_parallel_loop, every_chunk_done_once)
{
    struct Case {
        unsigned threads;
        uint64_t count;
        uint64_t chunk;
    };
    const Case cases[] = {
        {1, 0, 1}, {4, 0, 16}, {1, 10, 3}, {4, 1, 1}, {8, 1000, 1}, {8, 1000, 7}, {3, 4096, 4096}, {16, 5, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::atomic<int>> done(c.count);
        std::atomic<unsigned> highest_thread{0};
        ThreadFailure failure;
        bool all =
            parallel_chunks(c.threads, {c.count, c.chunk}, failure, [&](unsigned thread, uint64_t from, uint64_t to) {
                EXPECT_LE(to - from, c.chunk);
                EXPECT_EQ(from % c.chunk, 0u);
                for (uint64_t i = from; i < to; ++i)
                    done[i].fetch_add(1);
                unsigned seen = highest_thread.load();
                while (thread > seen && !highest_thread.compare_exchange_weak(seen, thread)) {
                }
                return true;
            });
        std::string shown = std::to_string(c.threads) + " threads, " + std::to_string(c.count) + " in chunks of " +
                            std::to_string(c.chunk);
        EXPECT_TRUE(all) << shown;
        for (uint64_t i = 0; i < c.count; ++i)
            ASSERT_EQ(done[i].load(), 1) << shown << ": item " << i;
        // No more threads than chunks, numbered from the calling one's 0.
        uint64_t chunks = (c.count + c.chunk - 1) / c.chunk;
        EXPECT_LT(highest_thread.load(), std::max<uint64_t>(chunks, 1)) << shown;
        EXPECT_LT(highest_thread.load(), c.threads) << shown;
    }
}

TEST(batch_parallel_loop, a_crew_runs_loop_after_loop_on_the_threads_it_started_once)
{
    // Many short loops on one crew, each chunk of each done once, the
    // threads numbered below the crew's count; a failed loop leaves the
    // crew ready for the next one.
    for (unsigned threads : {1u, 2u, 8u}) {
        HelperCrew crew(threads);
        ASSERT_GE(crew.threads(), 1u);
        ASSERT_LE(crew.threads(), threads);
        for (uint64_t loop = 0; loop < 200; ++loop) {
            uint64_t count = loop % 37;
            std::vector<std::atomic<int>> done(count);
            ThreadFailure failure;
            bool fails = loop % 10 == 9 && count > 0;
            bool all = parallel_chunks(crew, {count, 2}, failure, [&](unsigned thread, uint64_t from, uint64_t to) {
                EXPECT_LT(thread, crew.threads());
                for (uint64_t i = from; i < to; ++i)
                    done[i].fetch_add(1);
                if (fails && from == 0) {
                    failure.fail("the first chunk failed");
                    return false;
                }
                return true;
            });
            std::string shown = std::to_string(threads) + " threads, loop " + std::to_string(loop);
            EXPECT_EQ(all, !fails) << shown;
            if (fails) {
                std::string reason;
                EXPECT_FALSE(failure.result(&reason));
                EXPECT_EQ(reason, "the first chunk failed") << shown;
                continue;
            }
            for (uint64_t i = 0; i < count; ++i)
                ASSERT_EQ(done[i].load(), 1) << shown << ": item " << i;
        }
    }
}

TEST(batch_parallel_loop, the_first_failure_stops_every_thread)
{
    // Chunk 100 fails (by its reason, or by running out of memory, on
    // whichever thread takes it); the others that fail after it lose, and
    // no chunk is started once each thread has seen the failure.
    for (bool by_memory : {false, true}) {
        for (unsigned threads : {1u, 4u, 8u}) {
            ThreadFailure failure;
            std::atomic<uint64_t> started_after{0};
            bool all = parallel_chunks(threads, {100000, 1}, failure, [&](unsigned, uint64_t chunk, uint64_t) {
                if (failure.failed())
                    started_after.fetch_add(1);
                if (chunk == 100) {
                    if (by_memory)
                        throw std::bad_alloc();
                    failure.fail("chunk 100 failed");
                    return false;
                }
                if (chunk > 100 && failure.failed()) {
                    failure.fail("a later chunk failed");
                    return false;
                }
                return true;
            });
            std::string shown = std::to_string(threads) + (by_memory ? " threads, memory" : " threads");
            EXPECT_FALSE(all) << shown;
            std::string error;
            EXPECT_FALSE(failure.result(&error)) << shown;
            EXPECT_EQ(error, by_memory ? "memory exhausted" : "chunk 100 failed") << shown;
            // A thread may have taken one chunk before it saw the failure.
            EXPECT_LT(started_after.load(), threads) << shown;
        }
    }
}

TEST(batch_parallel_loop, a_failure_wakes_the_waiting_threads_once)
{
    // A thread that waits on something the loop does not know stops when
    // the failure's waker tells it.
    ThreadFailure failure;
    std::atomic<uint32_t> word{0};
    std::atomic<int> wakes{0};
    struct Woken {
        std::atomic<uint32_t>* word;
        std::atomic<int>* wakes;
    } woken{&word, &wakes};
    failure.set_waker(
        [](void* context) {
            auto* w = static_cast<Woken*>(context);
            w->wakes->fetch_add(1);
            w->word->store(1);
            w->word->notify_all();
        },
        &woken);
    bool all = parallel_chunks(2, {2, 1}, failure, [&](unsigned, uint64_t chunk, uint64_t) {
        if (chunk == 0) {
            word.wait(0);   // until the other chunk fails
            failure.fail("second");
            return false;
        }
        failure.fail("first");
        return false;
    });
    std::string error;
    EXPECT_FALSE(all);
    EXPECT_FALSE(failure.result(&error));
    EXPECT_EQ(error, "first");
    EXPECT_EQ(wakes.load(), 1);
}

}   // namespace
