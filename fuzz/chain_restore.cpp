// Fuzz target: arbitrary bytes as a chain file, restored in-process from a
// tagged command line; then the restored screen is printed on (with wraps and
// scrolls), copied as the line editor copies it, and composed into frames, so
// that no stored cursor, region, font or size can reach outside a buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/print.h"
#include "console/surface.h"
#include "converter/converter.h"
#include "core/errors.h"
#include "core/flags.h"
#include "display/composition.h"
#include "display/display.h"
#include "files/file_numbers.h"
#include "platform/alert_box.h"
#include "strings/string_store.h"

namespace {

const std::string tagged_line = "model (unique-tag:=/@*$+-)chain001.tmp";
std::string work_folder;
std::string fuzzer_folder;   // libFuzzer reads and writes its corpus relative to it

AlertAnswer no_box(const char*, const char*, uint32_t)
{
    return AlertAnswer::ok;
}

bool start_once()
{
    char pattern[] = "/tmp/fuzz_chain_restore.XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        std::abort();
    work_folder = pattern;
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr)
        std::abort();
    fuzzer_folder = here;
    string_store_init();
    string_store_startup();
    palettes_load();
    glyph_tables_load();
    alert_box_set_answerer(no_box);
    composition_pause_enabled = 0;
    auto_display = 1;
    return true;
}

StringDesc* view_of(const char* text)
{
    static StringDesc view{};
    view.chars = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
    view.len = static_cast<int32_t>(std::strlen(text));
    view.is_readonly = 1;
    return &view;
}

// What the program does with a restored screen: prints on it past its edges
// and through its region, redraws from a copy, and shows it.
void use_the_screen()
{
    for (int line = 0; line < 30; ++line)
        print_string(view_of("a long line that wraps\tat the right edge of any page, then ends"), 1);
    print_string(view_of("\x1c\x1d\x1e\x1f\x0b tail"), 0);
    int32_t page = write_surface_get();
    int32_t copy = image_copy(page);
    if (copy < -1) {
        write_surface_set(copy);
        print_string(view_of("on the copy\n"), 0);
        write_surface_set(page);
        surface_copy(copy, page);
        image_free(copy);
    }
    bool shown = display_surface_snapshot(composition.snapshot);
    compose_from_snapshot(shown ? &composition.snapshot : nullptr);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = start_once();
    (void)started;
    if (chdir(work_folder.c_str()) != 0)
        std::abort();
    FILE* file = std::fopen("chain001.tmp", "wb");
    if (file == nullptr)
        std::abort();
    if (size > 0)
        std::fwrite(data, 1, size, file);
    std::fclose(file);

    errors_reset();
    file_numbers_reset();
    surface_table_init();   // frees every page and image of the previous input
    screen_mode_set(0);
    requested_columns = requested_rows = requested_font = -1;
    display_reset();
    uint32_t mark = temp_mark();
    command_line = string_new(static_cast<int32_t>(tagged_line.size()), false);
    std::memcpy(command_line->chars, tagged_line.data(), tagged_line.size());

    chain_restore();
    errors_reset();   // the box after line 3 answered with Yes: the program goes on
    use_the_screen();

    errors_reset();
    file_close(0, false);
    temp_release_to(mark, 0);
    string_free(command_line);
    command_line = nullptr;
    unlink((work_folder + "/chain001.tmp").c_str());
    if (chdir(fuzzer_folder.c_str()) != 0)
        std::abort();
    return 0;
}
