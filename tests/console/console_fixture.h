// What the console tests share: a fixture that puts the runtime back to its
// start-up state, page readers, a printer of plain texts, a look into the
// key ring, and a runner for the program-thread operations that wait for keys.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/keyboard.h"
#include "console/print.h"
#include "console/surface.h"
#include "core/emulated_memory.h"
#include "core/errors.h"
#include "core/flags.h"
#include "platform/system.h"
#include "strings/string_store.h"

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        string_store_init();
        string_store_startup();   // also clears the emulated memory block
        surface_table_init();
        palettes_load();
        composition_pause_enabled = 0;
        screen_mode_set(0);
        keyboard_host_reader_set(nullptr);
        keyboard_reset();
        run_flags_reset();
        errors_reset();
    }
    void TearDown() override { keyboard_host_reader_set(nullptr); }
};

// The 80 characters of a row of the write surface.
inline std::string row_text(int row)
{
    Surface* s = write_surface();
    std::string text;
    for (int col = 1; col <= s->width; ++col)
        text.push_back(static_cast<char>(s->buffer[((row - 1) * s->width + col - 1) * 2]));
    return text;
}

inline uint8_t cell_char(int row, int col)
{
    Surface* s = write_surface();
    return s->buffer[((row - 1) * s->width + col - 1) * 2];
}

inline uint8_t cell_attribute(int row, int col)
{
    Surface* s = write_surface();
    return s->buffer[((row - 1) * s->width + col - 1) * 2 + 1];
}

// A row as typed text followed by blanks up to the width.
inline std::string padded(const std::string& text)
{
    return text + std::string(80 - text.size(), ' ');
}

inline std::pair<int, int> cursor()
{
    return {write_surface()->cursor_row, write_surface()->cursor_col};
}

// Prints bytes through a descriptor that views them.
inline void print_text(const std::string& text, int32_t line_end = 0)
{
    StringDesc view{};
    view.chars = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
    view.len = static_cast<int32_t>(text.size());
    view.is_readonly = 1;
    print_string(&view, line_end);
}

// Every row filled with its own letter (row 1 'A', row 2 'B', ...).
inline void fill_rows_with_letters()
{
    Surface* s = write_surface();
    for (int row = 1; row <= s->height; ++row)
        for (int col = 1; col <= s->width; ++col)
            s->buffer[((row - 1) * s->width + col - 1) * 2] = static_cast<uint8_t>('A' + row - 1);
}

using RingEntry = std::pair<int, int>;   // character byte, scan byte

// The entries waiting in the key ring, oldest first, without taking them.
inline std::vector<RingEntry> ring_entries()
{
    std::vector<RingEntry> entries;
    uint8_t at = emulated_byte(key_ring_head_address).load();
    uint8_t tail = emulated_byte(key_ring_tail_address).load();
    while (at != tail) {
        entries.emplace_back(emulated_memory[key_ring_base + at], emulated_memory[key_ring_base + at + 1]);
        at = static_cast<uint8_t>(at + 2 == key_ring_end_offset ? key_ring_first_offset : at + 2);
    }
    return entries;
}

inline size_t ring_count()
{
    return ring_entries().size();
}

inline uint8_t flag_byte(size_t address)
{
    return emulated_byte(address).load();
}

// Presses and releases each code, waiting for room in the ring as a typist
// waits for the program; gives up after a few seconds.
inline void type_keys(const std::vector<uint32_t>& codes)
{
    for (uint32_t code : codes) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ring_count() >= 14 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        key_press(code);
        key_release(code);
    }
}

inline std::vector<uint32_t> codes_of(const std::string& text)
{
    std::vector<uint32_t> codes;
    for (unsigned char c : text)
        codes.push_back(c);
    return codes;
}

// Runs an operation of the program thread on a thread of its own, as the
// program does, so that keys can be fed to it from the test's thread.
class ProgramThread {
public:
    template <typename Fn>
    explicit ProgramThread(Fn fn)
        : thread_([this, fn] {
              fn();
              finished_ = true;
          })
    {
    }
    // An operation still waiting for keys when its test ends is stopped.
    ~ProgramThread()
    {
        if (!thread_.joinable())
            return;
        if (!finished_) {
            stop_requested = 1;
            finish(std::chrono::seconds(1));
        }
        if (thread_.joinable())
            thread_.detach();
    }
    // Waits until the operation returned; false when it still runs after the timeout.
    bool finish(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        auto give_up = std::chrono::steady_clock::now() + timeout;
        while (!finished_ && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (finished_)
            thread_.join();
        return finished_;
    }
    // Leaves an operation that never returns (it parks in the fatal stop).
    void abandon() { thread_.detach(); }
    bool finished() const { return finished_; }

private:
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// Waits until the condition holds or a few seconds passed.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    auto give_up = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
