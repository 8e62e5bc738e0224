// The stop request's wake-up: a thread that sleeps until the stop is requested
// (the timer thread) wakes for it, also when the request came first, and
// notices a stop flag set without the wake-up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/flags.h"

namespace {

// A fallback far beyond the tests' 5 s bound: a wait that returns within the
// bound was woken by the stop request, not by looking at the flag on its own.
// It is finite so that a wait that missed its wake-up still ends and is joined
// (a thread left waiting on the condition variable would block the exit).
constexpr std::chrono::milliseconds long_fallback = std::chrono::seconds(30);

// Waits in a thread of its own with the given fallback; true when that thread
// came back within the time, and only once the stop had been requested.
bool wait_returns(std::chrono::milliseconds fallback, int within_ms)
{
    std::atomic<bool> returned{false};
    std::thread waiter([&returned, fallback] {
        stop_request_wait(fallback);
        returned.store(stop_requested.load() == 1);
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(within_ms);
    while (!returned.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool in_time = returned.load();
    stop_requested = 1;   // a wait that missed its wake-up ends at its next look
    waiter.join();
    return in_time;
}

TEST(stop_request, wakes_a_thread_that_waits_for_it)
{
    run_flags_reset();
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the wait blocks first
        stop_request();
    });
    EXPECT_TRUE(wait_returns(long_fallback, 5000)) << "the stop request did not wake the waiting thread";
    stopper.join();
    run_flags_reset();
}

TEST(stop_request, made_before_the_wait_lets_it_return_at_once)
{
    run_flags_reset();
    stop_request();
    EXPECT_TRUE(wait_returns(long_fallback, 5000)) << "the wait slept although the stop was already requested";
    run_flags_reset();
}

TEST(stop_request, flag_set_directly_is_seen_all_the_same)
{
    run_flags_reset();
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop_requested = 1;   // without the wake-up
    });
    EXPECT_TRUE(wait_returns(std::chrono::milliseconds(20), 5000))
        << "the wait missed a stop flag set without stop_request()";
    stopper.join();
    run_flags_reset();
}

}   // namespace
