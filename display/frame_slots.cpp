// The three frame slots, the frame order counters, and the presenter's side
// of the hand-over: taking the newest ready frame and freeing the older ones.
#include "display/frame_slots.h"

#include <cstdint>

std::array<DisplayFrame, frame_slot_count> display_frames;
std::atomic<int64_t> next_frame_order{1};
std::atomic<int64_t> latest_frame_order{0};
std::atomic<SlotStepHook> slot_step_hook{nullptr};

void frame_slots_reset()
{
    for (DisplayFrame& frame : display_frames) {
        frame.state.store(slot_free);
        frame.order.store(0);
        frame.width = 0;
        frame.height = 0;
    }
    next_frame_order.store(1);
    latest_frame_order.store(0);
}

bool slot_move(DisplayFrame& frame, int32_t from, int32_t to)
{
    if (SlotStepHook hook = slot_step_hook.load(std::memory_order_relaxed); hook != nullptr) [[unlikely]]
        hook(frame, from, to);
    return frame.state.compare_exchange_strong(from, to, std::memory_order_acq_rel);
}

int frame_shown()
{
    for (int i = 0; i < frame_slot_count; ++i)
        if (display_frames[i].state.load(std::memory_order_acquire) == slot_shown)
            return i;
    return -1;
}

namespace {

// Frees a ready frame older than the one just shown. The slot is held in the
// presenter's own state while its order is read, so that a frame the composer
// published into it meanwhile is never freed: that one is newer and stays ready.
void release_if_older(DisplayFrame& frame, int64_t shown_order)
{
    if (!slot_move(frame, slot_ready, slot_releasing))
        return;   // not ready, or the composer is recycling it
    bool older = frame.order.load(std::memory_order_relaxed) < shown_order;
    frame.state.store(older ? slot_free : slot_ready, std::memory_order_release);
}

}   // namespace

int frame_take_newest()
{
    for (;;) {
        int shown = frame_shown();
        int64_t shown_order = shown >= 0 ? display_frames[shown].order.load() : INT64_MIN;
        int newest = -1;
        int64_t newest_order = 0;
        for (int i = 0; i < frame_slot_count; ++i) {
            int64_t order = display_frames[i].order.load();
            if (display_frames[i].state.load(std::memory_order_acquire) == slot_ready && order > shown_order &&
                (newest < 0 || order > newest_order)) {
                newest = i;
                newest_order = order;
            }
        }
        if (newest < 0)
            return shown;
        if (!slot_move(display_frames[newest], slot_ready, slot_shown))
            continue;   // the composer recycled it meanwhile: choose again
        // Recycled and published again between the look and the move, the slot
        // holds a newer frame still: what counts is the order it has now.
        newest_order = display_frames[newest].order.load();
        if (shown >= 0)
            slot_move(display_frames[shown], slot_shown, slot_free);
        for (int i = 0; i < frame_slot_count; ++i)
            if (i != newest)
                release_if_older(display_frames[i], newest_order);
        return newest;
    }
}
