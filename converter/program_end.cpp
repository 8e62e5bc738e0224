// The program end: closes every file, shows "Press any key to continue" on
// the bottom row of the visible page, forgets keys typed before the prompt,
// waits for a fresh key and hands over to the exit sequence.
#include "converter/program_end.h"

#include "console/print.h"
#include "console/surface.h"
#include "core/errors.h"
#include "core/flags.h"
#include "core/machine.h"
#include "files/file_numbers.h"
#include "strings/string_ops.h"
#include "strings/string_store.h"

namespace {

constexpr int key_wait_ms = 100;

// Reads one key and releases the read's temporaries; true when one was waiting.
bool key_taken(uint32_t mark)
{
    StringDesc* key = key_read_string();
    bool taken = key != nullptr && string_not_equal(key, string_empty_permanent()) != 0;
    temp_release_to(mark, 0);
    return taken;
}

}   // namespace

void program_end()
{
    file_close(0, false);
    write_surface_set(display_surface_get());
    int32_t rows = surface_text_rows(*write_surface());
    view_print(rows, rows);
    uint32_t mark = temp_mark();
    print_string(string_empty_permanent(), 1);
    print_string(string_from_cstr("Press any key to continue"), 0);
    temp_release_to(mark, 0);
    while (key_taken(mark))   // keys typed before the prompt do not count
        machine_sleep(0);
    auto_display = 1;
    for (;;) {
        machine_sleep(key_wait_ms);
        if (stop_requested.load() != 0)
            fatal_stop();
        if (key_taken(mark))
            break;
    }
    program_ended = 1;
    fatal_stop();
}
