// The input side of a conversion: what a file or a stream holds, checked
// strictly or read as the window reads it, handed to the conversion of its
// records.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "batch/conversion.h"
#include "batch/nff_format.h"
#include "batch/stl_input.h"

namespace {

void add_warnings(const std::vector<std::string>& warnings, const ConversionSettings& settings)
{
    if (settings.report != nullptr)
        settings.report->warnings.insert(settings.report->warnings.end(), warnings.begin(), warnings.end());
    if (settings.warn) {
        for (const std::string& warning : warnings)
            settings.warn(warning);
    }
}

// Reads up to count bytes of a stream; false with the reason on a failed read.
bool read_stream(int descriptor, char* out, size_t count, size_t* got, std::string* error)
{
    *got = 0;
    while (*got < count) {
        ssize_t done = ::read(descriptor, out + *got, count - *got);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0) {
            *error = error_text(errno);
            return false;
        }
        if (done == 0)
            break;
        *got += static_cast<size_t>(done);
    }
    return true;
}

}   // namespace

bool batch_convert(ByteSource& source, std::string_view stl_name, ByteSink& sink, const ConversionSettings& settings,
                   std::string* error)
{
    StlFacts facts;
    if (!stl_examine(source, settings.as_window, &facts, error))
        return false;
    add_warnings(facts.warnings, settings);
    std::optional<AsciiStlParser> parser;
    if (facts.kind == StlKind::ascii)
        parser.emplace(source);
    return batch_convert_records(facts.count, parser ? &*parser : nullptr, source, stl_name, sink, settings, error);
}

bool batch_convert_stream(int descriptor, std::string_view stl_name, ByteSink& sink, const ConversionSettings& settings,
                          std::string* error)
{
    std::string bytes(stl_head_size, '\0');
    size_t got = 0;
    if (!read_stream(descriptor, bytes.data(), bytes.size(), &got, error))
        return false;
    bytes.resize(got);
    bool text = settings.as_window ? stl_starts_as_text(bytes.data(), got) && bytes.rfind("\xEF\xBB\xBF", 0) != 0
                                   : stl_starts_as_text(bytes.data(), got);
    if (got < stl_head_size || text) {
        // Text, or too short for a head: read whole, then taken as a file.
        std::vector<char> block(1 << 20);
        do {
            if (!read_stream(descriptor, block.data(), block.size(), &got, error))
                return false;
            bytes.append(block.data(), got);
        } while (got == block.size());
        MemorySource source(bytes);
        return batch_convert(source, stl_name, sink, settings, error);
    }
    // Binary: the records as they arrive.
    int32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4);
    if (!settings.as_window && count < 0) {
        *error = stl_count_message(static_cast<uint32_t>(count));
        return false;
    }
    StreamRecords records(descriptor, nff_triangles(count), settings.as_window);
    MemorySource unused(std::string_view{});
    if (!batch_convert_records(count, &records, unused, stl_name, sink, settings, error))
        return false;
    std::vector<std::string> warnings;
    if (!records.finish(&warnings, error))
        return false;
    add_warnings(warnings, settings);
    return true;
}
