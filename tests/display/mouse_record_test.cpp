// The mouse records the FreeGLUT callbacks fill: the pointer's position and
// held buttons, and the ring of the last 64 events with what each pressed or
// released.
#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include "display/window.h"

namespace {

// Calls the mouse callbacks directly and checks the global mouse_record they fill: the current
// position and buttons, and a ring of events in which head is the slot the next event goes to.
// Because that state outlives a test, the fixture resets it before and after each one. One test
// plays a table of calls that build on each other, the other runs the ring past its end.
class MouseRecordTest : public ::testing::Test {
protected:
    void SetUp() override { window_state_reset(); }
    void TearDown() override { window_state_reset(); }
};

TEST_F(MouseRecordTest, callbacks_record_the_position_the_buttons_and_each_event)
{
    struct Case {
        const char* what;
        void (*call)();
        int32_t x, y;
        uint32_t buttons, pressed, released;   // the event recorded last
        int events;                            // events the call records
    };
    // The rows run in order with no reset between them, so each one expects the buttons earlier
    // rows left held: the motion row still has the left button down from the first.
    const Case cases[] = {
        {"left down", [] { on_mouse_button(GLUT_LEFT_BUTTON, GLUT_DOWN, 3, 4); }, 3, 4, mouse_left, mouse_left, 0, 1},
        {"motion", [] { on_mouse_motion(5, 6); }, 5, 6, mouse_left, 0, 0, 1},
        {"right down", [] { on_mouse_button(GLUT_RIGHT_BUTTON, GLUT_DOWN, 5, 6); }, 5, 6, mouse_left | mouse_right,
         mouse_right, 0, 1},
        {"left up", [] { on_mouse_button(GLUT_LEFT_BUTTON, GLUT_UP, 7, 8); }, 7, 8, mouse_right, 0, mouse_left, 1},
        {"wheel up", [] { on_mouse_wheel(0, 1, 9, 9); }, 9, 9, mouse_right, 0, mouse_wheel_up, 2},
        {"wheel as button 5", [] { on_mouse_button(4, GLUT_DOWN, 9, 9); }, 9, 9, mouse_right | mouse_wheel_down,
         mouse_wheel_down, 0, 1},
        {"no wheel movement", [] { on_mouse_wheel(0, 0, 1, 1); }, 9, 9, mouse_right | mouse_wheel_down,
         mouse_wheel_down, 0, 0},
        {"unknown button", [] { on_mouse_button(9, GLUT_DOWN, 2, 2); }, 2, 2, mouse_right | mouse_wheel_down, 0, 0, 1},
    };
    int32_t head = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        head += c.events;
        ASSERT_EQ(mouse_record.head, head);
        EXPECT_EQ(mouse_record.x, c.x);
        EXPECT_EQ(mouse_record.y, c.y);
        EXPECT_EQ(mouse_record.buttons, c.buttons);
        // The call without wheel movement records nothing and must leave the position at 9, 9
        // although it was passed 1, 1.
        if (c.events == 0)
            continue;
        // The wheel-up row records two events, and only the second, the release, is looked at
        // here.
        const MouseEvent& last = mouse_record.ring[static_cast<size_t>(head - 1)];
        EXPECT_EQ(last.x, c.x);
        EXPECT_EQ(last.y, c.y);
        EXPECT_EQ(last.buttons, c.buttons);
        EXPECT_EQ(last.pressed, c.pressed);
        EXPECT_EQ(last.released, c.released);
    }
}

TEST_F(MouseRecordTest, the_ring_keeps_the_latest_64_events)
{
    for (int i = 0; i < MouseRecord::ring_size + 3; ++i)
        on_mouse_motion(i, -i);
    // With 64 slots, 67 events wrap head to 67 - 64 = 3; events 64 to 66 replaced 0 to 2.
    EXPECT_EQ(mouse_record.head, 3);
    EXPECT_EQ(mouse_record.ring[2].x, MouseRecord::ring_size + 2);   // the newest overwrote the oldest
    EXPECT_EQ(mouse_record.ring[3].x, 3);                            // the oldest kept
    EXPECT_EQ(mouse_record.x, MouseRecord::ring_size + 2);
}

}   // namespace
