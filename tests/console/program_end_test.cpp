// The program end on a thread of its own: the prompt on the bottom row, keys
// typed before it ignored, a fresh key ending the program, and the stop
// request ending the wait. The thread parks for good in the fatal stop.
#include "console_fixture.h"
#include "converter/program_end.h"

namespace {

using ProgramEndTest = ConsoleTest;

const std::string prompt = "Press any key to continue";

bool prompt_shown()
{
    DisplaySnapshot shown;
    if (!display_surface_snapshot(shown))
        return false;
    std::string bottom;
    for (int col = 0; col < 80; ++col)
        bottom.push_back(static_cast<char>(shown.cells[(24 * 80 + col) * 2]));
    return bottom == padded(prompt);
}

TEST_F(ProgramEndTest, waits_for_a_key_typed_after_the_prompt)
{
    fill_rows_with_letters();
    write_surface()->cursor_row = 10;
    print_text(" Done!", 1);
    type_keys(codes_of("ab"));   // typed while the conversion ran
    auto_display = 0;            // the end turns it on once the typed keys are gone
    ProgramThread end([] { program_end(); });
    ASSERT_TRUE(eventually([] { return auto_display.load() == 1; }));
    EXPECT_TRUE(prompt_shown());
    EXPECT_EQ(ring_count(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));   // two looks at the empty ring
    EXPECT_EQ(program_ended.load(), 0);

    type_keys({0x4800});   // an extended key counts too
    ASSERT_TRUE(eventually([] { return (threads_ended.load() & program_thread_bit) != 0; }));
    end.abandon();
    EXPECT_EQ(program_ended.load(), 1);
    EXPECT_EQ(row_text(25), padded(prompt));
    EXPECT_EQ(row_text(10), " Done!" + std::string(74, 'J'));
    EXPECT_EQ(row_text(24), std::string(80, 'X'));
    EXPECT_EQ(cursor(), std::make_pair(25, 26));
    EXPECT_EQ(write_surface()->view_top, 25);
    EXPECT_EQ(write_surface()->view_bottom, 25);
}

TEST_F(ProgramEndTest, prints_on_the_visible_page)
{
    write_surface_set(4);   // printing went to page 4; page 0 is shown
    auto_display = 0;
    ProgramThread end([] { program_end(); });
    ASSERT_TRUE(eventually([] { return auto_display.load() == 1; }));
    EXPECT_TRUE(prompt_shown());
    EXPECT_EQ(write_surface_get(), -2);
    stop_requested = 1;
    ASSERT_TRUE(eventually([] { return (threads_ended.load() & program_thread_bit) != 0; }));
    end.abandon();
}

// The wait looks for a stop request every 100 ms: one made the moment the
// prompt is up, or while the wait goes on, ends the program thread within a
// look or two, without a key.
TEST_F(ProgramEndTest, stop_request_ends_the_wait_without_a_key)
{
    struct Case {
        const char* name;
        int after_ms;   // from the prompt to the stop request
    };
    const Case cases[] = {{"the moment the prompt is up", 0}, {"while the wait goes on", 250}};
    for (const Case& c : cases) {
        run_flags_reset();
        auto_display = 0;   // the end turns it on when the wait begins
        ProgramThread end([] { program_end(); });
        ASSERT_TRUE(eventually([] { return auto_display.load() == 1; })) << c.name;
        EXPECT_TRUE(prompt_shown()) << c.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(c.after_ms));
        stop_requested = 1;
        EXPECT_TRUE(
            eventually([] { return (threads_ended.load() & program_thread_bit) != 0; }, std::chrono::milliseconds(500)))
            << c.name << ": the stop request was not seen at the next look";
        ASSERT_TRUE(eventually([] { return (threads_ended.load() & program_thread_bit) != 0; })) << c.name;
        end.abandon();
        EXPECT_EQ(program_ended.load(), 0) << c.name;
        EXPECT_FALSE(end.finished()) << c.name;   // it never returns
    }
}

}   // namespace
