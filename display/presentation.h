// Presentation state on the window thread: which frame is shown, its texture
// and a copy of what the texture holds, and the order of the last picture drawn.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

struct PresentationState {
    bool drawing = false;            // a picture is being drawn (re-entry guard)
    int64_t shown_order = -1;        // order of the frame the software layer holds
    int64_t last_drawn_order = -1;   // latest_frame_order at the last picture
    int32_t layer_texture = 0;       // hardware image of the shown frame, 0 none
    int32_t layer_width = 0;         // size of that texture's picture
    int32_t layer_height = 0;
    std::vector<uint32_t> layer_pixels;   // what the texture holds, to find what a new frame changes
    int32_t black_texture = 0;            // 1 x 1 black for the letterbox bars
    int64_t uploads = 0;                  // frames turned into new textures so far
    int64_t updates = 0;                  // frames written into the existing texture in part
    int64_t pictures = 0;                 // pictures drawn so far
    int64_t partial_pictures = 0;         // ... of which only the changed rectangle was put into the window
    bool timer_request = false;           // the pacing timer asked for the coming picture
};
extern PresentationState presentation;

// Set by the key hook's connection when the X server reports part of the
// window exposed: the next picture is drawn whole (window thread clears it).
extern std::atomic<int32_t> window_exposed;

// Whether the pacing timer has something to draw: a frame published since the
// last picture (unless the program is paused), a full-screen change, a resize,
// an exposed window. Notes that the coming picture is the timer's.
bool presentation_due();
