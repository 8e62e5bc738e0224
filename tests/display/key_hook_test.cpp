// The key hook's entry: only Pause, Break and the euro sign go on to the
// keyboard state, and every key's scan code lands in the keyboard device record.
#include <gtest/gtest.h>

#include "console/console_fixture.h"
#include "console/keyboard.h"
#include "core/errors.h"
#include "core/flags.h"
#include "display/window.h"

namespace {

class KeyHook : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        keyboard_reset();
        run_flags_reset();
        errors_reset();
        window_state_reset();
    }
};

TEST_F(KeyHook, passes_only_pause_break_and_the_euro_sign_to_the_keyboard)
{
    for (uint32_t code : {65u, 13u, key_left_ctrl, key_break_combination, 100020u})
        EXPECT_FALSE(window_key_hook(code, true)) << code;
    EXPECT_EQ(suspended.load(), 0);

    EXPECT_TRUE(window_key_hook(key_pause, true));
    EXPECT_EQ(suspended.load() & 1, 1) << "Pause did not reach the keyboard";
    EXPECT_TRUE(window_key_hook(key_pause, false));
    EXPECT_FALSE(key_is_held(key_pause));

    EXPECT_EQ(program_ended.load(), 0);
    EXPECT_TRUE(window_key_hook(key_break, true));
    EXPECT_EQ(program_ended.load(), 1) << "Break did not end the program";
    EXPECT_TRUE(window_key_hook(key_break, false));
}

TEST_F(KeyHook, the_euro_sign_is_typed_as_its_windows_1252_byte)
{
    string_store_init();
    string_store_startup();   // a cleared emulated memory block, the ring empty
    keyboard_reset();
    EXPECT_TRUE(window_key_hook(key_euro_sign, true));
    EXPECT_TRUE(window_key_hook(key_euro_sign, false));
    EXPECT_EQ(ring_entries(), (std::vector<RingEntry>{{0x80, 0}}));
    EXPECT_FALSE(key_is_held(key_euro_sign));
}

TEST_F(KeyHook, records_scan_codes_in_the_keyboard_record)
{
    device_key_hook(119, true);   // X key code 127 (Pause) less 8
    EXPECT_EQ(keyboard_record.last_scan_code.load(), 119);
    EXPECT_EQ(keyboard_record.held[119].load(), 1);
    device_key_hook(119, false);
    EXPECT_EQ(keyboard_record.held[119].load(), 0);
    device_key_hook(0x3FF, true);   // 9 bits kept
    EXPECT_EQ(keyboard_record.last_scan_code.load(), 0x1FF);
}

}   // namespace
