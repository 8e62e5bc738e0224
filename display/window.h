// Window state on the window thread: the size FreeGLUT last reported, the
// frame size the window follows, the pacing timer's rate, and the records the
// mouse and key callbacks fill for the pointer and device statements.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

struct WindowState {
    double frame_rate = 60.0;
    int32_t window_width = 640;
    int32_t window_height = 400;
    int32_t prev_window_width = 640;
    int32_t prev_window_height = 400;
    int32_t resize_pending = 1;   // a resize was asked of FreeGLUT and not reported yet
    int32_t resize_seen = 0;      // a reshape arrived since the last picture
    int32_t shown_frame_width = 640;
    int32_t shown_frame_height = 400;
    int32_t follow_frame_size = 1;
};
extern WindowState window_state;

// Pointer events for the program's pointer statements (none in this program).
inline constexpr uint32_t mouse_left = 1;
inline constexpr uint32_t mouse_middle = 2;
inline constexpr uint32_t mouse_right = 4;
inline constexpr uint32_t mouse_wheel_up = 8;
inline constexpr uint32_t mouse_wheel_down = 16;

// The mouse records the pointer statements read: the last 64 events and the
// pointer's position and buttons.
// Part of the runtime's interface; this converter does not read them (the
// mouse callbacks fill them).
struct MouseEvent {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t buttons = 0;    // held after the event
    uint32_t pressed = 0;    // the button this event pressed
    uint32_t released = 0;   // ... or released
    int32_t dx = 0;          // relative movement
    int32_t dy = 0;
};

struct MouseRecord {
    static constexpr int ring_size = 64;
    std::array<MouseEvent, ring_size> ring{};
    int32_t head = 0;   // next entry written
    int32_t x = 0;
    int32_t y = 0;
    uint32_t buttons = 0;
};
extern MouseRecord mouse_record;

// The keyboard device record: the scan code of the last key event, and which
// of its 512 buttons are down. Written by the key-hook thread.
struct KeyboardRecord {
    std::atomic<int32_t> last_scan_code{0};
    std::array<std::atomic<uint8_t>, 512> held{};
};
extern KeyboardRecord keyboard_record;

// The FreeGLUT callbacks (exposed for tests that drive them without a window).
void on_timer(int value);
void on_reshape(int width, int height);
void on_display();
void on_mouse_button(int button, int state, int x, int y);
void on_mouse_motion(int x, int y);
void on_mouse_wheel(int wheel, int direction, int x, int y);

// The window-size and full-screen steps before a picture of a w x h frame.
void window_fit_frame(int32_t width, int32_t height);

// What those steps ask of FreeGLUT; tests put recorders in their place.
struct WindowRequests {
    void (*reshape)(int width, int height);
    void (*redisplay)();
    void (*full_screen)();
};
extern WindowRequests window_requests;

// The character the euro sign's key gives: its byte in Windows-1252, the
// character set of the program's names and text. FreeGLUT reports no
// character for it (the sign lies outside Latin-1), so the key hook does.
inline constexpr uint32_t key_euro_sign = 0x80;

// Key-hook entries: a Pause, Break or euro sign code going down (pressed) or
// up; false for any other code.
bool window_key_hook(uint32_t code, bool pressed);
// Records a key event's scan code in the keyboard device record.
void device_key_hook(int32_t scan_code, bool pressed);

// Puts the window state and the records back to their start values (tests).
void window_state_reset();
