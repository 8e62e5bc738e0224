// The window's FreeGLUT callbacks: pacing timer, reshape, keyboard and mouse,
// the window that follows the frame size and the full-screen steps, and the
// hooks for the keys FreeGLUT does not report.
#include "display/window.h"

#include <GL/freeglut.h>

#include "console/keyboard.h"
#include "display/composition.h"
#include "display/display.h"
#include "display/frame_slots.h"
#include "display/presentation.h"
#include "display/renderer.h"

WindowState window_state;
WindowRequests window_requests = {glutReshapeWindow, glutPostRedisplay, glutFullScreen};
MouseRecord mouse_record;
KeyboardRecord keyboard_record;

void window_state_reset()
{
    window_state = WindowState{};
    mouse_record = MouseRecord{};
    keyboard_record.last_scan_code.store(0);
    for (std::atomic<uint8_t>& held : keyboard_record.held)
        held.store(0);
}

void display_reset()
{
    renderer_reset();
    frame_slots_reset();
    composition_reset();
}

// ---------------------------------------------------------------- pacing and size

// Asks for a picture only when there is something new to draw, then re-arms
// itself. The composer publishes at most one frame a housekeeping pass, every
// second frame interval, so the timer looks as often as that.
void on_timer(int)
{
    if (glutGetWindow() == 0)
        return;   // the window was closed and is gone: nothing left to pace
    if (presentation_due())
        window_requests.redisplay();
    int interval = static_cast<int>(2 * 1000.0 / window_state.frame_rate);
    if (interval <= 0)
        interval = 1;
    glutTimerFunc(static_cast<unsigned int>(interval), on_timer, 0);
}

void on_reshape(int width, int height)
{
    window_state.prev_window_width = window_state.window_width;
    window_state.prev_window_height = window_state.window_height;
    window_state.window_width = width;
    window_state.window_height = height;
    window_state.resize_pending = 0;
    window_state.resize_seen = 1;
    render_window_size(width, height);
    render_mode_set(render_none);   // the next drawing sets up the projection anew
}

void window_fit_frame(int32_t w, int32_t h)
{
    WindowState& s = window_state;
    if (fullscreen_mode.load() == 0 && fullscreen_request.load() == -1) {
        bool frame_size_changed = w != s.shown_frame_width || h != s.shown_frame_height;
        s.shown_frame_width = w;
        s.shown_frame_height = h;
        if ((s.window_width != w || s.window_height != h) && (s.follow_frame_size != 0 || frame_size_changed)) {
            window_requests.reshape(w, h);
            window_requests.redisplay();
            s.resize_pending = 1;
        }
    }
    int32_t request = fullscreen_request.load();
    if (s.resize_pending == 0 && request != -1) {   // a change waits for an earlier resize to be reported
        if (request != 0) {
            if (fullscreen_mode.load() == 0)
                window_requests.full_screen();
            fullscreen_mode.store(request);
        } else {
            if (fullscreen_mode.load() != 0) {
                s.resize_pending = 1;
                window_requests.reshape(w, h);
                window_requests.redisplay();
            }
            fullscreen_mode.store(0);
        }
        fullscreen_request.store(-1);
    }
}

// ---------------------------------------------------------------- keyboard

namespace {

void on_char_key_down(unsigned char key, int, int)
{
    key_char_event(key, glutGetModifiers(), true);
}

void on_char_key_up(unsigned char key, int, int)
{
    key_char_event(key, glutGetModifiers(), false);
}

void on_special_key_down(int key, int, int)
{
    key_special_event(key, true);
}

void on_special_key_up(int key, int, int)
{
    key_special_event(key, false);
}

}   // namespace

bool window_key_hook(uint32_t code, bool pressed)
{
    if (code != key_pause && code != key_break && code != key_euro_sign)
        return false;
    if (pressed)
        key_press(code);
    else
        key_release(code);
    return true;
}

void device_key_hook(int32_t scan_code, bool pressed)
{
    scan_code &= 0x1FF;   // 9 bits
    keyboard_record.last_scan_code.store(scan_code);
    keyboard_record.held[static_cast<size_t>(scan_code)].store(pressed ? 1 : 0);
}

// ---------------------------------------------------------------- mouse

namespace {

void mouse_event(int x, int y, uint32_t pressed, uint32_t released)
{
    MouseRecord& m = mouse_record;
    m.x = x;
    m.y = y;
    m.buttons = (m.buttons | pressed) & ~released;
    MouseEvent& event = m.ring[static_cast<size_t>(m.head)];
    event = MouseEvent{x, y, m.buttons, pressed, released, 0, 0};
    m.head = (m.head + 1) % MouseRecord::ring_size;
}

uint32_t button_bit(int button)
{
    switch (button) {
    case GLUT_LEFT_BUTTON:
        return mouse_left;
    case GLUT_MIDDLE_BUTTON:
        return mouse_middle;
    case GLUT_RIGHT_BUTTON:
        return mouse_right;
    case 3:   // X11 reports the wheel as buttons 4 and 5
        return mouse_wheel_up;
    case 4:
        return mouse_wheel_down;
    default:
        return 0;
    }
}

}   // namespace

void on_mouse_button(int button, int state, int x, int y)
{
    uint32_t bit = button_bit(button);
    if (state == GLUT_DOWN)
        mouse_event(x, y, bit, 0);
    else if (state == GLUT_UP)
        mouse_event(x, y, 0, bit);
}

void on_mouse_motion(int x, int y)
{
    mouse_event(x, y, 0, 0);
}

void on_mouse_wheel(int, int direction, int x, int y)
{
    uint32_t bit = direction > 0 ? mouse_wheel_up : direction < 0 ? mouse_wheel_down : 0;
    if (bit == 0)
        return;
    mouse_event(x, y, bit, 0);
    mouse_event(x, y, 0, bit);
}

// ---------------------------------------------------------------- registration

void window_callbacks_register()
{
    glutDisplayFunc(on_display);
    glutTimerFunc(8, on_timer, 0);
    glutKeyboardFunc(on_char_key_down);
    glutKeyboardUpFunc(on_char_key_up);
    glutSpecialFunc(on_special_key_down);
    glutSpecialUpFunc(on_special_key_up);
    glutMouseFunc(on_mouse_button);
    glutMotionFunc(on_mouse_motion);
    glutPassiveMotionFunc(on_mouse_motion);
    glutReshapeFunc(on_reshape);
    glutMouseWheelFunc(on_mouse_wheel);
}
