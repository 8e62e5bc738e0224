// Message boxes: a small modal window with a caption, lines of text and
// OK or Yes/No buttons, blocking only the calling thread.
#pragma once

#include <cstdint>
#include <optional>

// Button sets and options, with the values the runtime passes.
inline constexpr uint32_t alert_ok = 0;       // one OK button
inline constexpr uint32_t alert_yes_no = 4;   // Yes and No buttons
inline constexpr uint32_t alert_system_modal = 0x1000;

// What a box returns.
enum class AlertAnswer : int32_t {
    failed = 0,   // the box could not be shown and nobody answered
    ok = 1,
    yes = 6,
    no = 7,
};

// Shows the box and waits for the answer. A line feed in the text starts a new
// line. When no host box is installed, or it cannot be shown (no display), the
// caption and text go to standard error and the answer is ok (OK box) or yes
// (Yes/No box).
AlertAnswer alert_box(const char* text, const char* caption, uint32_t flags);

// The window system's box (x_alert_box on X11), installed by start-up before
// any box can be raised; it gives no answer when it cannot be shown. nullptr
// leaves only standard error.
using AlertHostFn = std::optional<AlertAnswer> (*)(const char* text, const char* caption, uint32_t flags);
void alert_box_set_host(AlertHostFn fn);

// Replaces the box with an answering function (tests record what was shown and
// answer from a script); nullptr puts the real box back.
using AlertAnswerFn = AlertAnswer (*)(const char* text, const char* caption, uint32_t flags);
void alert_box_set_answerer(AlertAnswerFn fn);
