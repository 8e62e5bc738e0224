// Whole-program runner for tests: performs the program's start-up without
// the window, types scripted keys through the keyboard entry (paced so the
// key ring never drops one), answers message boxes from its script while
// printing what they showed, and prints the text page when the program ends.
//
//   stl2nff_runner [--cwd DIR] [--arg TEXT]... [--answer yes|no]... ACTION...
//   ACTION: --line TEXT    type TEXT, then Enter
//           --type TEXT    type TEXT without Enter
//           --key CODE     press and release one key code
//           --end-key      wait for the closing prompt, then press a key
//           --close        ask to close, as the window's close button does
//           --wait MS      pause the script
//
// Output on standard output, one record a line:
//   box <caption>|<text, line feeds shown as \n>
//   row NN <the row's characters, trailing blanks removed>   (25 rows)
//   cursor <row> <column>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/startup.h"
#include "console/keyboard.h"
#include "console/surface.h"
#include "core/emulated_memory.h"
#include "core/flags.h"
#include "platform/alert_box.h"
#include "platform/system.h"

namespace {

struct Action {
    enum class Kind { line, type, key, end_key, close, wait } kind;
    std::string text;
    long value = 0;
};

std::vector<Action> script;
std::string work_folder;
std::vector<char*> program_arguments;   // the program's own command line, after its name
std::mutex answers_mutex;
std::deque<AlertAnswer> answers;

void print_escaped(const char* text)
{
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n')
            std::fputs("\\n", stdout);
        else
            std::fputc(*p, stdout);
    }
}

AlertAnswer scripted_answer(const char* text, const char* caption, uint32_t flags)
{
    std::lock_guard<std::mutex> lock(answers_mutex);
    std::fputs("box ", stdout);
    print_escaped(caption);
    std::fputc('|', stdout);
    print_escaped(text);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    bool yes_no = (flags & 0xF) == alert_yes_no;
    if (!yes_no)
        return AlertAnswer::ok;
    if (answers.empty())
        return AlertAnswer::yes;
    AlertAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

std::string page_row(const DisplaySnapshot& page, int row)
{
    std::string text;
    for (int column = 0; column < page.width; ++column)
        text += static_cast<char>(page.cells[(static_cast<size_t>(row) * page.width + column) * 2]);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

void print_page()
{
    DisplaySnapshot page;
    if (!display_surface_snapshot(page))
        return;
    for (int row = 0; row < page.height; ++row)
        std::printf("row %02d %s\n", row + 1, page_row(page, row).c_str());
    std::printf("cursor %d %d\n", page.cursor_row, page.cursor_col);
    std::fflush(stdout);
}

bool ring_full()
{
    uint8_t head = emulated_byte(key_ring_head_address).load(std::memory_order_acquire);
    uint8_t tail = emulated_byte(key_ring_tail_address).load(std::memory_order_acquire);
    uint8_t next = static_cast<uint8_t>(tail + 2 == key_ring_end_offset ? key_ring_first_offset : tail + 2);
    return next == head;
}

void press(uint32_t code)
{
    while (ring_full())
        sleep_ms(2);
    key_press(code);
    key_release(code);
    sleep_ms(1);
}

bool closing_prompt_shown()
{
    DisplaySnapshot page;
    return display_surface_snapshot(page) && page.height > 0 &&
           page_row(page, page.height - 1) == "Press any key to continue";
}

void run_script()
{
    for (const Action& action : script) {
        switch (action.kind) {
        case Action::Kind::line:
        case Action::Kind::type:
            for (unsigned char c : action.text)
                press(c);
            if (action.kind == Action::Kind::line)
                press(13);
            break;
        case Action::Kind::key:
            press(static_cast<uint32_t>(action.value));
            break;
        case Action::Kind::end_key:
            // The prompt first empties the ring, so a key pressed too early is
            // forgotten: press again until the program has ended.
            while (!closing_prompt_shown())
                sleep_ms(5);
            while (program_ended.load() == 0) {
                sleep_ms(200);
                press(' ');
            }
            break;
        case Action::Kind::close:
            exit_request.fetch_or(1);
            break;
        case Action::Kind::wait:
            sleep_ms(static_cast<int>(action.value));
            break;
        }
    }
}

bool parse_arguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        bool has_value = i + 1 < argc;
        if (option == "--cwd" && has_value) {
            work_folder = argv[++i];
        } else if (option == "--arg" && has_value) {
            program_arguments.push_back(argv[++i]);
        } else if (option == "--answer" && has_value) {
            answers.push_back(std::strcmp(argv[++i], "no") == 0 ? AlertAnswer::no : AlertAnswer::yes);
        } else if (option == "--line" && has_value) {
            script.push_back({Action::Kind::line, argv[++i]});
        } else if (option == "--type" && has_value) {
            script.push_back({Action::Kind::type, argv[++i]});
        } else if (option == "--key" && has_value) {
            script.push_back({Action::Kind::key, {}, std::strtol(argv[++i], nullptr, 0)});
        } else if (option == "--wait" && has_value) {
            script.push_back({Action::Kind::wait, {}, std::strtol(argv[++i], nullptr, 0)});
        } else if (option == "--end-key") {
            script.push_back({Action::Kind::end_key, {}});
        } else if (option == "--close") {
            script.push_back({Action::Kind::close, {}});
        } else {
            std::fprintf(stderr, "stl2nff_runner: unknown or incomplete option %s\n", option.c_str());
            return false;
        }
    }
    return true;
}

}   // namespace

int main(int argc, char** argv)
{
    if (!parse_arguments(argc, argv))
        return 2;
    unsetenv("DISPLAY");   // no window, no boxes and no host key state: the script is the whole input
    alert_box_set_answerer(scripted_answer);
    exit_sequence_set_observer(print_page);
    program_arguments.insert(program_arguments.begin(), argv[0]);
    startup_prepare(static_cast<int>(program_arguments.size()), program_arguments.data());
    if (!work_folder.empty() && !change_directory(work_folder.c_str())) {
        std::fprintf(stderr, "stl2nff_runner: cannot enter %s\n", work_folder.c_str());
        return 2;
    }
    startup_threads();
    run_script();
    // The exit sequence ends the process; a program that never ends is a fault.
    for (int waited = 0; waited < 60000; waited += 50)
        sleep_ms(50);
    std::printf("timeout\n");
    print_page();
    return 124;
}
