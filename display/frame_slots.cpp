// The three frame slots and the frame order counters.
#include "display/frame_slots.h"

#include <cstdint>

std::array<DisplayFrame, frame_slot_count> display_frames;
std::atomic<int64_t> next_frame_order{1};
std::atomic<int64_t> latest_frame_order{0};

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

// Makes the newest ready frame newer than the shown one the shown frame and
// frees every older finished one. The shown slot, or -1 when there is none.
int frame_take_newest()
{
    for (;;) {
        int shown = -1;
        int newest = -1;
        int64_t newest_order = 0;
        for (int i = 0; i < frame_slot_count; ++i)
            if (display_frames[i].state.load(std::memory_order_acquire) == slot_shown)
                shown = i;
        int64_t shown_order = shown >= 0 ? display_frames[shown].order.load() : INT64_MIN;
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
        int32_t expected = slot_ready;
        if (!display_frames[newest].state.compare_exchange_strong(expected, slot_shown, std::memory_order_acquire))
            continue;   // the composer recycled it meanwhile: choose again
        for (int i = 0; i < frame_slot_count; ++i) {
            DisplayFrame& older = display_frames[i];
            int64_t order = older.order.load();
            if (i == newest || order >= newest_order)
                continue;
            int32_t state = slot_ready;
            if (older.state.compare_exchange_strong(state, slot_free, std::memory_order_acquire)) {
                // The composer may have recycled the slot after its order was read: a
                // frame published since then is newer than the shown one and stays ready.
                int32_t freed = slot_free;
                if (older.order.load() != order)
                    older.state.compare_exchange_strong(freed, slot_ready, std::memory_order_release);
            } else if (state == slot_shown) {
                older.state.store(slot_free, std::memory_order_release);
            }
        }
        return newest;
    }
}
