// Two threads at once, as in the program: the frame composition copying the
// displayed page while the program thread prints, scrolls and copies, and
// keys pressed on the window and housekeeping threads while the program
// thread reads them. Run under ThreadSanitizer too.
#include "console/input.h"
#include "console_fixture.h"
#include "strings/string_ops.h"

namespace {

using ThreadsTest = ConsoleTest;

// Printing, scrolling and page copies run on the test's own thread while the composer thread takes
// snapshots without pause. The test fails if one snapshot mixes sizes or holds a character that
// was never printed.
TEST_F(ThreadsTest, snapshots_while_printing_show_whole_pages)
{
    std::atomic<bool> done{false};
    std::atomic<int> snapshots{0};
    // The composer only latches this flag; the main thread checks it after the join.
    std::atomic<bool> torn{false};
    std::thread composer([&] {
        DisplaySnapshot shown;
        while (!done) {
            if (!display_surface_snapshot(shown))
                continue;
            // 80 columns by 25 rows at two bytes a cell make 4000 bytes. The characters are at the
            // even offsets, so the loop below steps by two.
            if (shown.cells.size() != 4000 || shown.width != 80 || shown.height != 25)
                torn = true;
            for (size_t i = 0; i < shown.cells.size(); i += 2)   // every cell is a blank or a digit
                if (shown.cells[i] != ' ' && (shown.cells[i] < '0' || shown.cells[i] > '9'))
                    torn = true;
            ++snapshots;
        }
    });
    for (int line = 0; line < 400; ++line) {
        // Lengths run from 30 to 99 characters, so some lines are longer than the 80 columns of
        // the page.
        print_text(std::string(30 + line % 70, char('0' + line % 10)), 1);
        if (line % 50 == 49) {
            int32_t copy = image_copy(0);
            print_text("\x0c");
            surface_copy(copy, 0);
            image_free(copy);
            view_print(1 + line % 20, 24);
        }
    }
    // Printing may end before the composer has run at all; without a snapshot the torn check would
    // prove nothing.
    ASSERT_TRUE(eventually([&] { return snapshots.load() > 0; }));
    done = true;
    composer.join();
    EXPECT_FALSE(torn.load());
    EXPECT_EQ(pending_error.load(), ErrorCode::none);
}

std::atomic<int> caps_toggle{0};

int toggling_host(HostKey key)
{
    return key == HostKey::caps_lock ? caps_toggle.load() : 0;
}

TEST_F(ThreadsTest, keys_from_two_threads_reach_the_reader_in_order)
{
    keyboard_host_reader_set(toggling_host);
    constexpr int typed = 300;
    std::atomic<bool> done{false};
    std::thread housekeeping([&] {
        while (!done) {
            // Flips between 0 and 1, so successive syncs see caps lock change while keys arrive.
            caps_toggle = caps_toggle.load() ^ 1;
            lock_keys_sync();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread window([&] {
        for (int i = 0; i < typed; ++i) {
            while (ring_count() >= 14)
                std::this_thread::yield();
            key_press('a' + i % 26);
            key_release('a' + i % 26);
            key_special_event(112, true);
            key_special_event(112, false);
        }
    });
    std::string read;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read.size() < typed && std::chrono::steady_clock::now() < give_up) {
        uint32_t mark = temp_mark();
        StringDesc* key = key_read_string();
        // Reads of any other length are skipped, such as an empty one when no key is waiting. The
        // character is copied out before the release below.
        if (key->len == 1)
            read.push_back(static_cast<char>(key->chars[0]));
        temp_release_to(mark, 0);
    }
    // The window thread is joined before done is set, so the lock keys keep changing until the
    // last key is pressed.
    window.join();
    done = true;
    housekeeping.join();
    ASSERT_EQ(read.size(), size_t(typed));
    for (int i = 0; i < typed; ++i)
        ASSERT_EQ(read[i], 'a' + i % 26) << i;
}

}   // namespace

namespace {

// The composer answers a request by moving composition_pause from 1 to 2, and takes snapshots only
// while it reads 0. By the time screen_mode_set returns, the value must be 0 again.
TEST_F(ThreadsTest, rebuilding_the_pages_waits_for_the_composition_to_stand_still)
{
    auto_display = 1;
    composition_pause_enabled = 1;
    std::atomic<bool> done{false};
    std::atomic<int> acknowledged{0};
    std::thread composer([&] {   // the composition step's side of the handshake
        DisplaySnapshot shown;
        while (!done) {
            // A failed exchange overwrites this with the value it found, so it has to start at 1
            // on every turn.
            int32_t requested = 1;
            if (composition_pause.compare_exchange_strong(requested, 2))
                ++acknowledged;
            else if (composition_pause.load() == 0)
                display_surface_snapshot(shown);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    print_text("before", 1);
    screen_mode_set(0);
    EXPECT_EQ(acknowledged.load(), 1);
    EXPECT_EQ(composition_pause.load(), 0);
    EXPECT_EQ(frame_cache_valid.load(), 0u);
    done = true;
    composer.join();
    composition_pause_enabled = 0;
    EXPECT_EQ(row_text(1), padded(""));
}

}   // namespace
