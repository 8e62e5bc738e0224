// Differential target: arbitrary bytes as an STL file, converted by the
// batch converter and by the windowed converter's statements restated over
// the runtime's own string store and value texts; any difference fails. An
// input taken for ASCII must give the same bytes as its binary twin.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch/conversion.h"
#include "batch/nff_format.h"
#include "batch/stl_input.h"
#include "converter/nff_text.h"
#include "frame/errors.h"
#include "strings/num_text.h"
#include "strings/string_ops.h"
#include "strings/string_store.h"

namespace {

constexpr char stl_name[] = "FUZZ.STL";
constexpr int32_t largest_count = 100;   // larger count fields are folded into this range

std::string text_of(StringDesc* d)
{
    return std::string(reinterpret_cast<const char*>(d->chars), static_cast<size_t>(d->len));
}

// The runtime's conversion of a binary STL file, statement by statement: the
// count read at position 81 with zeros past the end, the five fixed lines,
// the object name cut from the trimmed name, the vertex count, the single
// counter running to the count (none past 16,777,216: Overflow), three vertex
// lines a record, the count again and the polygon lines from a double index.
std::string runtime_conversion(const std::string& bytes)
{
    uint32_t mark = temp_mark();
    auto read_at = [&bytes](uint64_t position, void* out) {
        uint8_t value[4] = {};
        for (uint64_t i = 0; i < 4; ++i)
            value[i] = position - 1 + i < bytes.size() ? static_cast<uint8_t>(bytes[position - 1 + i]) : 0;
        std::memcpy(out, value, 4);
    };
    std::string out;
    auto line = [&out](StringDesc* d) { out += text_of(d) + "\r\n"; };
    int32_t count = 0;
    read_at(81, &count);
    for (const char* fixed :
         {nff_title_line(), "version 2.0", "viewpos 0.000 0.000 0.000", "viewdir 0.000 0.000 1.000", " "})
        line(string_from_cstr(fixed));
    StringDesc* name = string_ltrim(string_rtrim(string_rtrim(string_ltrim(string_from_cstr(stl_name)))));
    line(string_mid(name, 1, name->len - 4, true));
    line(string_ltrim(num_text_i64(vertex_count(count))));
    double position = 85;
    if (count <= 16777216) {
        for (double running = 1; static_cast<float>(running) <= static_cast<float>(count);
             running = static_cast<double>(static_cast<float>(running)) + 1) {
            float facet[13] = {};
            for (int k = 1; k <= 12; ++k, position += 4)
                read_at(static_cast<uint64_t>(position), &facet[k]);
            position += 2;
            for (int corner = 4; corner <= 10; corner += 3) {
                line(string_concat(
                    string_concat(string_concat(string_concat(single_text(facet[corner]), string_from_cstr(" ")),
                                                single_text(facet[corner + 1])),
                                  string_from_cstr(" ")),
                    single_text(facet[corner + 2])));
            }
            temp_release_to(mark, 0);
        }
    }
    line(string_ltrim(num_text_i32(count)));
    double index = 1;
    if (count <= 16777216) {
        for (double running = 1; static_cast<float>(running) <= static_cast<float>(count);
             running = static_cast<double>(static_cast<float>(running)) + 1, index += 3) {
            out += "3 " + text_of(double_text(index)) + " " + text_of(double_text(index + 1)) + " " +
                   text_of(double_text(index + 2)) + "\r\n";
            temp_release_to(mark, 0);
        }
    }
    temp_release_to(mark, 0);
    return out;
}

std::string batch_conversion(const std::string& bytes, bool* ok, std::string* error)
{
    MemorySource source(bytes);
    StringSink sink;
    ConversionSettings settings;
    *ok = batch_convert(source, stl_name, sink, settings, error);
    return sink.text;
}

// The binary file with the facets of an ASCII one.
std::string binary_twin(const std::string& bytes)
{
    MemorySource source(bytes);
    AsciiStlParser parser(source);
    std::vector<char> records;
    std::string error;
    while (parser.next(records, 1024, &error) != 0) {
    }
    int32_t count = static_cast<int32_t>(records.size() / stl_record_size);
    std::string twin(80, '\0');
    twin.append(reinterpret_cast<const char*>(&count), 4);
    twin.append(records.data(), records.size());
    return twin;
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    errors_reset();
    string_store_init();
    string_store_startup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() > 80) {   // keep the loops short: fold large counts
        int32_t count = 0;
        std::memcpy(&count, bytes.data() + 80, std::min<size_t>(bytes.size() - 80, 4));
        if (count > largest_count && bytes.size() >= 84) {
            count %= largest_count + 1;
            std::memcpy(bytes.data() + 80, &count, 4);
        } else if (count > largest_count) {
            bytes.resize(80);
        }
    }
    bool ok = false;
    std::string error;
    std::string batch = batch_conversion(bytes, &ok, &error);
    MemorySource source(bytes);
    bool read = false;
    if (stl_kind(source, &error, &read) == StlKind::ascii) {
        if (!ok)
            return 0;   // malformed text: an error, nothing to compare
        std::string twin = binary_twin(bytes);
        if (batch != runtime_conversion(twin))
            std::abort();   // an ASCII file and its binary twin differ
        return 0;
    }
    if (!ok || batch != runtime_conversion(bytes))
        std::abort();   // the batch converter and the runtime differ
    return 0;
}
