// Message boxes without an X server: the answering seam, the box written to
// standard error when there is no display, and the placement of its parts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/alert_box.h"
#include "platform/alert_layout.h"
#include "platform/x_alert_box.h"

namespace {

// Text and caption are copied into strings, so a record can still be compared after the call that
// delivered the pointers has returned.
struct ShownBox {
    std::string text;
    std::string caption;
    uint32_t flags;
};
std::vector<ShownBox> shown;
AlertAnswer scripted_answer = AlertAnswer::yes;

// Stands in for the user: it appends what it was given to shown and returns scripted_answer, which
// the test sets before each call.
AlertAnswer recording_answerer(const char* text, const char* caption, uint32_t flags)
{
    shown.push_back({text, caption, flags});
    return scripted_answer;
}

TEST(alert_box, answerer_sees_each_box_and_its_answer_is_returned)
{
    struct Case {
        const char* text;
        const char* caption;
        uint32_t flags;
        AlertAnswer answer;
    };
    // The last row pairs an empty text with the answer failed, so neither an empty message nor a
    // failure may be replaced on its way back to the caller.
    const Case cases[] = {
        {"Line:86\nFile not found\nContinue?", "Unhandled Error #53", alert_yes_no | alert_system_modal,
         AlertAnswer::no},
        {"Line:3\nOverflow\nContinue?", "Unhandled Error #6", alert_yes_no, AlertAnswer::yes},
        {"Out of memory", "Critical Error #4", alert_ok | alert_system_modal, AlertAnswer::ok},
        {"", "Alert", alert_ok, AlertAnswer::failed},
    };
    alert_box_set_answerer(recording_answerer);
    for (const Case& c : cases) {
        // Emptied for each row, so that a size of 1 below means this call reached the answerer
        // exactly once.
        shown.clear();
        scripted_answer = c.answer;
        EXPECT_EQ(alert_box(c.text, c.caption, c.flags), c.answer) << c.caption;
        // Fatal on purpose: with no record, reading shown[0] below would be out of range.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.text);
        EXPECT_EQ(shown[0].caption, c.caption);
        EXPECT_EQ(shown[0].flags, c.flags);
    }
    alert_box_set_answerer(nullptr);
}

// Runs one box in a child process with DISPLAY as given (nullptr: unset),
// with the X box installed or none; the child exits with the box's answer.
void show_box_with_display(const char* display, uint32_t flags, bool with_host)
{
    // The environment and the installed functions are changed only in the child that EXPECT_EXIT
    // runs, so the test process keeps its own DISPLAY.
    if (display == nullptr)
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", display, 1);
    alert_box_set_answerer(nullptr);
    alert_box_set_host(with_host ? x_alert_box : nullptr);
    AlertAnswer answer = alert_box("Line:86\nPath not found\nContinue?", "Unhandled Error #76", flags);
    // Memory changed in the child is lost to the parent, so the answer travels as the exit status.
    std::exit(static_cast<int>(answer));
}

// GoogleTest runs suites whose names end in DeathTest before the others, which keeps the child
// processes ahead of tests that may start threads.
TEST(alert_box_DeathTest, without_display_writes_caption_and_text_and_answers_yes_or_ok)
{
    struct Case {
        const char* display;   // nullptr: no DISPLAY at all
        uint32_t flags;
        bool with_host;   // the X box installed, as start-up does
        AlertAnswer answer;
    };
    const Case cases[] = {
        {nullptr, alert_yes_no | alert_system_modal, true, AlertAnswer::yes},
        {nullptr, alert_ok, true, AlertAnswer::ok},
        {"", alert_yes_no, true, AlertAnswer::yes},
        {":9876", alert_yes_no, true, AlertAnswer::yes},   // a server that is not there
        {":9876", alert_ok | alert_system_modal, true, AlertAnswer::ok},
        {":9876", alert_yes_no, false, AlertAnswer::yes},   // no window system's box at all
    };
    for (const Case& c : cases) {
        // The expected output is a regular expression, hence the escaped question mark. It
        // requires the caption on a line of its own, directly followed by the text with its line
        // feeds intact.
        EXPECT_EXIT(show_box_with_display(c.display, c.flags, c.with_host),
                    ::testing::ExitedWithCode(static_cast<int>(c.answer)),
                    "Unhandled Error #76\nLine:86\nPath not found\nContinue\\?")
            << (c.display == nullptr ? "unset" : c.display) << " flags " << c.flags << " host " << c.with_host;
    }
}

// ---------------------------------------------------------------- layout

bool overlap(const AlertRect& a, const AlertRect& b)
{
    // The comparisons are strict, so rectangles that only share an edge do not overlap: with x 0,
    // width 10 against x 10, the test 10 < 10 fails.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(alert_layout, buttons_sit_centred_below_the_text_inside_the_box)
{
    struct Case {
        std::vector<int> widths;
        size_t buttons;
    };
    // Each width is one text line, so {0} is a single empty line and the last case has six lines,
    // five of them empty. The narrow ones check that the buttons, not the text, can decide the
    // box's width.
    const Case cases[] = {
        {{42, 84, 54}, 2}, {{0}, 1}, {{900}, 2}, {{30}, 2}, {{12, 0, 0, 0, 0, 0}, 1},
    };
    const int ascent = 11, descent = 2;
    for (const Case& c : cases) {
        AlertLayout layout = alert_layout(c.widths, ascent, descent, 18, c.buttons);
        // Must stop the test on a mismatch, because front(), back() and the indexing below rely on
        // this count.
        ASSERT_EQ(layout.buttons.size(), c.buttons);
        // The baseline less the ascent is the top of the first line; one line height per line then
        // leads to the bottom of the text.
        int text_bottom = layout.first_baseline - ascent + static_cast<int>(c.widths.size()) * layout.line_height;
        for (int w : c.widths)
            EXPECT_LE(layout.text_x + w, layout.width) << "a line runs out of the box";
        const AlertRect& first = layout.buttons.front();
        const AlertRect& last = layout.buttons.back();
        // Compares the left margin with the right one. A difference of 1 is allowed because an odd
        // remainder cannot be halved: 15 free pixels split into 7 and 8.
        EXPECT_NEAR(first.x, layout.width - (last.x + last.width), 1) << "button row not centred";
        for (size_t i = 0; i < c.buttons; ++i) {
            const AlertRect& b = layout.buttons[i];
            EXPECT_GE(b.y, text_bottom) << "button over the text";
            EXPECT_GT(b.x, 4);   // room for the focus frame
            EXPECT_LT(b.x + b.width + 4, layout.width);
            EXPECT_LT(b.y + b.height + 4, layout.height);
            EXPECT_GE(b.width, 18 + 8);
            EXPECT_GE(b.height, ascent + descent);
            if (i > 0) {
                // Increasing x together with no overlap between neighbours fixes the order of the
                // buttons from left to right.
                EXPECT_GT(b.x, layout.buttons[i - 1].x);
                EXPECT_FALSE(overlap(b, layout.buttons[i - 1]));
            }
        }
    }
}

TEST(alert_layout, longer_lines_widen_and_more_lines_heighten_the_box)
{
    AlertLayout one = alert_layout({300}, 11, 2, 18, 2);
    AlertLayout wider = alert_layout({300, 500}, 11, 2, 18, 2);
    AlertLayout taller = alert_layout({300, 10, 10}, 11, 2, 18, 2);
    // The widest line counts, not the sum: going from 300 to 500 adds exactly 200, so the margins
    // do not depend on the text.
    EXPECT_EQ(wider.width - one.width, 200);
    EXPECT_EQ(taller.width, one.width);
    // A line is ascent plus descent high, 11 + 2 = 13, so two more lines add 26 and nothing else.
    EXPECT_EQ(taller.height - one.height, 2 * 13);
}

}   // namespace
