// Keyboard state: the held-key set with its tags, the keyboard flag bytes,
// the key ring in the emulated memory block, and key_press / key_release
// with break, pause and resume, the full-screen key and the translation of
// every other press into a ring entry.
#include "console/keyboard.h"

#include <mutex>
#include <vector>

#include "console/keyboard_internal.h"
#include "core/emulated_memory.h"
#include "core/errors.h"
#include "core/flags.h"
#include "data/key_table.h"

int32_t pending_tag = 0;

namespace {

// The held-key set: codes in the order of addition, each with its tag.
struct HeldKeys {
    std::vector<int32_t> codes;
    std::vector<int32_t> tags;
};

struct KeyboardState {
    std::mutex entry_mutex;   // key_press and key_release run on several threads
    HeldKeys held_keys;
};
KeyboardState keyboard;

constexpr uint32_t largest_extended = 0xFFFF;

struct FlagBit {
    size_t address;
    uint8_t bit;
    uint32_t code;
};

// clang-format off
constexpr FlagBit flag_bits[] = {
    { key_flags_address,  0x01, key_right_shift },
    { key_flags_address,  0x02, key_left_shift },
    { key_flags_address,  0x04, key_right_ctrl },
    { key_flags_address,  0x04, key_left_ctrl },
    { key_flags_address,  0x08, key_right_alt },
    { key_flags_address,  0x08, key_left_alt },
    { key_flags_address,  0x10, key_scroll_lock_on },
    { key_flags_address,  0x20, key_num_lock },
    { key_flags_address,  0x40, key_caps_lock },
    { key_flags_address,  0x80, key_insert_on },
    { key_flags2_address, 0x01, key_left_ctrl },
    { key_flags2_address, 0x02, key_left_alt },
    { key_flags2_address, 0x04, 100317 },
    { key_flags2_address, 0x08, key_pause },
    { key_flags2_address, 0x10, key_scroll_lock },
    { key_flags2_address, 0x80, key_insert },
    { key_flags3_address, 0x01, key_right_ctrl },
    { key_flags3_address, 0x02, key_right_alt },
};
// clang-format on
constexpr uint8_t flags3_always = 0x10;

int find_held(uint32_t code)
{
    const std::vector<int32_t>& codes = keyboard.held_keys.codes;
    for (size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == static_cast<int32_t>(code))
            return static_cast<int>(i);
    return -1;
}

bool ctrl_held()
{
    return held_contains(key_left_ctrl) || held_contains(key_right_ctrl);
}

bool alt_held()
{
    return held_contains(key_left_alt) || held_contains(key_right_alt);
}

bool shift_held()
{
    return held_contains(key_left_shift) || held_contains(key_right_shift);
}

void held_toggle(uint32_t code)
{
    if (held_contains(code))
        held_take_out(code);
    else
        held_put_in(code);
}

// One entry into the ring; a full ring drops it.
void ring_put(uint8_t character, uint8_t scan)
{
    std::atomic_ref<uint8_t> head = emulated_byte(key_ring_head_address);
    std::atomic_ref<uint8_t> tail = emulated_byte(key_ring_tail_address);
    uint8_t at = tail.load(std::memory_order_relaxed);   // only this side moves the tail
    uint8_t next = static_cast<uint8_t>(at + 2);
    if (next == key_ring_end_offset)
        next = key_ring_first_offset;
    if (next == head.load(std::memory_order_acquire))   // full: 15 entries wait
        return;
    emulated_memory[key_ring_base + at] = character;
    emulated_memory[key_ring_base + at + 1] = scan;
    tail.store(next, std::memory_order_release);
}

// Queues the translation of a code from its table row: a code below 256 with
// the row's scan code, an extended one as character 0 and its high byte.
void queue_translated(const KeyTableRow& row)
{
    int column = key_column_plain;
    if (alt_held())
        column = key_column_alt;
    else if (ctrl_held())
        column = key_column_ctrl;
    else if (shift_held())
        column = key_column_shift;
    int32_t value = row[column];
    if (value == 0)
        return;
    if (value >= 256)
        ring_put(0, static_cast<uint8_t>(value >> 8));
    else
        ring_put(static_cast<uint8_t>(value), static_cast<uint8_t>(row[key_column_scan]));
}

void fullscreen_step()
{
    int32_t request = fullscreen_request.load();
    int32_t m = request != -1 ? request : fullscreen_mode.load();
    int32_t smooth = fullscreen_smooth.load();
    if (m == 2 && smooth == 1) {
        m = 0;   // back to windowed; the smoothing flag stays
    } else if (smooth == 0 && m != 0) {
        fullscreen_smooth = 1;
    } else {
        m += 1;
        fullscreen_smooth = 0;
    }
    // Ask only for a change of mode; a cycle that came back to the current mode
    // before the window took the request cancels it.
    fullscreen_request = m != fullscreen_mode.load() ? m : -1;
    fullscreen_key_seen = 1;
}

bool is_lock_or_modifier(uint32_t code)
{
    return code >= key_num_lock && code <= key_left_alt;
}

}   // namespace

// ---- the held-key set (entry mutex held) --------------------------------------

bool held_contains(uint32_t code)
{
    return find_held(code) >= 0;
}

void held_put_in(uint32_t code)
{
    if (held_contains(code))
        return;
    keyboard.held_keys.codes.push_back(static_cast<int32_t>(code));
    keyboard.held_keys.tags.push_back(pending_tag);
    pending_tag = 0;
}

void held_take_out(uint32_t code)
{
    int at = find_held(code);
    if (at < 0)
        return;
    keyboard.held_keys.codes.erase(keyboard.held_keys.codes.begin() + at);
    keyboard.held_keys.tags.erase(keyboard.held_keys.tags.begin() + at);
}

void flags_rewrite()
{
    uint8_t bytes[3] = {0, 0, flags3_always};
    auto index_of = [](size_t address) {
        return address == key_flags_address ? 0 : address == key_flags2_address ? 1 : 2;
    };
    for (const FlagBit& flag : flag_bits)
        if (held_contains(flag.code))
            bytes[index_of(flag.address)] |= flag.bit;
    emulated_byte(key_flags_address).store(bytes[0], std::memory_order_relaxed);
    emulated_byte(key_flags2_address).store(bytes[1], std::memory_order_relaxed);
    emulated_byte(key_flags3_address).store(bytes[2], std::memory_order_relaxed);
}

namespace {

// Break, pause, resume and the full-screen key act on the runtime itself;
// true when the press was one of them and goes no further.
bool runtime_key(uint32_t code)
{
    if (code == key_break || ((code == key_scroll_lock || code == key_break_combination) && ctrl_held())) {
        program_ended = 1;
        return true;
    }
    if (code == key_pause || (code == key_num_lock && ctrl_held())) {
        suspended.fetch_or(1);
        attention_flag = 1;
        return true;
    }
    if (suspended.load() & 1) {   // the key that resumes goes no further
        suspended.fetch_and(static_cast<uint8_t>(~1u));
        return true;
    }
    if (code == 13 && alt_held()) {
        fullscreen_step();
        return true;
    }
    return false;
}

// A press of a code that is neither a character nor an extended key.
void modifier_or_lock_press(uint32_t code, bool was_held)
{
    if (code == key_scroll_lock && !was_held)
        held_toggle(key_scroll_lock_on);
    if (is_lock_or_modifier(code))
        flags_rewrite();
}

void extended_press(uint32_t code, bool was_held)
{
    const KeyTableRow& row = key_translation_table[key_table_extended_rows + (code >> 8)];
    if (row[key_column_plain] == 0) {   // no row: queued untranslated
        ring_put(0, static_cast<uint8_t>(code >> 8));
        return;
    }
    if (code == key_insert && !was_held && !shift_held() && !ctrl_held() && !alt_held()) {
        held_toggle(key_insert_on);
        flags_rewrite();
    }
    queue_translated(row);
}

}   // namespace

void press_locked(uint32_t code)
{
    if (code == 0)
        code = key_code_zero;
    bool was_held = held_contains(code);   // an auto-repeat of a held key
    held_put_in(code);
    if (runtime_key(code))
        return;
    if (code == key_code_zero)
        code = 0;
    if (code > largest_extended) {   // modifier and lock keys queue nothing
        modifier_or_lock_press(code, was_held);
    } else if (code >= 256) {
        extended_press(code, was_held);
    } else if (key_translation_table[code][key_column_scan] == 0) {
        ring_put(static_cast<uint8_t>(code), 0);
    } else {
        queue_translated(key_translation_table[code]);
    }
}

void release_locked(uint32_t code)
{
    if (code == 0)
        code = key_code_zero;
    held_take_out(code);
    if (is_lock_or_modifier(code) || code == key_insert)
        flags_rewrite();
}

std::mutex& keyboard_mutex()
{
    return keyboard.entry_mutex;
}

void ring_empty()
{
    emulated_byte(key_ring_head_address).store(key_ring_first_offset, std::memory_order_release);
    emulated_byte(key_ring_tail_address).store(key_ring_first_offset, std::memory_order_release);
}

// ---- the public entries ----------------------------------------------------------

void key_press(uint32_t code)
{
    std::lock_guard<std::mutex> guard(keyboard.entry_mutex);
    press_locked(code);
}

void key_release(uint32_t code)
{
    std::lock_guard<std::mutex> guard(keyboard.entry_mutex);
    release_locked(code);
}

bool key_is_held(uint32_t code)
{
    std::lock_guard<std::mutex> guard(keyboard.entry_mutex);
    return held_contains(code);
}

void held_add(uint32_t code)
{
    std::lock_guard<std::mutex> guard(keyboard.entry_mutex);
    held_put_in(code);
}

void held_remove(uint32_t code)
{
    std::lock_guard<std::mutex> guard(keyboard.entry_mutex);
    held_take_out(code);
}

int32_t held_tag(uint32_t code)
{
    std::lock_guard<std::mutex> guard(keyboard.entry_mutex);
    int at = find_held(code);
    return at < 0 ? 0 : keyboard.held_keys.tags[at];
}

void key_flags_update()
{
    std::lock_guard<std::mutex> guard(keyboard.entry_mutex);
    flags_rewrite();
}

void keyboard_reset()
{
    std::lock_guard<std::mutex> guard(keyboard.entry_mutex);
    keyboard.held_keys.codes.clear();
    keyboard.held_keys.tags.clear();
    pending_tag = 0;
    ring_empty();
    flags_rewrite();
    fullscreen_request = -1;
    fullscreen_mode = 0;
    fullscreen_smooth = 0;
    fullscreen_key_seen = 0;
}
