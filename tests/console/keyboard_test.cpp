// Keyboard: translations of presses under the modifiers into ring entries,
// the window's events, the full ring, break, pause and resume, the
// full-screen key cycle, the Insert and Scroll Lock toggles, the flag
// bytes, the take-over at start-up and the lock-key comparison.
#include "console_fixture.h"
#include "strings/string_ops.h"

namespace {

using KeyboardTest = ConsoleTest;

// A row of the table: the codes held, the code pressed, and the ring contents expected as pairs of
// character byte and scan code. A character byte of 0 marks an extended key, and an empty list
// means that the press queues nothing.
struct Translation {
    const char* name;
    std::vector<uint32_t> held;   // pressed first and kept down
    uint32_t code;
    std::vector<RingEntry> queued;
};

class KeyTranslation : public ConsoleTest, public ::testing::WithParamInterface<Translation> {};

// The modifiers go through key_press like the key under test and stay down. Because the whole ring
// is compared, the test also fails if a modifier itself queues an entry.
TEST_P(KeyTranslation, queues_the_entry_of_the_modifiers_held)
{
    for (uint32_t modifier : GetParam().held)
        key_press(modifier);
    key_press(GetParam().code);
    EXPECT_EQ(ring_entries(), GetParam().queued) << GetParam().name;
}

// These sets use left Ctrl, right Alt and left Shift. The Ctrl+Alt row uses right Ctrl and left
// Alt, so between them the rows cover both sides of Ctrl and Alt.
const std::vector<uint32_t> ctrl = {key_left_ctrl};
const std::vector<uint32_t> alt = {key_right_alt};
const std::vector<uint32_t> shift = {key_left_shift};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, KeyTranslation, ::testing::Values(
    Translation{"a", {}, 97, {{97, 30}}},
    Translation{"Ctrl+a", ctrl, 97, {{1, 30}}},
    Translation{"Alt+a", alt, 97, {{0, 30}}},
    Translation{"Shift+A as delivered", shift, 65, {{65, 30}}},
    Translation{"Ctrl+Alt+a takes Alt", {key_right_ctrl, key_left_alt}, 97, {{0, 30}}},
    Translation{"Up", {}, 0x4800, {{0, 72}}},
    Translation{"Ctrl+Up", ctrl, 0x4800, {{0, 141}}},
    Translation{"Shift+F1", shift, 0x3B00, {{0, 84}}},
    Translation{"F10", {}, 0x4400, {{0, 68}}},
    Translation{"Alt+F10", alt, 0x4400, {{0, 0x71}}},
    Translation{"Ctrl+F12", ctrl, 0x8600, {{0, 0x8A}}},
    Translation{"Ctrl+1 queues nothing", ctrl, 49, {}},
    Translation{"Ctrl+2", ctrl, 50, {{0, 3}}},
    Translation{"Alt+1", alt, 49, {{0, 0x78}}},
    Translation{"Shift+Tab", shift, 9, {{0, 15}}},
    Translation{"Tab", {}, 9, {{9, 15}}},
    Translation{"Esc", {}, 27, {{27, 1}}},
    Translation{"Enter", {}, 13, {{13, 28}}},
    Translation{"Ctrl+Enter", ctrl, 13, {{10, 28}}},
    Translation{"Ctrl+Backspace", ctrl, 8, {{127, 14}}},
    Translation{"comma", {}, 44, {{44, 51}}},
    Translation{"double quote", {}, 34, {{34, 40}}},
    Translation{"untranslated character", {}, 200, {{200, 0}}},
    Translation{"Alt on an untranslated character", alt, 200, {{200, 0}}},
    Translation{"extended code without a row", {}, 0x4C00, {{0, 0x4C}}},
    Translation{"Delete", {}, key_delete, {{0, 83}}},
    Translation{"code 0", {}, 0, {{0, 0}}},
    Translation{"Shift key alone", {}, key_left_shift, {}},
    Translation{"Caps Lock alone", {}, key_caps_lock, {}}));
// clang-format on

TEST_F(KeyboardTest, keys_leave_the_ring_as_the_program_reads_them)
{
    key_press(97);
    key_press(0x4800);
    // The length tells the kinds of result apart: 1 for a plain character, 2 for an extended key
    // with a leading 0 byte, and 0 for an empty ring. Up therefore comes back as the bytes 0 and
    // 72.
    StringDesc* a = key_read_string();
    ASSERT_EQ(a->len, 1);
    EXPECT_EQ(a->chars[0], 97);
    StringDesc* up = key_read_string();
    ASSERT_EQ(up->len, 2);
    EXPECT_EQ(up->chars[0], 0);
    EXPECT_EQ(up->chars[1], 72);
    EXPECT_EQ(key_read_string()->len, 0);
    temp_release_to(0, 0);
}

// A character event of the window. In the modifiers, 2 stands for Ctrl and 1 for Shift, so 3 is
// both.
struct CharEvent {
    uint8_t character;
    int modifiers;
    uint32_t code;   // what key_press receives
};

class CharacterEvent : public ConsoleTest, public ::testing::WithParamInterface<CharEvent> {};

// The release has to work out the same code as the press. If the two differed, the release would
// miss the held entry and the key would stay down for good.
TEST_P(CharacterEvent, turns_control_characters_back_into_letters)
{
    key_char_event(GetParam().character, GetParam().modifiers, true);
    EXPECT_TRUE(key_is_held(GetParam().code));
    key_char_event(GetParam().character, GetParam().modifiers, false);
    EXPECT_FALSE(key_is_held(GetParam().code));
}

// With Ctrl, bytes 1 to 26 gain 96 and become small letters: 1 gives 97 and 26 gives 122. With
// Shift as well they gain 64, so 1 gives 65. Byte 10 is the exception: the sum would be 106, but
// it is taken as Enter, 13.
INSTANTIATE_TEST_SUITE_P(Modifiers, CharacterEvent,
                         ::testing::Values(CharEvent{1, 2, 97},     // Ctrl+a
                                           CharEvent{1, 3, 65},     // Ctrl+Shift+A
                                           CharEvent{26, 2, 122},   // Ctrl+z
                                           CharEvent{10, 2, 13},    // Ctrl+Enter
                                           CharEvent{10, 0, 10},    // a line feed without Ctrl
                                           CharEvent{1, 0, 1},      // byte 1 without Ctrl
                                           CharEvent{27, 2, 27},    // Esc with Ctrl
                                           CharEvent{127, 0, key_delete}, CharEvent{'x', 4, 'x'}));

// The letter makes a round trip. Modifier bit 2 turns byte 1 back into 97, and the held left Ctrl
// then makes the translation queue 1 with scan code 30. Without the first event the ring logic
// would not see Ctrl as held.
TEST_F(KeyboardTest, ctrl_letter_from_the_window_queues_its_control_code)
{
    key_special_event(114, true);   // left Ctrl
    key_char_event(1, 2, true);
    EXPECT_EQ(ring_entries(), (std::vector<RingEntry>{{1, 30}}));
}

TEST_F(KeyboardTest, special_keys_of_the_window)
{
    struct Special {
        int number;
        uint32_t code;
    };
    // For the extended keys the scan code is in the high byte: F1 is 0x3B00, and F10, nine further
    // on, is 0x4400. F11 does not continue that run but starts at 0x8500. The modifier keys map to
    // their own held codes instead.
    for (Special k :
         {Special{1, 0x3B00}, Special{10, 0x4400}, Special{11, 0x8500}, Special{12, 0x8600}, Special{100, 0x4B00},
          Special{101, 0x4800}, Special{102, 0x4D00}, Special{103, 0x5000}, Special{104, 0x4900}, Special{105, 0x5100},
          Special{106, 0x4700}, Special{107, 0x4F00}, Special{108, 0x5200}, Special{112, key_left_shift},
          Special{113, key_right_shift}, Special{114, key_left_ctrl}, Special{115, key_right_ctrl},
          Special{116, key_left_alt}, Special{117, key_right_alt}}) {
        key_special_event(k.number, true);
        EXPECT_TRUE(key_is_held(k.code)) << k.number;
        key_special_event(k.number, false);
        EXPECT_FALSE(key_is_held(k.code)) << k.number;
    }
    // The extended keys pressed in the loop left entries in the ring, so it must be emptied before
    // a count of 0 can prove that unknown numbers are ignored.
    keyboard_reset();
    key_special_event(13, true);   // not a key of the table
    key_special_event(200, true);
    EXPECT_EQ(ring_count(), 0u);
}

// Slots are two bytes wide at offsets 30 to 60, which makes 16. One stays unused, because a head
// equal to the tail means an empty ring, so 15 entries fit. A press on a full ring drops the new
// key and keeps the oldest.
TEST_F(KeyboardTest, sixteen_presses_leave_fifteen_entries)
{
    for (uint32_t code = 'a'; code < 'a' + 16; ++code)
        key_press(code);
    std::vector<RingEntry> entries = ring_entries();
    ASSERT_EQ(entries.size(), 15u);
    EXPECT_EQ(entries.front().first, 'a');
    EXPECT_EQ(entries.back().first, 'o');   // the sixteenth, 'p', is lost
    StringDesc* first = key_read_string();
    ASSERT_EQ(first->len, 1);
    EXPECT_EQ(first->chars[0], 'a');
    key_press('q');   // room for one again
    EXPECT_EQ(ring_entries().back().first, 'q');
    EXPECT_EQ(ring_count(), 15u);
    temp_release_to(0, 0);
}

// Forty rounds pass the end of the 16 slots twice. The letters repeat after 26, not 16, so a stale
// slot would show: round 16 reuses the slot of round 0, which held 'a', and must read 'q'.
TEST_F(KeyboardTest, the_ring_wraps_around_its_slots)
{
    for (int round = 0; round < 40; ++round) {
        key_press('a' + round % 26);
        StringDesc* key = key_read_string();
        ASSERT_EQ(key->len, 1);
        EXPECT_EQ(key->chars[0], 'a' + round % 26);
        temp_release_to(0, 0);
    }
    // The head moves in steps of two and returns to 30 after 60. An odd value or one outside this
    // range would point between slots or beyond the ring.
    uint8_t head = flag_byte(key_ring_head_address);
    EXPECT_GE(head, 30);
    EXPECT_LE(head, 60);
    EXPECT_EQ(head % 2, 0);
}

TEST_F(KeyboardTest, pause_then_any_press_resumes_and_goes_no_further)
{
    key_press(key_pause);
    // Bit 0 of suspended is the pause state, and attention_flag is raised along with it.
    EXPECT_EQ(suspended.load() & 1, 1);
    EXPECT_EQ(attention_flag.load(), 1u);
    key_release(key_pause);
    EXPECT_EQ(suspended.load() & 1, 1);   // a release never resumes
    // Even a modifier resumes the program. It is still recorded as held, so its later release
    // finds its entry and its flag bits stay right.
    key_press(key_left_shift);
    EXPECT_EQ(suspended.load() & 1, 0);
    EXPECT_TRUE(key_is_held(key_left_shift));
    EXPECT_EQ(ring_count(), 0u);

    key_press(key_pause);
    key_press('a');
    EXPECT_EQ(suspended.load(), 0);
    EXPECT_EQ(ring_count(), 0u);   // the resuming key is not queued
    // Left Shift is still held from the first half of the test. The entry is 'b' all the same,
    // because Shift leaves a letter as the window delivered it.
    key_press('b');
    EXPECT_EQ(ring_entries(), (std::vector<RingEntry>{{'b', 48}}));
}

// Num Lock under Ctrl acts as the pause key and sets the same bit. Right Ctrl is used here, so the
// left one is not required.
TEST_F(KeyboardTest, ctrl_num_lock_pauses)
{
    key_press(key_right_ctrl);
    key_press(key_num_lock);
    EXPECT_EQ(suspended.load() & 1, 1);
}

TEST_F(KeyboardTest, break_ends_the_program_suspended_or_not)
{
    struct Case {
        std::vector<uint32_t> keys;
        bool ends;
    };
    // key_break works alone and under Ctrl, while Scroll Lock and key_break_combination end the
    // program only when Ctrl is held. In the second case break has to be tested before the resume,
    // or the press would only wake the paused program.
    const Case cases[] = {
        {{key_break}, true},
        {{key_pause, key_break}, true},
        {{key_left_ctrl, key_break}, true},
        {{key_right_ctrl, key_scroll_lock}, true},
        {{key_left_ctrl, key_break_combination}, true},
        {{key_break_combination}, false},
        {{key_scroll_lock}, false},
    };
    for (const Case& c : cases) {
        // Both resets are needed for each case. Held keys would leak a Ctrl into the last cases,
        // and a program_ended left set by an earlier case would make those that expect no end
        // fail.
        keyboard_reset();
        run_flags_reset();
        for (uint32_t code : c.keys)
            key_press(code);
        EXPECT_EQ(program_ended.load() != 0, c.ends) << c.keys.back();
        EXPECT_EQ(ring_count(), 0u);
    }
}

TEST_F(KeyboardTest, alt_enter_steps_the_full_screen_cycle)
{
    struct Step {
        int32_t mode;
        int32_t smooth;
    };
    // Each full-screen mode is entered without smoothing, and the next press adds it. The step
    // back to mode 0 leaves smoothing at 1, and entering mode 1 again clears it. The cycle has
    // five steps, so the last two entries prove that it starts over.
    const Step expected[] = {{1, 0}, {1, 1}, {2, 0}, {2, 1}, {0, 1}, {1, 0}, {1, 1}};
    key_press(key_left_alt);
    for (const Step& step : expected) {
        key_press(13);
        key_release(13);
        EXPECT_EQ(fullscreen_key_seen.load(), 1);
        // The value -1 means that no request is waiting. The exchange takes the request and clears
        // it in one step, and the mode is then set as the window would set it, so that the next
        // press counts on from there.
        int32_t request = fullscreen_request.exchange(-1);   // the presentation takes the request
        if (request != -1)
            fullscreen_mode = request;
        EXPECT_EQ(fullscreen_mode.load(), step.mode);
        EXPECT_EQ(fullscreen_smooth.load(), step.smooth);
    }
    EXPECT_EQ(ring_count(), 0u);
}

TEST_F(KeyboardTest, alt_enter_requests_only_a_change_of_mode)
{
    key_press(key_right_alt);
    key_press(13);
    EXPECT_EQ(fullscreen_request.load(), 1);
    fullscreen_request = -1;
    fullscreen_mode = 1;
    // Enter was not released in between, so a repeat of the held key also moves the cycle on.
    key_press(13);   // smoothing only: no new mode is asked for
    EXPECT_EQ(fullscreen_request.load(), -1);
    EXPECT_EQ(fullscreen_smooth.load(), 1);
}

TEST_F(KeyboardTest, alt_enter_faster_than_the_window_still_returns_to_windowed)
{
    key_press(key_left_alt);
    // With no one taking the requests, each press counts on from the waiting request, not from
    // fullscreen_mode, which stays 0. The fifth press leads back to mode 0. That is already the
    // current mode, so the request is withdrawn to -1.
    const int32_t pending_after[] = {1, 1, 2, 2, -1};
    for (int32_t pending : pending_after) {
        key_press(13);   // the window takes no request in between
        EXPECT_EQ(fullscreen_request.load(), pending);
    }
    EXPECT_EQ(fullscreen_mode.load(), 0);
    EXPECT_EQ(fullscreen_smooth.load(), 1);
}

// Two bits are involved: 0x80 in the first flag byte is insert mode and outlasts the key, while
// 0x80 in the second byte is set only while the key is down. The toggle must happen on a press
// that finds the key not yet held, or auto-repeat would flip the mode back and forth.
TEST_F(KeyboardTest, insert_toggles_insert_mode_once_per_press)
{
    auto insert_on = [] { return (flag_byte(key_flags_address) & 0x80) != 0; };
    key_press(key_insert);
    EXPECT_TRUE(insert_on());
    EXPECT_NE(flag_byte(key_flags2_address) & 0x80, 0);   // the key itself is down
    key_release(key_insert);
    EXPECT_EQ(flag_byte(key_flags2_address) & 0x80, 0);
    key_press(key_insert);
    key_release(key_insert);
    EXPECT_FALSE(insert_on());

    key_press(key_insert);   // held: the repeats change nothing
    for (int repeat = 0; repeat < 2; ++repeat) {
        key_press(key_insert);
        EXPECT_TRUE(insert_on()) << repeat;
    }
    key_release(key_insert);
    EXPECT_TRUE(insert_on());
    // Two separate presses, one long press and its two repeats make five entries. Repeats are kept
    // out of the toggle but not out of the ring.
    EXPECT_EQ(ring_entries(), (std::vector<RingEntry>(5, {0, 82})));   // every press queues Insert

    key_press(key_left_shift);   // Shift+Insert does not toggle
    key_press(key_insert);
    key_release(key_insert);
    EXPECT_TRUE(insert_on());
}

// The state is kept as an extra code, key_scroll_lock_on, in the list of held keys. It stays there
// when the key is released, and the next fresh press removes it.
TEST_F(KeyboardTest, scroll_lock_toggles_its_marker_once_per_press)
{
    auto scroll_on = [] { return (flag_byte(key_flags_address) & 0x10) != 0; };
    key_press(key_scroll_lock);
    EXPECT_TRUE(scroll_on());
    EXPECT_TRUE(key_is_held(key_scroll_lock_on));
    EXPECT_NE(flag_byte(key_flags2_address) & 0x10, 0);
    key_press(key_scroll_lock);   // a repeat
    EXPECT_TRUE(scroll_on());
    key_release(key_scroll_lock);
    key_press(key_scroll_lock);
    key_release(key_scroll_lock);
    EXPECT_FALSE(scroll_on());
    EXPECT_EQ(ring_count(), 0u);
}

// In the first byte either Ctrl gives 0x04 and either Alt 0x08, while each Shift has its own bit.
// The left Ctrl and Alt also show in the second byte and the right ones in the third, which has
// 0x10 set throughout. The last case adds up as 0x02 + 0x04 + 0x40 = 0x46 and 0x10 + 0x01 = 0x11.
TEST_F(KeyboardTest, flag_bytes_follow_the_held_keys)
{
    struct Case {
        std::vector<uint32_t> held;
        uint8_t first, second, third;
    };
    const Case cases[] = {
        {{}, 0x00, 0x00, 0x10},
        {{key_right_shift}, 0x01, 0x00, 0x10},
        {{key_left_shift}, 0x02, 0x00, 0x10},
        {{key_left_ctrl}, 0x04, 0x01, 0x10},
        {{key_right_ctrl}, 0x04, 0x00, 0x11},
        {{key_left_alt}, 0x08, 0x02, 0x10},
        {{key_right_alt}, 0x08, 0x00, 0x12},
        {{key_num_lock}, 0x20, 0x00, 0x10},
        {{key_caps_lock}, 0x40, 0x00, 0x10},
        {{key_left_shift, key_right_ctrl, key_caps_lock}, 0x46, 0x00, 0x11},
    };
    for (const Case& c : cases) {
        keyboard_reset();
        for (uint32_t code : c.held)
            key_press(code);
        EXPECT_EQ(flag_byte(key_flags_address), c.first);
        EXPECT_EQ(flag_byte(key_flags2_address), c.second);
        EXPECT_EQ(flag_byte(key_flags3_address), c.third);
        // For Num Lock and Caps Lock the held code is the lock state itself, so a release turns
        // the lock bit off too.
        for (uint32_t code : c.held)
            key_release(code);
        EXPECT_EQ(flag_byte(key_flags_address), 0);
        EXPECT_EQ(flag_byte(key_flags2_address), 0);
    }
    held_add(key_pause);   // the pause bit comes with the next rewrite
    held_add(100317);
    // held_add changes only the list. The flag bytes keep their old values until this call
    // rebuilds them, and the two codes together then give 0x0C.
    key_flags_update();
    EXPECT_EQ(flag_byte(key_flags2_address), 0x0C);
}

// A release must take out only its own code. Left Shift and its bit survive the release of a
// letter, of another modifier and of code 0.
TEST_F(KeyboardTest, release_of_a_key_never_pressed_changes_nothing)
{
    key_press(key_left_shift);
    key_release('a');
    key_release(key_right_alt);
    key_release(0);
    EXPECT_TRUE(key_is_held(key_left_shift));
    EXPECT_EQ(flag_byte(key_flags_address), 0x02);
    EXPECT_EQ(ring_count(), 0u);
}

// pending_tag is handed to the next code that is newly added to the held list and then goes back
// to 0. Presses of keys already held and releases leave it waiting, so a tag can end up on a later
// key, as 301 does here on 'a'.
TEST_F(KeyboardTest, held_keys_keep_order_tags_and_one_entry_each)
{
    pending_tag = 304;
    key_press(key_left_shift);
    EXPECT_EQ(held_tag(key_left_shift), 304);
    EXPECT_EQ(pending_tag, 0);
    pending_tag = 301;
    key_press(key_left_shift);   // already held: the tag waits
    EXPECT_EQ(pending_tag, 301);
    key_release(key_left_shift);
    EXPECT_EQ(pending_tag, 301);   // a release does not take it either
    key_press('a');
    EXPECT_EQ(held_tag('a'), 301);
    EXPECT_EQ(pending_tag, 0);
    key_press(0);   // code 0 is held as 200013
    EXPECT_TRUE(key_is_held(key_code_zero));
    key_release(0);
    EXPECT_FALSE(key_is_held(key_code_zero));
    held_remove('a');
    // A code that is not held reads as tag 0, the same as a held code without a tag. Only
    // key_is_held can tell the two apart.
    EXPECT_EQ(held_tag('a'), 0);
}

// A host keyboard whose states the test sets.
std::atomic<int> host_states[256];

// Stands in for the host's key state. The enum value is used directly as the index, so each
// HostKey passed must lie below 256.
int fake_host(HostKey key)
{
    return host_states[static_cast<int>(key)].load();
}

class HostKeyboardTest : public ConsoleTest {
protected:
    // The states are global and outlive a test, so they are cleared before the reader is
    // installed. Otherwise a lock set by one test would still be on in the next.
    void SetUp() override
    {
        ConsoleTest::SetUp();
        for (auto& state : host_states)
            state = 0;
        keyboard_host_reader_set(fake_host);
    }
    // Sets a state in two parts: bit 0 says that a lock is on, and 0x8000 that the key is down.
    static void host(HostKey key, int state) { host_states[static_cast<int>(key)] = state; }
};

// Locks are judged by bit 0 and modifiers by 0x8000. Num Lock pressed but off is therefore not
// taken over, while right Alt at 0x8001 is.
TEST_F(HostKeyboardTest, take_over_holds_the_hosts_locks_and_modifiers_with_their_tags)
{
    host(HostKey::scroll_lock, 1);
    host(HostKey::left_shift, 0x8000);
    host(HostKey::right_ctrl, 0x8000);
    host(HostKey::right_alt, 0x8001);
    host(HostKey::caps_lock, 1);
    host(HostKey::num_lock, 0x8000);   // pressed but not on: Num Lock is off
    key_press('a');                    // typed before the take-over
    keyboard_take_over();
    EXPECT_TRUE(key_is_held(key_scroll_lock_on));
    // The tag alone would not show that the marker is present, which is why the line above checks
    // that it is held.
    EXPECT_EQ(held_tag(key_scroll_lock_on), 0);
    EXPECT_EQ(held_tag(key_left_shift), 304);
    EXPECT_EQ(held_tag(key_right_ctrl), 305);
    EXPECT_EQ(held_tag(key_right_alt), 307);
    EXPECT_EQ(held_tag(key_caps_lock), 301);
    EXPECT_FALSE(key_is_held(key_num_lock));
    EXPECT_FALSE(key_is_held(key_left_ctrl));
    EXPECT_EQ(flag_byte(key_flags_address), 0x02 | 0x04 | 0x08 | 0x10 | 0x40);
    EXPECT_EQ(flag_byte(key_flags3_address), 0x13);
    // Head and tail must both be back at the first slot, not merely equal, so the key typed
    // earlier is dropped and the ring starts afresh.
    EXPECT_EQ(flag_byte(key_ring_head_address), 30);
    EXPECT_EQ(flag_byte(key_ring_tail_address), 30);
    EXPECT_EQ(ring_count(), 0u);
}

TEST_F(HostKeyboardTest, take_over_of_nothing_empties_the_ring)
{
    keyboard_host_reader_set(nullptr);   // no display here: the host reads as all off
    key_press('z');
    keyboard_take_over();
    EXPECT_EQ(ring_count(), 0u);
    EXPECT_EQ(flag_byte(key_flags_address), 0);
    EXPECT_EQ(flag_byte(key_flags3_address), 0x10);
}

// The sync compares each lock of the host with the held list and adds or removes the code where
// they differ. All three on give 0x10 + 0x20 + 0x40 = 0x70, and Caps Lock off leaves 0x30. No step
// queues a key.
TEST_F(HostKeyboardTest, lock_keys_follow_the_host)
{
    host(HostKey::caps_lock, 1);
    host(HostKey::num_lock, 1);
    host(HostKey::scroll_lock, 1);
    lock_keys_sync();
    EXPECT_EQ(held_tag(key_caps_lock), 301);
    EXPECT_EQ(held_tag(key_num_lock), 300);
    EXPECT_TRUE(key_is_held(key_scroll_lock_on));
    EXPECT_EQ(flag_byte(key_flags_address), 0x70);

    host(HostKey::caps_lock, 0);
    lock_keys_sync();
    EXPECT_FALSE(key_is_held(key_caps_lock));
    EXPECT_EQ(pending_tag, 301);   // set before the release, it waits for the next addition
    EXPECT_EQ(flag_byte(key_flags_address), 0x30);

    host(HostKey::scroll_lock, 0);
    host(HostKey::num_lock, 0);
    lock_keys_sync();
    EXPECT_EQ(flag_byte(key_flags_address), 0x00);
    lock_keys_sync();   // in step: nothing changes
    EXPECT_EQ(flag_byte(key_flags_address), 0x00);
    EXPECT_EQ(ring_count(), 0u);
}

}   // namespace
