// Fuzz target: arbitrary STL bytes through the converter in-process. The
// first byte gives a triangle count N from 1 to 64, written into the count
// field; the rest is the file from its first byte (short files read zeros
// past their end). The conversion must end without a crash or a sanitizer
// report and write 7 + 3N + 1 + N lines, each ended by CR LF.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "converter/converter.h"
#include "core/errors.h"
#include "fuzz/converter_start.h"
#include "strings/string_store.h"

namespace {

constexpr int32_t count_bound = 64;
constexpr size_t count_offset = 80;

bool started = false;
std::string stl_path;   // in a folder of the target's own
std::string nff_path;

void start()
{
    std::string folder = fuzz_support::converter_start("conversion");
    stl_path = folder + "/IN.STL";
    nff_path = folder + "/OUT.NFF";
    started = true;
}

// The number of CR LF lines, or -1 when a CR or LF stands alone or the text
// does not end with a line end.
long crlf_lines(const std::string& text)
{
    long lines = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 >= text.size() || text[i + 1] != '\n')
                return -1;
            ++lines;
            ++i;
        } else if (text[i] == '\n') {
            return -1;
        }
    }
    return text.empty() || text.back() == '\n' ? lines : -1;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!started)
        start();
    if (size < 1)
        return 0;
    int32_t count = 1 + data[0] % count_bound;
    std::string stl(reinterpret_cast<const char*>(data + 1), size - 1);
    if (stl.size() < count_offset + 4)
        stl.resize(count_offset + 4, '\0');
    std::memcpy(&stl[count_offset], &count, 4);
    fuzz_support::write_file(stl_path, stl);

    uint32_t mark = temp_mark();
    converter_convert(string_from_cstr(stl_path.c_str()), string_from_cstr(nff_path.c_str()));
    temp_release_to(mark, 0);

    long lines = crlf_lines(fuzz_support::read_file(nff_path));
    if (lines != 7 + 3L * count + 1 + count || pending_error.load() != ErrorCode::none) {
        std::fprintf(stderr, "conversion: %ld lines for a count of %d (error %u)\n", lines, count,
                     static_cast<unsigned>(pending_error.load()));
        std::abort();
    }
    return 0;
}
