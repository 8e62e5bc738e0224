// The three frame slots: the only hand-over between the composition on the
// housekeeping thread and the presentation on the window thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Slot states. The composer moves 1 -> 2 -> 3 (or back to 1) and recycles a
// ready frame 3 -> 2; the presenter moves 3 -> 4, 4 -> 1, and frees an older
// ready frame through 5 (held while it checks the frame's order). Every move
// out of 1, 3 or 4 is a compare-and-exchange; 2 and 5 belong to one side each.
inline constexpr int32_t slot_free = 1;
inline constexpr int32_t slot_composing = 2;
inline constexpr int32_t slot_ready = 3;
inline constexpr int32_t slot_shown = 4;
inline constexpr int32_t slot_releasing = 5;

// One frame: width x height pixels 0xAARRGGBB, top row first. The pixels and
// sizes are written before the state becomes 3 (release) and read only after
// the state was seen as 3 or 4 (acquire).
struct DisplayFrame {
    std::atomic<int32_t> state{slot_free};
    std::atomic<int64_t> order{0};
    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t capacity = 0;   // bytes at pixels
};

inline constexpr int frame_slot_count = 3;
extern std::array<DisplayFrame, frame_slot_count> display_frames;

// The order the next composed frame receives, and that of the latest attempt.
extern std::atomic<int64_t> next_frame_order;
extern std::atomic<int64_t> latest_frame_order;

// Marks every slot free and the orders back to their start (keeps the pixel memory).
void frame_slots_reset();

// Moves the slot from one state to another with a compare-and-exchange; false
// when it was not in the first state.
bool slot_move(DisplayFrame& frame, int32_t from, int32_t to);

// Test seam: when set, slot_move() calls it with the slot and the move just
// before the compare-and-exchange, that is between the caller's look at the
// slot states and its move, so that a test can play the other side's move at
// exactly that point. Null (one untaken branch) in the program. Atomic, as
// both threads read it while a test may set it.
using SlotStepHook = void (*)(DisplayFrame& frame, int32_t from, int32_t to);
extern std::atomic<SlotStepHook> slot_step_hook;

// The slot the presentation displays (state 4), or -1.
int frame_shown();

// The presenter's choice (window thread): the newest ready frame newer than the
// shown one becomes the shown frame and every older finished frame is freed.
// Returns the shown slot, or -1 when nothing has been composed yet.
int frame_take_newest();
