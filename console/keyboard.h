// Keyboard state: key codes, the held-key set, the keyboard flag bytes, the
// key ring in the emulated memory block, break, pause and the full-screen key.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/keyboard_state.h"

// Key codes beyond the character and extended ranges.
inline constexpr uint32_t key_pause = 100019;
inline constexpr uint32_t key_break_combination = 100296;
inline constexpr uint32_t key_num_lock = 100300;
inline constexpr uint32_t key_caps_lock = 100301;
inline constexpr uint32_t key_scroll_lock = 100302;
inline constexpr uint32_t key_right_shift = 100303;
inline constexpr uint32_t key_left_shift = 100304;
inline constexpr uint32_t key_right_ctrl = 100305;
inline constexpr uint32_t key_left_ctrl = 100306;
inline constexpr uint32_t key_right_alt = 100307;
inline constexpr uint32_t key_left_alt = 100308;
inline constexpr uint32_t key_break = 100318;
inline constexpr uint32_t key_scroll_lock_on = 200011;   // state marker
inline constexpr uint32_t key_insert_on = 200012;        // state marker
inline constexpr uint32_t key_code_zero = 200013;
inline constexpr uint32_t key_insert = 0x5200;
inline constexpr uint32_t key_delete = 0x5300;

// Tag the next addition to the held-key set stores with its code. Set only at
// start-up and under the keyboard entries' mutex (the lock-key comparison).
extern int32_t pending_tag;

// Full-screen state shared with the window and the presentation.
inline std::atomic<int32_t> fullscreen_request{-1};   // -1 none, else the mode to switch to
inline std::atomic<int32_t> fullscreen_mode{0};       // 0 windowed, 1 stretched, 2 proportional
inline std::atomic<int32_t> fullscreen_smooth{0};
inline std::atomic<int32_t> fullscreen_key_seen{0};

// The keyboard entries; both may run on several threads and take one mutex.
void key_press(uint32_t code);
void key_release(uint32_t code);
bool key_is_held(uint32_t code);
void held_add(uint32_t code);
void held_remove(uint32_t code);
// The tag stored with a held code (0 when not held).
int32_t held_tag(uint32_t code);
void key_flags_update();

// Window events: a character byte with the modifier bits (bit 0 Shift, bit 1
// Ctrl, bit 2 Alt), and a FreeGLUT special-key number.
void key_char_event(uint8_t character, int modifiers, bool pressed);
void key_special_event(int special_key, bool pressed);

// At start-up, before the program thread runs: takes over the host's lock and
// modifier state, rewrites the flag bytes and empties the key ring.
void keyboard_take_over();
// The housekeeping thread's lock-key comparison (Scroll, Caps and Num Lock).
void lock_keys_sync();

// Empties the held-key set, the ring and the full-screen state (tests).
void keyboard_reset();

// Where the take-over and the lock-key comparison read the host's key states:
// a key's state (bit 15 pressed, bit 0 toggled on) and, for the comparison
// every 32 ms, its toggle bit alone. Start-up installs the window system's
// (host_key_state and host_key_toggle of platform/x_keyboard_state.h); until
// then, or with nullptr, every key reads 0.
using HostKeyReader = int (*)(HostKey key);
void keyboard_host_set(HostKeyReader state, HostKeyReader toggle);
// A test's reader, used for both in place of the host's; nullptr puts the
// host's back.
void keyboard_host_reader_set(HostKeyReader reader);
