// Message boxes without a window system of their own: a test's answerer, else
// the host's box that start-up installs, else caption and text on standard
// error.
#include "platform/alert_box.h"

#include <atomic>
#include <cstdio>

namespace {

struct AlertState {
    std::atomic<AlertAnswerFn> answerer{nullptr};
    std::atomic<AlertHostFn> host{nullptr};
};
AlertState alert_state;

bool is_yes_no(uint32_t flags)
{
    return (flags & 0xF) == alert_yes_no;
}

// The answer of a box nobody could see: Yes for a question, OK otherwise.
AlertAnswer write_to_stderr(const char* text, const char* caption, uint32_t flags)
{
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    std::fflush(stderr);
    return is_yes_no(flags) ? AlertAnswer::yes : AlertAnswer::ok;
}

}   // namespace

AlertAnswer alert_box(const char* text, const char* caption, uint32_t flags)
{
    AlertAnswerFn answerer = alert_state.answerer.load();
    if (answerer != nullptr)
        return answerer(text, caption, flags);
    AlertHostFn host = alert_state.host.load();
    if (host != nullptr) {
        std::optional<AlertAnswer> answer = host(text, caption, flags);
        if (answer.has_value())
            return *answer;
    }
    return write_to_stderr(text, caption, flags);
}

void alert_box_set_answerer(AlertAnswerFn fn)
{
    alert_state.answerer = fn;
}

void alert_box_set_host(AlertHostFn fn)
{
    alert_state.host = fn;
}
