// The hand-over between a composer thread and a presenter thread: frames are
// never torn, the presenter sees the frames in order, both sides keep going
// when they race for the same slot, and no slot is ever owned by both. Run
// under ThreadSanitizer too, which reports any pixel both sides touch at once.
#include <algorithm>
#include <thread>
#include <vector>

#include "composition_fixture.h"

namespace {

using namespace display_test;
using Handover = Composition;

// The character drawn in a cell, read back from the frame's pixels (-1 when
// the cell is no glyph in grey on black).
int cell_character(const DisplayFrame& frame, int col, int row)
{
    for (int c = 0; c < 256; ++c) {
        bool match = true;
        for (int y = 0; y < 16 && match; ++y)
            for (int x = 0; x < 8 && match; ++x) {
                bool on = (cp437_8x16[c * 16 + y] & (0x80 >> x)) != 0;
                uint32_t got = frame.pixels[static_cast<size_t>(row * 16 + y) * frame.width + col * 8 + x];
                match = got == (on ? 0xFFAAAAAAu : 0xFF000000u);
            }
        if (match)
            return c;
    }
    return -1;
}

// After the hammering: every slot in a state at rest; how many hold a finished
// frame, and how many the shown one.
struct SlotsAtRest {
    int finished = 0;
    int shown = 0;
};
SlotsAtRest slots_at_rest()
{
    SlotsAtRest rest;
    for (const DisplayFrame& frame : display_frames) {
        int32_t state = frame.state.load();
        EXPECT_TRUE(state == slot_free || state == slot_ready || state == slot_shown) << state;
        rest.finished += (state == slot_ready || state == slot_shown) ? 1 : 0;
        rest.shown += state == slot_shown ? 1 : 0;
    }
    return rest;
}

// The presenter's side: takes the newest frame until done, and calls
// new_frame(frame, order of the frame shown before) for each newly shown one.
template <typename NewFrame>
void present_until(const std::atomic<bool>& done, NewFrame new_frame)
{
    int64_t last_order = 0;
    while (!done.load()) {
        int slot = frame_take_newest();
        if (slot < 0)
            continue;
        const DisplayFrame& frame = display_frames[slot];
        int64_t order = frame.order.load();
        if (order != last_order)
            new_frame(frame, last_order);
        last_order = order;
    }
}

TEST_F(Handover, frames_pass_whole_and_in_order_between_two_threads)
{
    constexpr int frames = 400;
    std::atomic<bool> composer_done{false};
    std::atomic<int> torn{0};
    std::atomic<int> out_of_order{0};
    std::atomic<int> seen{0};
    std::thread presenter([&] {
        present_until(composer_done, [&](const DisplayFrame& frame, int64_t previous_order) {
            if (frame.order.load() < previous_order)
                ++out_of_order;
            ++seen;
            // The composer writes the same letter into the first and the last cell.
            int first = cell_character(frame, 0, 0);
            int last = cell_character(frame, 79, 24);
            if (first != last || first < 'A' || first > 'Z')
                ++torn;
        });
    });
    std::thread composer([&] {
        for (int i = 0; i < frames; ++i) {
            uint8_t letter = static_cast<uint8_t>('A' + i % 26);
            put(0, 0, letter, 7);
            put(79, 24, letter, 7);
            compose_from_snapshot(&page);
        }
        composer_done = true;
    });
    composer.join();
    presenter.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(out_of_order.load(), 0);
    EXPECT_GT(seen.load(), 0);
    EXPECT_TRUE(alerts().empty());
    EXPECT_GE(slots_at_rest().finished, 1);
}

// Small true-colour frames, each filled with its own number, composed as fast
// as the composer can while the presenter takes the newest and reads it twice:
// a slot the composer writes while the presenter shows it changes under the
// presenter's eyes (and is a data race that ThreadSanitizer reports).
TEST_F(Handover, no_slot_is_owned_by_both_sides_while_they_hammer_the_hand_over)
{
    constexpr int frames = 20000;
    constexpr int side = 8;
    std::atomic<bool> composer_done{false};
    std::atomic<int> changed_while_shown{0};
    std::atomic<int> torn{0};
    std::atomic<int> seen{0};
    std::thread presenter([&] {
        present_until(composer_done, [&](const DisplayFrame& frame, int64_t) {
            ++seen;
            std::vector<uint32_t> first(frame.pixels, frame.pixels + side * side);
            for (uint32_t pixel : first)
                if (pixel != first[0])
                    ++torn;
            std::this_thread::yield();
            if (!std::equal(first.begin(), first.end(), frame.pixels))
                ++changed_while_shown;
        });
    });
    std::thread composer([&] {
        DisplaySnapshot pixels;
        pixels.is_text = false;
        pixels.width = side;
        pixels.height = side;
        pixels.bytes_per_cell = 4;
        pixels.screen_mode = 32;
        std::vector<uint32_t> colours(side * side);
        for (int i = 1; i <= frames; ++i) {
            std::fill(colours.begin(), colours.end(), 0xFF000000u | static_cast<uint32_t>(i));
            auto* bytes = reinterpret_cast<const uint8_t*>(colours.data());
            pixels.cells.assign(bytes, bytes + colours.size() * 4);
            compose_from_snapshot(&pixels);
        }
        composer_done = true;
    });
    composer.join();
    presenter.join();
    EXPECT_EQ(changed_while_shown.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(seen.load(), 0);
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(slots_at_rest().shown, 1);
}

}  // namespace
