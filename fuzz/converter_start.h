// Shared by the fuzz targets that run the windowed program's conversion
// in-process: the runtime's start-up as far as the conversion needs it, a
// scratch folder of the target's own, and whole-file reads and writes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "console/surface.h"
#include "core/errors.h"
#include "files/text_output.h"
#include "platform/alert_box.h"
#include "strings/string_store.h"

namespace fuzz_support {

// Error boxes are answered Yes, as a user going on would.
inline AlertAnswer answer_yes(const char*, const char*, uint32_t)
{
    return AlertAnswer::yes;
}

// Starts the runtime without a window, as far as the conversion needs it,
// with error boxes answered Yes.
inline void conversion_runtime_start()
{
    alert_box_set_answerer(answer_yes);
    errors_reset();
    surface_table_init();
    text_output_init();
    string_store_init();
    string_store_startup();
    palettes_load();
    screen_mode_set(0);
}

// Starts the runtime without a window and makes a scratch folder named after
// the target; returns the folder. The fuzzer's own paths are relative, so the
// working directory stays as it is.
inline std::string converter_start(const char* target)
{
    std::string pattern = std::string("/tmp/fuzz_") + target + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    conversion_runtime_start();
    return pattern;
}

inline std::string read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& name, const std::string& bytes)
{
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

}   // namespace fuzz_support
