// Host keyboard state without an X server: every key reads as 0.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/x_keyboard_state.h"

namespace {

void read_every_key_without_display()
{
    unsetenv("DISPLAY");
    const HostKey keys[] = {HostKey::scroll_lock, HostKey::left_shift, HostKey::right_shift,
                            HostKey::left_ctrl,   HostKey::right_ctrl, HostKey::left_alt,
                            HostKey::right_alt,   HostKey::caps_lock,  HostKey::num_lock};
    int nonzero = 0;
    for (int pass = 0; pass < 2; ++pass) {   // the second pass reads after a failed open
        for (HostKey key : keys)
            nonzero += host_key_state(key) != 0;
        host_keyboard_close();
    }
    std::exit(nonzero == 0 ? 0 : 1);
}

TEST(keyboard_state_DeathTest, every_key_reads_zero_without_display)
{
    EXPECT_EXIT(read_every_key_without_display(), ::testing::ExitedWithCode(0), "");
}

}   // namespace
