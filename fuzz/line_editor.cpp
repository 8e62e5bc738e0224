// Fuzz target: arbitrary key sequences into the line editor, on the fuzzer's
// own thread. Every sleep of the runtime is replaced: each poll of the
// editor checks the page and feeds it the next key from the input (two bytes
// a key: a character, or an extended key when the first byte is odd), then
// Enter. A model of the accepted line says what the page must show after the
// prompt at every poll and what Enter must store; the line never exceeds 255
// characters.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "console/input.h"
#include "console/keyboard.h"
#include "console/print.h"
#include "console/surface.h"
#include "core/emulated_memory.h"
#include "core/errors.h"
#include "core/flags.h"
#include "platform/system.h"
#include "strings/string_store.h"

namespace {

constexpr int editor_poll_ms = 10;
constexpr size_t line_limit = 255;
constexpr uint8_t enter = 13;
constexpr size_t longest_input = 640;   // keys taken from one input: well past the line limit
const std::string prompt = "? ";

[[noreturn]] void fail(const char* what, const std::string& line)
{
    std::fprintf(stderr, "line_editor: %s (model line of %zu characters: \"%s\")\n", what, line.size(), line.c_str());
    std::abort();
}

// With one target: a line is refused when it holds a comma outside quotes,
// or anything after the closing quote of a quoted field.
bool line_valid(const std::string& line)
{
    if (line.empty() || line[0] != '"')
        return line.find(',') == std::string::npos;
    size_t closing = line.find('"', 1);
    return closing == std::string::npos || closing + 1 == line.size();
}

// The field a valid line stores: a quoted field without its quotes.
std::string field_of(const std::string& line)
{
    if (line.empty() || line[0] != '"')
        return line;
    size_t closing = line.find('"', 1);
    return line.substr(1, closing == std::string::npos ? std::string::npos : closing - 1);
}

struct Model {
    std::string accepted;
    bool entered = false;

    void type(uint8_t c)
    {
        if (accepted.size() < line_limit && line_valid(accepted + static_cast<char>(c)))
            accepted.push_back(static_cast<char>(c));
    }

    // One key as the editor reads it from the ring.
    void key(uint8_t c)
    {
        if (c == enter) {
            entered = true;
        } else if (c == 8) {
            if (!accepted.empty())
                accepted.pop_back();
        } else if (c == 9) {
            int blanks = 8 - static_cast<int>(accepted.size() & 7);
            for (int i = 0; i < blanks; ++i)
                type(' ');
        } else if (c != 7 && c != 10 && c != 11 && c != 12 && (c < 28 || c > 31)) {
            type(c);
        }
    }
};

struct Run {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t next = 0;
    Model model;
    std::deque<int> queued;   // what the ring holds for the editor: a character, or -1 for a longer key
    bool reading = false;     // the editor reads the ring after this poll
};

Run run;

uint8_t ring_byte(size_t address)
{
    return emulated_byte(address).load();
}

// The entries between two tail offsets, as the editor will take them.
void note_queued(uint8_t from, uint8_t to)
{
    while (from != to) {
        uint8_t character = emulated_memory[key_ring_base + from];
        uint8_t scan = emulated_memory[key_ring_base + from + 1];
        run.queued.push_back(character != 0 || scan == 0 ? character : -1);
        from = static_cast<uint8_t>(from + 2 == key_ring_end_offset ? key_ring_first_offset : from + 2);
    }
}

void check_page()
{
    Surface* page = write_surface();
    std::string expected = prompt + run.model.accepted;
    for (int32_t i = 0; i < page->width * page->height; ++i) {
        char shown = static_cast<char>(page->buffer[static_cast<size_t>(i) * 2]);
        char wanted = static_cast<size_t>(i) < expected.size() ? expected[static_cast<size_t>(i)] : ' ';
        if (shown != wanted)
            fail("the page differs from the prompt and the accepted line", run.model.accepted);
    }
}

uint32_t next_code()
{
    if (run.next + 2 > run.size || run.next >= 2 * longest_input)
        return enter;
    uint8_t kind = run.data[run.next];
    uint8_t value = run.data[run.next + 1];
    run.next += 2;
    if ((kind & 1) == 0)
        return value;
    return static_cast<uint32_t>(value == 0 ? 1 : value) << 8;   // an extended key: the scan code in the high byte
}

// The editor's poll: the key it read after the last poll has been handled.
void on_sleep(int ms)
{
    if (ms != editor_poll_ms)
        return;   // the bell's pause
    if (run.reading && !run.queued.empty()) {
        if (run.model.entered)
            fail("the editor went on after Enter", run.model.accepted);
        int taken = run.queued.front();
        run.queued.pop_front();
        if (taken >= 0)
            run.model.key(static_cast<uint8_t>(taken));
    }
    check_page();
    if (run.queued.empty()) {
        uint8_t tail = ring_byte(key_ring_tail_address);
        uint32_t code = next_code();
        key_press(code);
        key_release(code);
        note_queued(tail, ring_byte(key_ring_tail_address));
        if (run.queued.empty() && code == enter)
            fail("Enter queued nothing", run.model.accepted);
    }
    run.reading = !run.queued.empty();
}

bool started = false;

void start()
{
    string_store_init();
    string_store_startup();
    surface_table_init();
    palettes_load();
    screen_mode_set(0);
    keyboard_host_reader_set(nullptr);
    sleep_ms_replace(on_sleep);
    started = true;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!started)
        start();
    keyboard_reset();
    errors_reset();
    clear_screen();
    run = Run{};
    run.data = data;
    run.size = size;

    uint32_t mark = temp_mark();
    StringDesc* target = string_new(0, false);
    input_target_table[0] = target;
    input_type_table[0] = input_type_string;
    print_string(string_from_cstr(prompt.c_str()), 0);
    input_fields(1, 1);

    // Enter was the last key the editor handled.
    if (run.reading && !run.queued.empty() && run.queued.front() == enter)
        run.model.key(enter);
    if (!run.model.entered)
        fail("the editor returned without Enter", run.model.accepted);
    check_page();
    std::string stored(reinterpret_cast<const char*>(target->chars), static_cast<size_t>(target->len));
    if (stored != field_of(run.model.accepted))
        fail("Enter did not store the accepted line", run.model.accepted);
    if (run.model.accepted.size() > line_limit)
        fail("the line is longer than 255 characters", run.model.accepted);
    string_free(target);
    temp_release_to(mark, 0);
    return 0;
}
