// Message boxes and keyboard state under the X server: the box runs on its own
// thread inside the test, and the test finds its window and drives it with
// xdotool and client messages.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/alert_box.h"
#include "platform/alert_layout.h"
#include "platform/session.h"
#include "platform/x_alert_box.h"
#include "platform/x_keyboard_state.h"
#include "support/window_process.h"

namespace {

using namespace test_support;

// Boxes open their own connections on other threads: Xlib must know before
// any other call, so this runs before main.
const Status x_threads = XInitThreads();

// One box shown by alert_box on a thread of its own.
class RunningBox {
public:
    // The thread delivers the answer through the promise once alert_box returns. The lambda holds
    // copies of both strings and a share of the promise, so they stay valid for a thread that is
    // detached and outlives this object.
    RunningBox(const std::string& text, const std::string& caption, uint32_t flags)
    {
        auto promise = std::make_shared<std::promise<AlertAnswer>>();
        result_ = promise->get_future();
        thread_ = std::thread(
            [promise, text, caption, flags] { promise->set_value(alert_box(text.c_str(), caption.c_str(), flags)); });
    }
    RunningBox(const RunningBox&) = delete;
    RunningBox& operator=(const RunningBox&) = delete;
    // A std::thread destroyed while still joinable ends the process, so one of the two branches
    // must run. The join is short, because answered_ is set only after the thread has delivered
    // its result. A test that never collects the answer through answer() takes the detach branch.
    ~RunningBox()
    {
        if (answered_)
            thread_.join();
        else
            thread_.detach();   // still open after a failure: the process exit ends it
    }

    // The answer once the box closed within timeout_ms; nothing while it stays open.
    std::optional<AlertAnswer> answer(int timeout_ms)
    {
        // A future gives its value once, so the answer is kept in answered_ and later calls return
        // it without waiting. Tests also use a short timeout the other way round: an empty result
        // after 300 ms shows that the box stayed open.
        if (!answered_ && result_.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready)
            answered_ = result_.get();
        return answered_;
    }

private:
    std::thread thread_;
    std::future<AlertAnswer> result_;
    std::optional<AlertAnswer> answered_;
};

// Gives one entry more than there are line feeds, so an empty text is one empty line and "a\n" is
// "a" followed by an empty line. error_text gives three lines.
std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

// Base fixture: it holds the test's own connection to the display, which is separate from those
// the boxes open, and the helpers that find a box, work out its layout and read its properties.
class AlertWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp and keeps the test body from running, but TearDown still
        // runs; derived fixtures must allow for that.
        if (!have_display())
            GTEST_SKIP() << "no X display";
        ASSERT_NE(x_threads, 0);
        ASSERT_TRUE(x_) << "cannot open the display";
        // Set before a test starts a RunningBox, since alert_box itself takes no host argument.
        alert_box_set_answerer(nullptr);
        alert_box_set_host(x_alert_box);
    }

    // The box's window once it is mapped and holds the input focus, or 0.
    Window wait_for_box(const std::string& caption)
    {
        // Waits for the window first and for the focus second, because xdotool's key command
        // without a window types into whatever holds the focus. Keys sent earlier could go to
        // another window.
        Window window = wait_for_window(x_.get(), caption, 5000);
        if (window == 0)
            return 0;
        int64_t end = now_ms() + 3000;
        while (now_ms() < end) {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(x_.get(), &focus, &revert);
            if (focus == window)
                return window;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A non-fatal failure: the window is still returned, so the test goes on and shows what
        // else goes wrong. Callers see 0 only when no window with the caption appeared.
        ADD_FAILURE() << "the box never took the input focus";
        return window;
    }

    // Where the box places its parts, measured with the same font.
    AlertLayout layout_of(const std::string& text, size_t buttons)
    {
        // Repeats the measuring for alert_layout: one width for each text line, and the widest
        // label among the buttons shown. With two buttons that is the wider of "Yes" and "No",
        // with one it is "OK". A change of font or label in the box must be made here too, or the
        // expected sizes and click positions drift away from the window.
        XFontStruct* font = XLoadQueryFont(x_.get(), "fixed");
        if (font == nullptr) {
            ADD_FAILURE() << "no font fixed";
            return {};
        }
        std::vector<int> widths;
        for (const std::string& line : split(text))
            widths.push_back(XTextWidth(font, line.data(), static_cast<int>(line.size())));
        int label = std::max(XTextWidth(font, "Yes", 3), XTextWidth(font, "No", 2));
        if (buttons == 1)
            label = XTextWidth(font, "OK", 2);
        AlertLayout layout = alert_layout(widths, font->ascent, font->descent, label, buttons);
        // Freed only after alert_layout has been given the font's ascent and descent.
        XFreeFont(x_.get(), font);
        return layout;
    }

    // Returns an empty string when the server knows no such atom; x_error_told reports that error
    // and lets the test go on. Xlib allocates the name, so it is copied and then freed.
    std::string atom_name(Atom atom)
    {
        char* name = XGetAtomName(x_.get(), atom);
        std::string s = name != nullptr ? name : "";
        if (name != nullptr)
            XFree(name);
        return s;
    }

    // The values of a property of 32-bit items (atoms, cardinals).
    std::vector<unsigned long> property32(Window window, const char* property, Atom type)
    {
        // Xlib hands over items of format 32 as C longs, which take 8 bytes each on 64-bit Linux,
        // so the data must be read as unsigned long and not as uint32_t. A property that is absent
        // or of another type gives an empty list. At most 64 items are read.
        std::vector<unsigned long> values;
        Atom actual;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x_.get(), window, XInternAtom(x_.get(), property, False), 0, 64, False, type, &actual,
                               &format, &count, &after, &data) == Success &&
            data != nullptr) {
            auto* items = reinterpret_cast<unsigned long*>(data);
            values.assign(items, items + count);
            XFree(data);
        }
        return values;
    }

    // Asks for the type UTF8_STRING, so a property stored under another type reads as empty. The
    // limit of 1024 counts 32-bit units, which makes 4096 bytes.
    std::string utf8_property(Window window, const char* property)
    {
        std::string value;
        Atom actual;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x_.get(), window, XInternAtom(x_.get(), property, False), 0, 1024, False,
                               XInternAtom(x_.get(), "UTF8_STRING", False), &actual, &format, &count, &after,
                               &data) == Success &&
            data != nullptr) {
            value.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return value;
    }

    XConnection x_;
};

// Three lines; the ink check in the first test counts on that number.
const std::string error_text = "Line:86\nPath not found\nContinue?";

TEST_F(AlertWindow, appears_titled_with_its_caption_above_others_showing_the_text)
{
    const std::string caption = "Unhandled Error #76";
    RunningBox box(error_text, caption, alert_yes_no | alert_system_modal);
    Window window = wait_for_box(caption);
    ASSERT_NE(window, 0u) << "no window titled " << caption;

    EXPECT_EQ(window_title(x_.get(), window), caption);
    EXPECT_EQ(utf8_property(window, "_NET_WM_NAME"), caption);
    // The whole list is compared, so a further state beside _NET_WM_STATE_ABOVE fails the test as
    // well as a missing one.
    std::vector<std::string> states;
    for (unsigned long atom : property32(window, "_NET_WM_STATE", XA_ATOM))
        states.push_back(atom_name(static_cast<Atom>(atom)));
    EXPECT_EQ(states, std::vector<std::string>{"_NET_WM_STATE_ABOVE"});
    // The box runs on a thread of this process, so the process id it names must be the test's own.
    EXPECT_EQ(window_pid(x_.get(), window), getpid());

    AlertLayout layout = layout_of(error_text, 2);
    WindowSize size = window_size(x_.get(), window);
    EXPECT_EQ(size.width, layout.width);
    EXPECT_EQ(size.height, layout.height);

    // Every text line has ink: dark pixels between its top and bottom.
    Capture capture = capture_window(x_.get(), window);
    ASSERT_EQ(capture.width, layout.width);
    // Cuts the text into strips one line height tall. With a first baseline of 20 and a line
    // height of 13, top is 9 and the strips cover rows 9 to 21, 22 to 34 and 35 to 47.
    int top = layout.first_baseline - layout.line_height + 2;
    for (int line = 0; line < 3; ++line) {
        int ink = 0;
        // Only pure black pixels count, across the full width of the window; grey or coloured
        // pixels are not ink here.
        for (int y = top + line * layout.line_height; y < top + (line + 1) * layout.line_height; ++y)
            for (int x = 0; x < capture.width; ++x)
                ink += capture.at(x, y) == 0;
        EXPECT_GT(ink, 10) << "line " << line << " is blank";
    }

    // Answering closes the box, and collecting the answer lets the destructor of RunningBox join
    // the thread.
    xdotool("key Return");
    EXPECT_EQ(box.answer(3000), AlertAnswer::yes);
}

TEST_F(AlertWindow, keys_press_the_buttons)
{
    struct Case {
        uint32_t flags;
        const char* keys;   // xdotool key names, in order
        AlertAnswer answer;
    };
    // The expected answers follow the focus, which starts on Yes: one Tab or Right moves it to No,
    // and a second Tab or a Left brings it back. With a single button Tab has nowhere else to go,
    // so Return still gives ok.
    const Case cases[] = {
        {alert_yes_no, "Return", AlertAnswer::yes},      {alert_yes_no, "n", AlertAnswer::no},
        {alert_yes_no, "y", AlertAnswer::yes},           {alert_yes_no, "shift+N", AlertAnswer::no},
        {alert_yes_no, "Tab Return", AlertAnswer::no},   {alert_yes_no, "Tab Tab Return", AlertAnswer::yes},
        {alert_yes_no, "Right Return", AlertAnswer::no}, {alert_yes_no, "Right Left Return", AlertAnswer::yes},
        {alert_yes_no, "KP_Enter", AlertAnswer::yes},    {alert_ok, "Escape", AlertAnswer::ok},
        {alert_ok, "Return", AlertAnswer::ok},           {alert_ok, "Tab Return", AlertAnswer::ok},
    };
    int number = 0;
    for (const Case& c : cases) {
        // A caption of its own for each case keeps wait_for_box from finding the window of the
        // case before.
        std::string caption = "Keys " + std::to_string(++number);
        RunningBox box("Press a key", caption, c.flags);
        Window window = wait_for_box(caption);
        ASSERT_NE(window, 0u) << caption;
        xdotool(std::string("key --delay 30 ") + c.keys);
        EXPECT_EQ(box.answer(3000), c.answer) << c.keys;
    }
}

// Each case sends keys that must have no effect, checks that no answer comes for 300 ms, and then
// sends one that answers. The second step shows that the box still takes input. After "a space"
// Return must still give yes, so those keys may not move the focus either.
TEST_F(AlertWindow, keys_that_do_not_answer_leave_the_box_open)
{
    struct Case {
        uint32_t flags;
        const char* ignored;   // keys that must not close the box
        const char* then;      // the key that answers afterwards
        AlertAnswer answer;
    };
    const Case cases[] = {
        {alert_yes_no, "Escape", "n", AlertAnswer::no},
        {alert_yes_no, "a space", "Return", AlertAnswer::yes},
        {alert_ok, "y n", "Return", AlertAnswer::ok},
    };
    int number = 0;
    for (const Case& c : cases) {
        std::string caption = "Ignored keys " + std::to_string(++number);
        RunningBox box("Not yet", caption, c.flags);
        ASSERT_NE(wait_for_box(caption), 0u) << caption;
        xdotool(std::string("key --delay 30 ") + c.ignored);
        EXPECT_FALSE(box.answer(300).has_value()) << c.ignored << " closed the box";
        xdotool(std::string("key ") + c.then);
        EXPECT_EQ(box.answer(3000), c.answer) << c.ignored;
    }
}

TEST_F(AlertWindow, close_request_presses_ok_and_is_ignored_by_a_question)
{
    RunningBox ok_box("Software frame buffer", "Close OK", alert_ok);
    Window ok_window = wait_for_box("Close OK");
    ASSERT_NE(ok_window, 0u);
    send_close_request(x_.get(), ok_window);
    EXPECT_EQ(ok_box.answer(3000), AlertAnswer::ok);

    // A question has no button that stands for closing, so the request must leave it both
    // unanswered and on the screen. The count of windows checks the second part, which the missing
    // answer alone would not show.
    RunningBox question(error_text, "Close Yes/No", alert_yes_no | alert_system_modal);
    Window question_window = wait_for_box("Close Yes/No");
    ASSERT_NE(question_window, 0u);
    send_close_request(x_.get(), question_window);
    EXPECT_FALSE(question.answer(300).has_value()) << "the close request answered a question";
    EXPECT_EQ(windows_titled(x_.get(), "Close Yes/No").size(), 1u);
    xdotool("key n");
    EXPECT_EQ(question.answer(3000), AlertAnswer::no);
}

// Clicks use positions computed by layout_of, relative to the window, so this also checks that the
// buttons are where alert_layout puts them.
TEST_F(AlertWindow, click_on_a_button_presses_it)
{
    struct Case {
        uint32_t flags;
        size_t button;   // left to right
        AlertAnswer answer;
    };
    const Case cases[] = {
        {alert_yes_no, 0, AlertAnswer::yes},
        {alert_yes_no, 1, AlertAnswer::no},
        {alert_ok, 0, AlertAnswer::ok},
    };
    int number = 0;
    for (const Case& c : cases) {
        std::string caption = "Click " + std::to_string(++number);
        RunningBox box(error_text, caption, c.flags);
        Window window = wait_for_box(caption);
        ASSERT_NE(window, 0u) << caption;
        AlertLayout layout = layout_of(error_text, c.flags == alert_ok ? 1 : 2);
        // Fatal, because the button is used as an index into the list below.
        ASSERT_GT(layout.buttons.size(), c.button);

        // A click on the text presses nothing.
        xdotool("mousemove --sync --window " + std::to_string(window) + " " + std::to_string(layout.text_x + 2) + " " +
                std::to_string(layout.first_baseline) + " click 1");
        EXPECT_FALSE(box.answer(300).has_value()) << "a click beside the buttons answered";

        // The middle of the button, in whole pixels: x 40 and width 61 give 40 + 30 = 70.
        const AlertRect& target = layout.buttons[c.button];
        xdotool("mousemove --sync --window " + std::to_string(window) + " " +
                std::to_string(target.x + target.width / 2) + " " + std::to_string(target.y + target.height / 2) +
                " click 1");
        EXPECT_EQ(box.answer(3000), c.answer) << caption;
    }
}

TEST_F(AlertWindow, focus_frame_moves_with_tab)
{
    RunningBox box(error_text, "Focus frame", alert_yes_no);
    Window window = wait_for_box("Focus frame");
    ASSERT_NE(window, 0u);
    AlertLayout layout = layout_of(error_text, 2);
    Capture before = capture_window(x_.get(), window);

    xdotool("key Tab");
    Capture after;
    int64_t end = now_ms() + 2000;
    // The box repaints on its own thread and connection, so the picture is taken again until it
    // changes. If it never does, the loop ends after two seconds with equal pictures and the
    // counts below stay at 0, which fails the test.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        after = capture_window(x_.get(), window);
    } while (after.pixels == before.pixels && now_ms() < end);
    // A failed capture has width 0 and also ends the loop as a change; the pixel loops below would
    // then read outside it.
    ASSERT_EQ(after.width, before.width);

    // The changes lie around the two buttons only, and touch both.
    int near_yes = 0, near_no = 0, elsewhere = 0;
    for (int y = 0; y < before.height; ++y) {
        for (int x = 0; x < before.width; ++x) {
            if (before.at(x, y) == after.at(x, y))
                continue;
            // Widens the button by 6 pixels on each side: x 40 and width 60 accept columns 34 to
            // 105. A pixel near both buttons counts for the first.
            auto near = [&](const AlertRect& r) {
                return x >= r.x - 6 && x < r.x + r.width + 6 && y >= r.y - 6 && y < r.y + r.height + 6;
            };
            if (near(layout.buttons[0]))
                ++near_yes;
            else if (near(layout.buttons[1]))
                ++near_no;
            else
                ++elsewhere;
        }
    }
    EXPECT_GT(near_yes, 20);
    EXPECT_GT(near_no, 20);
    EXPECT_EQ(elsewhere, 0);
    // Return must now press No, which ties the frame seen in the picture to the button the
    // keyboard acts on.
    xdotool("key Return");
    EXPECT_EQ(box.answer(3000), AlertAnswer::no);
}

TEST_F(AlertWindow, several_boxes_on_different_threads_answer_each_on_their_own)
{
    RunningBox first("First box", "Box A", alert_yes_no);
    // Box B may start only once A is mapped; otherwise the order of mapping, and with it the
    // focus, would be left to chance.
    ASSERT_NE(wait_for_window(x_.get(), "Box A", 5000), 0u);
    RunningBox second("Second box", "Box B", alert_yes_no);
    Window b = wait_for_box("Box B");
    ASSERT_NE(b, 0u);
    Window a = wait_for_window(x_.get(), "Box A", 1000);
    ASSERT_NE(a, 0u);

    xdotool("key n");   // Box B has the focus, being mapped last
    EXPECT_EQ(second.answer(3000), AlertAnswer::no);
    // The answer to B must not reach A, whose own thread is still waiting.
    EXPECT_FALSE(first.answer(200).has_value());

    send_close_request(x_.get(), a);   // ignored by a question
    // The focus is set by hand, as B has closed and nothing here says where the focus went.
    focus_window(a);
    xdotool("key y");
    EXPECT_EQ(first.answer(3000), AlertAnswer::yes);
}

// ---------------------------------------------------------------- keyboard state

// Later window tests type into the program, so a failing case must not leave
// a lock toggled or a modifier held: the fixture puts both back.
class HostKeyboard : public AlertWindow {
protected:
    void SetUp() override
    {
        // A skip in the base returns only from the base's SetUp, so it has to be asked for here
        // before the keyboard is read. initial_ then stays empty, which tells TearDown that there
        // is nothing to put back.
        AlertWindow::SetUp();
        if (!IsSkipped())
            for (const Lock& lock : locks)
                initial_.push_back(host_key_state(lock.key) & 1);
    }
    void TearDown() override
    {
        // A lock is pressed only if its toggle differs from the one noted at the start, since a
        // needless press would itself change it. The connection is closed last because these
        // queries use it.
        for (size_t i = 0; i < initial_.size(); ++i)
            if ((host_key_state(locks[i].key) & 1) != initial_[i])
                xdotool(std::string("key ") + locks[i].keysym);
        if (!initial_.empty())
            xdotool("keyup Shift_L Shift_R Control_L Control_R Alt_L Alt_R");
        host_keyboard_close();
    }

    struct Lock {
        const char* keysym;
        HostKey key;
    };
    // initial_ is filled in this order, and TearDown pairs the two by index.
    static constexpr Lock locks[] = {{"Caps_Lock", HostKey::caps_lock}, {"Num_Lock", HostKey::num_lock}};
    std::vector<int> initial_;

    // Waits up to a second for (state of key & mask) to become want.
    bool state_becomes(HostKey key, int mask, int want)
    {
        // Polls because xdotool's key events and the query travel over different connections. In
        // the state, bit 0 is the toggle and 0x8000 means held, so mask 1 with want 1 waits for a
        // lock to be on. A want with bits outside mask can never be met.
        int64_t end = now_ms() + 1000;
        do {
            if ((host_key_state(key) & mask) == want)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (now_ms() < end);
        return false;
    }
};

TEST_F(HostKeyboard, lock_toggles_follow_the_indicators)
{
    for (const Lock& c : locks) {
        // The test works from either starting state: with before at 0 the toggle must go to 1 and
        // then, after the second press, return to 0.
        int before = host_key_state(c.key) & 1;
        xdotool(std::string("key ") + c.keysym);
        EXPECT_TRUE(state_becomes(c.key, 1, before ^ 1)) << c.keysym << " toggle not seen";
        EXPECT_EQ(host_key_toggle(c.key), before ^ 1) << c.keysym << " toggle alone not seen";
        // The release is waited for separately, as the toggle can change while the key is still
        // down.
        EXPECT_TRUE(state_becomes(c.key, 0x8000, 0)) << c.keysym << " still pressed";
        host_keyboard_close();   // the next query opens a new connection
        xdotool(std::string("key ") + c.keysym);
        EXPECT_TRUE(state_becomes(c.key, 1, before)) << c.keysym << " toggle back not seen";
    }
}

// The server's default key map does not light Scroll Lock from its key, so
// the test sets the indicator itself.
TEST_F(HostKeyboard, scroll_lock_toggle_follows_its_indicator)
{
    Atom name = XInternAtom(x_.get(), "Scroll Lock", False);
    ASSERT_TRUE(XkbSetNamedIndicator(x_.get(), name, True, True, False, nullptr));
    // XSync returns once the server has handled the request, so the query on the other connection
    // cannot overtake it.
    XSync(x_.get(), False);
    EXPECT_TRUE(state_becomes(HostKey::scroll_lock, 1, 1));
    // Expects Caps Lock to be off when the test starts.
    EXPECT_EQ(host_key_state(HostKey::caps_lock) & 1, 0) << "another indicator read";
    // Must be undone here, since TearDown puts back only the locks it lists. The checks above are
    // non-fatal, so this line is reached even when they fail.
    XkbSetNamedIndicator(x_.get(), name, True, False, False, nullptr);
    XSync(x_.get(), False);
    EXPECT_TRUE(state_becomes(HostKey::scroll_lock, 1, 0));
}

// Holds one key at a time and checks that it reads as pressed, that its partner does not, and that
// it reads as released afterwards.
TEST_F(HostKeyboard, held_modifiers_read_as_pressed)
{
    struct Case {
        const char* keysym;
        HostKey key;
        HostKey other;   // its partner on the other side stays up
    };
    const Case cases[] = {
        {"Shift_L", HostKey::left_shift, HostKey::right_shift},
        {"Shift_R", HostKey::right_shift, HostKey::left_shift},
        {"Control_L", HostKey::left_ctrl, HostKey::right_ctrl},
        {"Control_R", HostKey::right_ctrl, HostKey::left_ctrl},
        {"Alt_L", HostKey::left_alt, HostKey::right_alt},
        {"Alt_R", HostKey::right_alt, HostKey::left_alt},
        {"Scroll_Lock", HostKey::scroll_lock, HostKey::caps_lock},
    };
    for (const Case& c : cases) {
        // By key code: xdotool holds Shift_L as well for a keysym it finds on a shifted level.
        KeyCode code = XKeysymToKeycode(x_.get(), XStringToKeysym(c.keysym));
        // Xlib returns key code 0 for a keysym that no key carries.
        ASSERT_NE(code, 0) << c.keysym << " is not on the keyboard";
        // Compares the whole state, so a toggle left on fails here as well as a key left down.
        EXPECT_EQ(host_key_state(c.key), 0) << c.keysym;
        xdotool("keydown " + std::to_string(code));
        EXPECT_TRUE(state_becomes(c.key, 0x8000, 0x8000)) << c.keysym << " not seen held";
        EXPECT_EQ(host_key_state(c.other), 0) << c.keysym;
        xdotool("keyup " + std::to_string(code));
        EXPECT_TRUE(state_becomes(c.key, 0x8000, 0)) << c.keysym << " not seen released";
    }
}

// With DISPLAY naming a server that is not there, boxes and the keyboard
// state still open the server named as the window's: the box is on it and
// answers No, the held key is read from it.
TEST_F(HostKeyboard, boxes_and_key_states_use_the_windows_server_whatever_display_says)
{
    // Copied into a string because the setenv calls below may invalidate the pointer that getenv
    // returned.
    const std::string real = std::getenv("DISPLAY");
    window_display_set(real);
    setenv("DISPLAY", ":9999", 1);   // nothing listens there
    RunningBox box("Press a key", "Window's server", alert_yes_no);
    Window window = wait_for_box("Window's server");
    // Put back only after the box has been found. Earlier, its thread might open the display after
    // the change and pass without using the window's server. It also comes before the assertion,
    // so a failure there does not leave DISPLAY wrong for later tests.
    setenv("DISPLAY", real.c_str(), 1);   // for xdotool
    ASSERT_NE(window, 0u) << "no box on the window's server";
    xdotool("key n");
    EXPECT_EQ(box.answer(3000), AlertAnswer::no);

    KeyCode code = XKeysymToKeycode(x_.get(), XK_Shift_L);
    xdotool("keydown " + std::to_string(code));
    // A connection kept from before would answer without looking at the display name, and the
    // check would prove nothing.
    host_keyboard_close();   // the next query opens its connection anew
    setenv("DISPLAY", ":9999", 1);
    EXPECT_TRUE(state_becomes(HostKey::left_shift, 0x8000, 0x8000)) << "the held key not read";
    setenv("DISPLAY", real.c_str(), 1);
    xdotool("keyup " + std::to_string(code));
    window_display_set("");
}

}   // namespace
