// Differential target: arbitrary bytes as an STL file in a scratch folder,
// converted by the batch converter as --as-window converts and by the
// windowed program's own conversion in-process; the two NFF files must be
// equal byte for byte. An input taken for ASCII must give the bytes the
// window writes for its binary twin (the same facets as binary records,
// under the same name). The same bytes also go through the default mode's
// strict checks, which must convert them or say why not.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch/cli/file_conversion.h"
#include "batch/input/ascii_parser.h"
#include "batch/input/byte_source.h"
#include "batch/input/stl_input.h"
#include "batch/output/byte_sink.h"
#include "batch/writing/nff_format.h"
#include "converter/converter.h"
#include "core/errors.h"
#include "fuzz/converter_start.h"
#include "strings/string_store.h"

namespace {

using fuzz_support::read_file;
using fuzz_support::write_file;

constexpr int32_t largest_count = 100;   // larger binary count fields are folded into this range
constexpr size_t count_offset = 80;

std::string stl_path;   // in a folder of the target's own; the fuzzer's own paths are relative
std::string window_path;
std::string batch_path;

// The windowed program's conversion of the STL file into its NFF file.
std::string window_conversion()
{
    uint32_t mark = temp_mark();
    converter_convert(string_from_cstr(stl_path.c_str()), string_from_cstr(window_path.c_str()));
    temp_release_to(mark, 0);
    if (pending_error.load() != ErrorCode::none) {
        std::fprintf(stderr, "batch_differential: the window's conversion raised error %u\n",
                     static_cast<unsigned>(pending_error.load()));
        std::abort();
    }
    return read_file(window_path);
}

// The batch converter's conversion of the STL file into its own NFF file;
// false when it refused the input (a malformed ASCII file).
bool batch_conversion(std::string* nff)
{
    int input = open(stl_path.c_str(), O_RDONLY | O_CLOEXEC);
    int output = open(batch_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (input < 0 || output < 0)
        std::abort();
    FileSource source(input, static_cast<uint64_t>(lseek(input, 0, SEEK_END)));
    FileSink sink(output);
    ConversionSettings settings = window_settings();
    std::string error;
    bool ok = batch_convert(source, stl_path, sink, settings, &error) && sink.flush(&error);
    close(input);
    close(output);
    *nff = read_file(batch_path);
    return ok;
}

// The default mode's conversion of bytes in-process: converted, or refused
// with a reason.
void strict_conversion(const std::string& bytes)
{
    MemorySource source(bytes);
    StringSink sink;
    std::string error;
    if (!batch_convert(source, "IN.STL", sink, ConversionSettings{}, &error) && error.empty()) {
        std::fprintf(stderr, "batch_differential: the default mode refused a file without a reason\n");
        std::abort();
    }
}

StlKind kind_of(const std::string& bytes)
{
    MemorySource source(bytes);
    std::string error;
    bool read = false;
    return stl_kind(source, &error, &read);
}

// A binary file's count field folded into 0 to largest_count, so that a run
// stays short; a count field cut by the end of the file is dropped with it.
void fold_count(std::string& bytes)
{
    if (bytes.size() <= count_offset)
        return;
    int32_t count = 0;
    std::memcpy(&count, bytes.data() + count_offset, std::min<size_t>(bytes.size() - count_offset, 4));
    if (count <= largest_count)
        return;
    if (bytes.size() >= count_offset + 4) {
        count %= largest_count + 1;
        std::memcpy(bytes.data() + count_offset, &count, 4);
    } else {
        bytes.resize(count_offset);
    }
}

// The binary file with the facets of an ASCII one.
std::string binary_twin(const std::string& bytes)
{
    struct Records : AsciiRecordSink {
        bool take(const char* records, size_t facets, std::string*) override
        {
            bytes.append(records, facets * stl_record_size);
            return true;
        }
        std::string bytes;
    };
    MemorySource source(bytes);
    Records records;
    std::string error;
    AsciiParsed parsed;
    SourceText text(source);
    ascii_parse(text, 1, records, &parsed, nullptr, &error);
    int32_t count = static_cast<int32_t>(parsed.facets);
    std::string twin(count_offset, '\0');
    twin.append(reinterpret_cast<const char*>(&count), 4);
    twin.append(records.bytes);
    return twin;
}

}   // namespace

// The runtime's start-up as far as the conversion needs it, and the folder.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string folder = fuzz_support::converter_start("batch_differential");
    stl_path = folder + "/IN.STL";
    window_path = folder + "/WINDOW.NFF";
    batch_path = folder + "/BATCH.NFF";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    strict_conversion(bytes);   // before the count is folded: a strict run ends at a count the size does not fit
    // ASCII text is left whole (its count field is text and means nothing).
    if (kind_of(bytes) == StlKind::binary)
        fold_count(bytes);
    bool ascii = kind_of(bytes) == StlKind::ascii;
    write_file(stl_path, bytes);
    std::string batch;
    if (!batch_conversion(&batch)) {
        if (ascii)
            return 0;   // malformed text: an error, nothing to compare
        std::fprintf(stderr, "batch_differential: the batch converter refused a binary file\n");
        std::abort();
    }
    if (ascii)
        write_file(stl_path, binary_twin(bytes));
    if (batch != window_conversion()) {
        std::fprintf(stderr, "batch_differential: the batch converter and the window differ%s\n",
                     ascii ? " (an ASCII file against its binary twin)" : "");
        std::abort();
    }
    return 0;
}
