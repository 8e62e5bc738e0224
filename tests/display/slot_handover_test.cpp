// The hand-over between a composer thread and a presenter thread: frames are
// never torn and come in order, both sides keep going when they race, and no
// slot is ever owned by both, also when one side's move lands between the
// other's look and move (played step by step), and the step hook set while
// the other thread moves. Run under ThreadSanitizer too.
#include <algorithm>
#include <atomic>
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

// A side x side true-colour page filled with one colour.
void fill_true_colour(DisplaySnapshot& pixels, int side, uint32_t colour)
{
    pixels.is_text = false;
    pixels.width = side;
    pixels.height = side;
    pixels.bytes_per_cell = 4;
    pixels.screen_mode = 32;
    std::vector<uint32_t> colours(static_cast<size_t>(side) * side, colour);
    auto* bytes = reinterpret_cast<const uint8_t*>(colours.data());
    pixels.cells.assign(bytes, bytes + colours.size() * 4);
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
        for (int i = 0; i < frames || seen.load() == 0; ++i) {   // until the presenter has taken one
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
        // On a busy machine the presenter may not run at all while the frames
        // are made: the composer goes on until it has taken one.
        for (int i = 1; i <= frames || seen.load() == 0; ++i) {
            fill_true_colour(pixels, side, 0xFF000000u | static_cast<uint32_t>(i));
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

// ---------------------------------------------------------------- one step at a time

// A slot's state and frame order; state 0 in a row's "meanwhile" leaves the slot as it is.
struct SlotSetting {
    int32_t state = 0;
    int64_t order = 0;
};

// One side's move of one slot, interrupted between its look at the states and
// its move by the other side's moves (the slots as "meanwhile" says); then the
// states every slot must have once the first side is done. The composer side
// composes one frame (order 10); the presenter side takes the newest frame.
struct Interleaving {
    const char* name;
    bool composer;
    std::array<SlotSetting, frame_slot_count> start;
    int slot;
    int32_t from;
    int32_t to;
    std::array<SlotSetting, frame_slot_count> meanwhile;
    std::array<int32_t, frame_slot_count> after;
};

// clang-format off
const Interleaving interleavings[] = {
    // The presenter never moves a slot out of state 1; this row plays one that
    // would (a freed slot put back as ready and shown) while the composer looked.
    {"composer takes a free slot the presenter shows meanwhile", true,
     {{{slot_free, 1}, {slot_free, 2}, {slot_free, 3}}}, 2, slot_free, slot_composing,
     {{{}, {}, {slot_shown, 3}}},
     {slot_free, slot_ready, slot_shown}},
    {"composer recycles a ready slot the presenter frees meanwhile", true,
     {{{slot_shown, 1}, {slot_ready, 2}, {slot_ready, 3}}}, 1, slot_ready, slot_composing,
     {{{slot_free, 1}, {slot_releasing, 2}, {slot_shown, 3}}},
     {slot_ready, slot_releasing, slot_shown}},
    {"presenter shows a ready slot the composer recycles meanwhile", false,
     {{{slot_shown, 1}, {slot_ready, 2}, {slot_free, 0}}}, 1, slot_ready, slot_shown,
     {{{}, {slot_composing, 4}, {slot_ready, 3}}},
     {slot_free, slot_composing, slot_shown}},
    {"presenter frees a ready slot the composer recycles meanwhile", false,
     {{{slot_shown, 1}, {slot_ready, 2}, {slot_ready, 3}}}, 1, slot_ready, slot_releasing,
     {{{}, {slot_composing, 4}, {}}},
     {slot_free, slot_composing, slot_shown}},
    {"presenter frees a ready slot the composer published anew meanwhile", false,
     {{{slot_shown, 1}, {slot_ready, 2}, {slot_ready, 3}}}, 1, slot_ready, slot_releasing,
     {{{}, {slot_ready, 4}, {}}},
     {slot_free, slot_ready, slot_shown}},
};
// clang-format on

constexpr int small_side = 8;
constexpr uint32_t composed_colour = 0xFFABCDEF;

// Each slot's pixels before the row runs: a colour of its own.
uint32_t marker(int slot)
{
    return 0xFF000100u * static_cast<uint32_t>(slot + 1);
}

void set_slot(int slot, SlotSetting setting)
{
    DisplayFrame& frame = display_frames[slot];
    frame.order.store(setting.order);
    frame.state.store(setting.state);
}

bool pixels_are(int slot, uint32_t colour)
{
    const DisplayFrame& frame = display_frames[slot];
    return std::all_of(frame.pixels, frame.pixels + small_side * small_side, [&](uint32_t p) { return p == colour; });
}

const Interleaving* interrupted = nullptr;   // the row whose move the hook interrupts; null once it has
void play_the_other_side(DisplayFrame& frame, int32_t from, int32_t to)
{
    const Interleaving* row = interrupted;
    if (row == nullptr || &frame != &display_frames[row->slot] || from != row->from || to != row->to)
        return;
    interrupted = nullptr;
    for (int i = 0; i < frame_slot_count; ++i)
        if (row->meanwhile[i].state != 0)
            set_slot(i, row->meanwhile[i]);
}

TEST_F(Handover, neither_side_moves_a_slot_the_other_took_between_its_look_and_its_move)
{
    for (const Interleaving& row : interleavings) {
        SCOPED_TRACE(row.name);
        display_reset();
        for (int i = 0; i < frame_slot_count; ++i) {
            DisplayFrame& frame = display_frames[i];
            if (frame.capacity < small_side * small_side * 4) {
                delete[] frame.pixels;
                frame.pixels = new uint32_t[small_side * small_side];
                frame.capacity = small_side * small_side * 4;
            }
            frame.width = small_side;
            frame.height = small_side;
            std::fill(frame.pixels, frame.pixels + small_side * small_side, marker(i));
            set_slot(i, row.start[i]);
        }
        next_frame_order = 10;
        latest_frame_order = 3;
        DisplaySnapshot pixels;
        fill_true_colour(pixels, small_side, composed_colour);

        interrupted = &row;
        slot_step_hook = play_the_other_side;
        int shown = row.composer ? -1 : frame_take_newest();
        if (row.composer)
            compose_from_snapshot(&pixels);
        slot_step_hook = nullptr;

        EXPECT_EQ(interrupted, nullptr) << "the move was never made";
        for (int i = 0; i < frame_slot_count; ++i) {
            EXPECT_EQ(display_frames[i].state.load(), row.after[i]) << "slot " << i;
            bool presenters = row.after[i] == slot_shown || row.after[i] == slot_releasing;
            if (row.composer && presenters) {
                EXPECT_TRUE(pixels_are(i, marker(i))) << "the composer drew into the presenter's slot " << i;
            }
        }
        if (row.composer) {
            auto published = std::find_if(display_frames.begin(), display_frames.end(), [](const DisplayFrame& f) {
                return f.state.load() == slot_ready && f.order.load() == 10;
            });
            EXPECT_EQ(latest_frame_order.load(), 10);
            EXPECT_TRUE(published != display_frames.end() &&
                        pixels_are(static_cast<int>(published - display_frames.begin()), composed_colour));
        } else {
            EXPECT_TRUE(shown >= 0 && row.after[shown] == slot_shown) << "shown slot " << shown;
        }
    }
    EXPECT_TRUE(alerts().empty());
}

// The step hook is read by the moves of both threads: setting it while a
// move runs on another thread is no data race (ThreadSanitizer reports a
// plain pointer), and a move sees either no hook or the whole one.
std::atomic<int> hook_calls{0};

void count_step(DisplayFrame&, int32_t, int32_t)
{
    hook_calls.fetch_add(1, std::memory_order_relaxed);
}

TEST_F(Handover, the_step_hook_can_be_set_while_another_thread_moves_slots)
{
    display_reset();
    hook_calls = 0;
    constexpr int moves = 20000;
    std::atomic<bool> started{false};
    std::thread mover([&started] {
        started = true;
        for (int i = 0; i < moves; ++i) {
            slot_move(display_frames[0], slot_free, slot_composing);
            slot_move(display_frames[0], slot_composing, slot_free);
        }
    });
    while (!started) {
    }
    for (int i = 0; i < moves; ++i)
        slot_step_hook = i % 2 == 0 ? count_step : nullptr;
    mover.join();
    slot_step_hook = nullptr;
    EXPECT_LE(hook_calls.load(), 2 * moves);
    EXPECT_EQ(display_frames[0].state.load(), slot_free);
}

}   // namespace
