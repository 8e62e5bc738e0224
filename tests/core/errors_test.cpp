// The statement guard and runtime errors: first error wins, the error box's
// text and caption, Yes and No, pause, stop requests, and the critical path.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/flags.h"
#include "platform/alert_box.h"
#include "platform/system.h"

namespace {

// Several tests start threads before forking.
const bool threadsafe_death_tests = [] {
    // With this style the child of a death test is a newly started process that runs the test from
    // its beginning, not a bare fork of a process with several threads. The initialiser sets it
    // before main, and so before any test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return true;
}();

// The strings are copies, so a record does not depend on the caller's pointers after the answerer
// returns.
struct ShownBox {
    std::string text;
    std::string caption;
    uint32_t flags;
};

std::vector<ShownBox> shown_boxes;
// The answer given to every recorded box; a test sets it before the guard runs, and SetUp puts it
// back to yes.
AlertAnswer next_answer = AlertAnswer::yes;

AlertAnswer recording_answerer(const char* text, const char* caption, uint32_t flags)
{
    shown_boxes.push_back({text, caption, flags});
    return next_answer;
}

// Writes the box to standard error so a death test can match it.
AlertAnswer stderr_answerer(const char* text, const char* caption, uint32_t flags)
{
    std::fprintf(stderr, "[%s|%s|%u]", caption, text, flags);
    return AlertAnswer::ok;
}

// Error state, run flags and the answerer are global, so they are reset on both sides of each
// test; the tests below that do not use this fixture start from a clean state too.
class Guard : public ::testing::Test {
protected:
    void SetUp() override
    {
        run_flags_reset();
        errors_reset();
        shown_boxes.clear();
        next_answer = AlertAnswer::yes;
        alert_box_set_answerer(recording_answerer);
    }
    void TearDown() override
    {
        alert_box_set_answerer(nullptr);
        errors_reset();
        run_flags_reset();
    }
};

TEST_F(Guard, first_error_of_a_statement_wins)
{
    struct Case {
        std::vector<int32_t> raised;
        uint32_t pending;
    };
    // Zero and negative numbers count as error 5. That 5 then holds like any other first error: -7
    // followed by 53 stays 5, and 52 followed by 75 stays 52.
    const Case cases[] = {
        {{53}, 53}, {{52, 75}, 52}, {{0}, 5}, {{-7}, 5}, {{-7, 53}, 5}, {{258, 0}, 258},
    };
    for (const Case& c : cases) {
        errors_reset();
        ErrorCode last = ErrorCode::none;
        for (int32_t n : c.raised)
            last = raise_error(ErrorCode{n});
        EXPECT_EQ(static_cast<uint32_t>(error_number(pending_error.load())), c.pending);
        EXPECT_EQ(static_cast<uint32_t>(error_number(last)), c.pending) << "raise_error returns the pending number";
        EXPECT_EQ(attention_flag.load(), 1u);
    }
}

TEST_F(Guard, error_box_text_and_caption)
{
    struct Case {
        int32_t number;
        uint32_t line;
        const char* text;
        const char* caption;
    };
    // Numbers 99 and 60 have no text of their own and show as "Unprintable error".
    const Case cases[] = {
        {53, 86, "Line:86\nFile not found\nContinue?", "Unhandled Error #53"},
        {76, 86, "Line:86\nPath not found\nContinue?", "Unhandled Error #76"},
        {52, 96, "Line:96\nBad file name or number\nContinue?", "Unhandled Error #52"},
        {6, 128, "Line:128\nOverflow\nContinue?", "Unhandled Error #6"},
        {258, 3, "Line:3\nInvalid handle\nContinue?", "Unhandled Error #258"},
        {99, 7, "Line:7\nUnprintable error\nContinue?", "Unhandled Error #99"},
        {60, 12, "Line:12\nUnprintable error\nContinue?", "Unhandled Error #60"},
    };
    for (const Case& c : cases) {
        shown_boxes.clear();
        raise_error(ErrorCode{c.number});
        StatementGuard(c.line);
        ASSERT_EQ(shown_boxes.size(), 1u);
        EXPECT_EQ(shown_boxes[0].text, c.text);
        EXPECT_EQ(shown_boxes[0].caption, c.caption);
        EXPECT_EQ(shown_boxes[0].flags, alert_yes_no | alert_system_modal);
        // The line above would still pass if the constants changed; this one fixes the value
        // itself, 4096 + 4.
        EXPECT_EQ(shown_boxes[0].flags, 4100u);
        EXPECT_EQ(error_line, c.line);
    }
}

TEST_F(Guard, yes_or_a_failed_box_clears_the_error_and_continues)
{
    for (AlertAnswer answer : {AlertAnswer::yes, AlertAnswer::failed, AlertAnswer::ok}) {
        next_answer = answer;
        raise_error(ErrorCode::file_not_found);
        StatementGuard(86);
        EXPECT_EQ(pending_error.load(), ErrorCode::none);
        EXPECT_EQ(attention_flag.load(), 0u);
        EXPECT_EQ(program_ended.load(), 0);
        // The next statement runs and may raise again.
        EXPECT_EQ(raise_error(ErrorCode::bad_file_name_or_number), ErrorCode::bad_file_name_or_number);
        // The error raised just above is still pending and would win over the one raised in the
        // next turn.
        errors_reset();
    }
}

TEST_F(Guard, guard_without_error_shows_nothing)
{
    // Attention without an error or a request: the guard must only clear the flag.
    attention_flag = 1;
    StatementGuard(10);
    EXPECT_TRUE(shown_boxes.empty());
    EXPECT_EQ(attention_flag.load(), 0u);
}

// What the housekeeping thread does once the program asked to end: stop
// request, wait for the program thread to park, then exit with code 0.
void housekeeping_exit_stand_in()
{
    while (program_ended.load() == 0)
        sleep_ms(1);
    // The request is set before the flag, so a guard that reacts to the flag finds the request
    // already there.
    stop_requested = 1;
    attention_flag = 1;
    while ((threads_ended.load() & program_thread_bit) == 0)
        sleep_ms(1);
    std::fprintf(stderr, "[exit sequence]");
    process_exit(0);
}

TEST_F(Guard, no_ends_the_program_through_the_exit_sequence)
{
    // The guard must not return after No. If it did, the child would exit with code 3 and the test
    // would fail.
    EXPECT_EXIT(
        {
            next_answer = AlertAnswer::no;
            std::thread(housekeeping_exit_stand_in).detach();
            raise_error(ErrorCode::path_not_found);
            StatementGuard(87);
            std::fprintf(stderr, "[returned]");
            process_exit(3);
        },
        ::testing::ExitedWithCode(0), "\\[exit sequence\\]");
}

TEST_F(Guard, paused_guard_waits_for_resume)
{
    suspended = 1;
    attention_flag = 1;
    std::atomic<bool> returned{false};
    std::thread program([&] {
        StatementGuard(5);
        returned = true;
    });
    sleep_ms(60);
    EXPECT_FALSE(returned.load()) << "the guard holds the program thread while suspended";
    // Clearing suspended is all it takes to resume; if the guard missed it, the join below would
    // hang.
    suspended = 0;
    program.join();
    EXPECT_TRUE(returned.load());
}

// The housekeeping thread sets stop_requested and then attention_flag while the
// program thread runs statements whose guards keep clearing attention_flag: the
// program thread must reach the fatal stop. Once the request is out, nothing
// else sets attention_flag, so a request lost between a clear and a read is
// never seen again and the statement count runs out (exit code 3).
TEST_F(Guard, stop_request_is_never_lost)
{
    for (int round = 0; round < 50; ++round) {
        EXPECT_EXIT(
            {
                static std::atomic<bool> request_out{false};
                std::thread([round] {
                    // Delays of 0, 1 and 2 ms in turn make the request land at different points of
                    // the statement loop.
                    sleep_ms(round % 3);
                    stop_requested = 1;
                    attention_flag = 1;
                    // Set last, so that once the loop sees it and stops raising attention_flag
                    // itself, both the request and its flag are already out.
                    request_out = true;
                    while ((threads_ended.load() & program_thread_bit) == 0)
                        sleep_ms(1);
                    process_exit(0);
                }).detach();
                uint32_t after_request = 0;
                for (uint32_t line = 0; after_request < 10000000; ++line) {
                    if (!request_out.load())
                        attention_flag = 1;   // every statement wants the guard until then
                    else
                        ++after_request;
                    // Calls the guard only when the flag is set, so a request whose flag was
                    // wrongly cleared goes unnoticed.
                    if (attention_flag.load() != 0)
                        StatementGuard(line);
                }
                process_exit(3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(critical, boxes_and_exit_code_zero)
{
    struct Case {
        int32_t number;
        const char* expected;
    };
    // The box shows the number less 500 from the 500 range, so 512 gives #12, and less 256 for
    // 257, which gives #1. Error 11 has no number in its caption. The texts are regular
    // expressions, hence the escaped brackets and bars.
    const Case cases[] = {
        {512, "\\[Critical Error #12\\|Out of memory\\|4096\\]"},
        {504, "\\[Critical Error #4\\|Out of memory\\|4096\\]"},
        {502, "\\[Critical Error #2\\|Out of memory\\|4096\\]"},
        {518, "\\[Critical Error #18\\|Out of memory\\|4096\\]"},
        {257, "\\[Critical Error #1\\|Out of memory\\|4096\\]"},
        {11, "\\[Critical Error\\|Division by zero\\|4096\\]"},
    };
    for (const Case& c : cases) {
        // raise_error itself shows the box and ends the process with code 0; no guard runs, and
        // reaching process_exit(3) would be a failure.
        EXPECT_EXIT(
            {
                alert_box_set_answerer(stderr_answerer);
                raise_error(ErrorCode{c.number});
                process_exit(3);
            },
            ::testing::ExitedWithCode(0), c.expected)
            << c.number;
    }
}

// First error wins only among ordinary errors: with file_not_found pending, the critical one must
// still show its box and end the process.
TEST(critical, critical_error_ignores_a_pending_error)
{
    EXPECT_EXIT(
        {
            alert_box_set_answerer(stderr_answerer);
            raise_error(ErrorCode::file_not_found);
            raise_error(ErrorCode::temp_list_full);
            process_exit(3);
        },
        ::testing::ExitedWithCode(0), "Critical Error #11");
}

TEST(critical, floating_point_signal_is_division_by_zero)
{
    EXPECT_EXIT(
        {
            alert_box_set_answerer(stderr_answerer);
            std::signal(SIGFPE, on_fpe_signal);
            std::raise(SIGFPE);
            process_exit(3);
        },
        ::testing::ExitedWithCode(0), "Division by zero");
}

TEST(alerts, text_and_number_use_alert_caption)
{
    shown_boxes.clear();
    // This test has no fixture, so it clears the record, sets the answerer and takes it away again
    // by itself.
    alert_box_set_answerer(recording_answerer);
    alert_text("Software frame buffer: Failed to find available frame");
    alert_number(-42);
    alert_box_set_answerer(nullptr);
    ASSERT_EQ(shown_boxes.size(), 2u);
    EXPECT_EQ(shown_boxes[0].caption, "Alert");
    EXPECT_EQ(shown_boxes[0].flags, alert_ok);
    EXPECT_EQ(shown_boxes[1].text, "-42");
}

TEST(clock, counts_elapsed_milliseconds)
{
    int64_t first = clock_ms();
    sleep_ms(100);
    int64_t second = clock_ms();
    // One millisecond less than the sleep, as both readings are whole milliseconds. A clock of
    // processor time would hardly move during a sleep and would fail here.
    EXPECT_GE(second - first, 99);
    EXPECT_LT(second - first, 1000);   // elapsed time, not processor time
}

}   // namespace
