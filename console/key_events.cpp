// Where keys come from: the window's character and special-key events with
// their modifier rules, the take-over of the host's lock and modifier state
// at start-up, and the housekeeping thread's lock-key comparison.
#include <array>
#include <atomic>
#include <iterator>

#include "console/keyboard.h"
#include "console/keyboard_internal.h"

namespace {

constexpr int modifier_shift = 1;
constexpr int modifier_ctrl = 2;
constexpr int host_pressed = 0x8000;
constexpr int host_toggled = 1;

struct SpecialKey {
    int number;   // the window system's special-key number
    uint32_t code;
};

// clang-format off
constexpr SpecialKey special_keys[] = {
    {   1, 0x3B00 }, {   2, 0x3C00 }, {   3, 0x3D00 }, {   4, 0x3E00 }, {   5, 0x3F00 },   // F1-F5
    {   6, 0x4000 }, {   7, 0x4100 }, {   8, 0x4200 }, {   9, 0x4300 }, {  10, 0x4400 },   // F6-F10
    {  11, 0x8500 }, {  12, 0x8600 },                                                      // F11, F12
    { 100, 0x4B00 }, { 101, 0x4800 }, { 102, 0x4D00 }, { 103, 0x5000 },                    // Left Up Right Down
    { 104, 0x4900 }, { 105, 0x5100 }, { 106, 0x4700 }, { 107, 0x4F00 },                    // PgUp PgDn Home End
    { 108, key_insert },
    { 112, key_left_shift }, { 113, key_right_shift },
    { 114, key_left_ctrl },  { 115, key_right_ctrl },
    { 116, key_left_alt },   { 117, key_right_alt },
};

enum class TakeOver { hold_marker, press };

struct TakeOverRow {
    HostKey key;
    int condition;      // host_pressed or host_toggled
    TakeOver action;
    uint32_t code;
    int32_t tag;
};

// The keyboard take-over table, in the order it is applied.
constexpr TakeOverRow take_over_table[] = {
    { HostKey::scroll_lock, host_toggled, TakeOver::hold_marker, key_scroll_lock_on, 0 },
    { HostKey::scroll_lock, host_pressed, TakeOver::press,       key_scroll_lock,   302 },
    { HostKey::left_shift,  host_pressed, TakeOver::press,       key_left_shift,    304 },
    { HostKey::right_shift, host_pressed, TakeOver::press,       key_right_shift,   303 },
    { HostKey::left_ctrl,   host_pressed, TakeOver::press,       key_left_ctrl,     306 },
    { HostKey::right_ctrl,  host_pressed, TakeOver::press,       key_right_ctrl,    305 },
    { HostKey::left_alt,    host_pressed, TakeOver::press,       key_left_alt,      308 },
    { HostKey::right_alt,   host_pressed, TakeOver::press,       key_right_alt,     307 },
    { HostKey::caps_lock,   host_toggled, TakeOver::press,       key_caps_lock,     301 },
    { HostKey::num_lock,    host_toggled, TakeOver::press,       key_num_lock,      300 },
};
// clang-format on

std::atomic<HostKeyReader> host_reader{nullptr};          // a test's reader; null: the host's
std::atomic<HostKeyReader> host_state_reader{nullptr};    // the host's full state; null: none
std::atomic<HostKeyReader> host_toggle_reader{nullptr};   // the host's toggle bit alone

int host_state(HostKey key)
{
    HostKeyReader reader = host_reader.load();
    if (reader == nullptr)
        reader = host_state_reader.load();
    return reader != nullptr ? reader(key) : 0;
}

bool host_toggle_on(HostKey key)
{
    HostKeyReader reader = host_reader.load();
    if (reader == nullptr)
        reader = host_toggle_reader.load();
    return ((reader != nullptr ? reader(key) : 0) & host_toggled) != 0;
}

// Caps Lock and Num Lock: held exactly while the host's toggle is on.
void lock_key_follow(bool toggled_on, uint32_t code, int32_t tag)
{
    if (toggled_on == held_contains(code))
        return;
    pending_tag = tag;
    if (held_contains(code))
        release_locked(code);
    else
        press_locked(code);
    flags_rewrite();
}

}   // namespace

void keyboard_host_reader_set(HostKeyReader reader)
{
    host_reader = reader;
}

void keyboard_host_set(HostKeyReader state, HostKeyReader toggle)
{
    host_state_reader = state;
    host_toggle_reader = toggle;
}

void key_char_event(uint8_t character, int modifiers, bool pressed)
{
    uint32_t code = character;
    if (modifiers & modifier_ctrl) {   // a control character goes back to its letter
        if (code == 10)
            code = 13;
        else if (code >= 1 && code <= 26)
            code += (modifiers & modifier_shift) ? 64 : 96;
    }
    if (code == 127)
        code = key_delete;
    if (pressed)
        key_press(code);
    else
        key_release(code);
}

void key_special_event(int special_key, bool pressed)
{
    for (const SpecialKey& key : special_keys) {
        if (key.number != special_key)
            continue;
        if (pressed)
            key_press(key.code);
        else
            key_release(key.code);
        return;
    }
}

void keyboard_take_over()
{
    std::array<int, std::size(take_over_table)> states{};
    for (size_t i = 0; i < states.size(); ++i)
        states[i] = host_state(take_over_table[i].key);
    std::lock_guard<std::mutex> guard(keyboard_mutex());
    for (size_t i = 0; i < states.size(); ++i) {
        const TakeOverRow& row = take_over_table[i];
        if ((states[i] & row.condition) == 0)
            continue;
        if (row.action == TakeOver::hold_marker) {
            held_put_in(row.code);
        } else {
            pending_tag = row.tag;
            press_locked(row.code);
        }
    }
    flags_rewrite();
    ring_empty();
}

void lock_keys_sync()
{
    bool scroll_on = host_toggle_on(HostKey::scroll_lock);   // asked before the entries are held up
    bool caps_on = host_toggle_on(HostKey::caps_lock);
    bool num_on = host_toggle_on(HostKey::num_lock);
    std::lock_guard<std::mutex> guard(keyboard_mutex());
    if (scroll_on != held_contains(key_scroll_lock_on)) {
        if (held_contains(key_scroll_lock_on))
            held_take_out(key_scroll_lock_on);
        else
            held_put_in(key_scroll_lock_on);
        flags_rewrite();
    }
    lock_key_follow(caps_on, key_caps_lock, 301);
    lock_key_follow(num_on, key_num_lock, 300);
}
