// The stop request's wake-up: a thread that sleeps until the stop is requested
// (the timer thread) wakes for it, also when the request came first, and
// notices a stop flag set without the wake-up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "frame/flags.h"

namespace {

// Waits in a thread of its own; true when that thread came back within the
// time, and only once the stop had been requested.
bool wait_returns(int within_ms)
{
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread([returned] {
        stop_request_wait();
        returned->store(stop_requested.load() == 1);
    }).detach();   // a lost wake-up leaves it blocked: the test fails instead of hanging
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(within_ms);
    while (!returned->load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return returned->load();
}

TEST(stop_request, wakes_a_thread_that_waits_for_it)
{
    run_flags_reset();
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the wait blocks first
        stop_request();
    });
    EXPECT_TRUE(wait_returns(5000)) << "the stop request did not wake the waiting thread";
    stopper.join();
    EXPECT_EQ(stop_requested.load(), 1);
    run_flags_reset();
}

TEST(stop_request, made_before_the_wait_lets_it_return_at_once)
{
    run_flags_reset();
    stop_request();
    EXPECT_TRUE(wait_returns(5000));
    run_flags_reset();
}

TEST(stop_request, flag_set_directly_is_seen_all_the_same)
{
    run_flags_reset();
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop_requested = 1;   // without the wake-up
    });
    EXPECT_TRUE(wait_returns(5000)) << "the wait missed a stop flag set without stop_request()";
    stopper.join();
    run_flags_reset();
}

}  // namespace
