// A whole file's conversion: what a file or a stream holds, checked strictly
// or read as the window reads it, its records handed to the writing side.
// ASCII text is parsed once, into a spool of binary records, while its kind
// is told; a stream's text is parsed as it comes.
#include "batch/cli/file_conversion.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "batch/input/ascii_parser.h"
#include "batch/input/record_spool.h"
#include "batch/input/stl_input.h"
#include "batch/writing/conversion.h"
#include "batch/writing/nff_format.h"
#include "platform/file_io.h"
#include "platform/host_error.h"

namespace {

void add_warnings(const std::vector<std::string>& warnings, const ConversionSettings& settings)
{
    for (const std::string& warning : warnings)
        batch_warn(settings, warning);
}

// Reads up to count bytes of a stream; false with the reason on a failed read.
bool read_stream(int descriptor, char* out, size_t count, size_t* got, std::string* error)
{
    *got = 0;
    while (*got < count) {
        int64_t done = host_file_read(descriptor, out + *got, static_cast<int64_t>(count - *got));
        if (done < 0) {
            *error = host_error_text(done);
            return false;
        }
        if (done == 0)
            break;
        *got += static_cast<size_t>(done);
    }
    return true;
}

// A stream's text after the bytes already read from it, each byte also kept
// in a spool: should the text not be ASCII after all, the same bytes are
// looked at again as a file.
class StreamText : public TextInput {
public:
    StreamText(int descriptor, std::string start, RecordSpool& kept)
        : descriptor_(descriptor), start_(std::move(start)), kept_(kept)
    {
    }
    bool read(char* out, size_t max, size_t* got, std::string* error) override
    {
        if (given_ < start_.size()) {
            *got = std::min(max, start_.size() - given_);
            std::memcpy(out, start_.data() + given_, *got);
            given_ += *got;
        } else if (!read_stream(descriptor_, out, max, got, error)) {
            return false;
        }
        return kept_.append(out, *got, error);
    }

private:
    int descriptor_;
    std::string start_;
    size_t given_ = 0;
    RecordSpool& kept_;
};

// Parses ASCII text into spool; the facet count (and whether the text
// lacked its final "endsolid"), or false with the message.
bool read_ascii(TextInput& text, RecordSpool& spool, const ConversionSettings& settings, int32_t* facets, bool* unended,
                std::string* error)
{
    AsciiParsed parsed;
    if (!ascii_parse(text, std::max(settings.threads, 1u), spool, &parsed, settings.bytes_done, error))
        return false;
    if (parsed.facets > INT32_MAX) {
        *error = "more facets than a count field holds";
        return false;
    }
    *facets = static_cast<int32_t>(parsed.facets);
    *unended = parsed.unended;
    return true;
}

// The settings for converting records parsed from text: the text's bytes
// are counted as it is parsed.
ConversionSettings records_settings(const ConversionSettings& settings)
{
    ConversionSettings parsed = settings;
    parsed.bytes_done = nullptr;
    return parsed;
}

}   // namespace

bool batch_convert(ByteSource& source, std::string_view stl_name, ByteSink& sink, const ConversionSettings& settings,
                   std::string* error)
{
    // ASCII text is parsed once, into a spool of binary records, while the
    // kind is told; the records are converted once their count is known.
    RecordSpool spool;
    bool unended = false;
    AsciiReading ascii = [&](int32_t* facets, std::string* ascii_error) {
        SourceText text(source);
        return read_ascii(text, spool, settings, facets, &unended, ascii_error);
    };
    StlFacts facts;
    if (!stl_examine(source, settings.as_window, &facts, error, ascii, settings.count_from_size)) {
        if (!spool.failure().empty()) {   // no room for the records, not a fault of the text
            *error = spool.failure();
            return false;
        }
        // A compressed file, an archive or UTF-16 text is said to be one.
        char start[stl_head_size];
        std::string ignored;
        size_t present = static_cast<size_t>(std::min<uint64_t>(source.size(), sizeof start));
        std::string format = source.read(0, start, sizeof start, &ignored)
                                 ? stl_format_message(std::string_view(start, present), stl_name)
                                 : std::string();
        if (!format.empty())
            *error = format;
        return false;
    }
    add_warnings(facts.warnings, settings);
    if (facts.kind == StlKind::ascii && unended)
        batch_warn(settings, ascii_unended_warning());
    if (facts.kind == StlKind::ascii)
        return batch_convert_records({spool.source(), facts.count, nullptr, 0}, stl_name, sink,
                                     records_settings(settings), error);
    return batch_convert_records({source, facts.count}, stl_name, sink, settings, error);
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
                                   : stl_starts_as_text(bytes.data(), got) || stl_only_blanks(bytes.data(), got);
    if (got < stl_head_size || text) {
        // Text, or too short for a head: parsed once as it comes, its bytes
        // kept. A binary file whose size fits its count is binary though it
        // starts with "solid"; that, and text that is not ASCII, is looked at
        // again as a file of the kept bytes.
        RecordSpool kept;
        RecordSpool records;
        StreamText input(descriptor, bytes, kept);
        int32_t facets = 0;
        bool unended = false;
        std::string ascii_error;
        bool ascii = read_ascii(input, records, settings, &facets, &unended, &ascii_error);
        for (const RecordSpool* spool : {&kept, &records}) {
            if (!spool->failure().empty()) {
                *error = spool->failure();
                return false;
            }
        }
        uint32_t count_field = 0;
        std::memcpy(&count_field, bytes.data() + 80, std::min<size_t>(4, got > 80 ? got - 80 : 0));
        bool fits_binary =
            kept.size() >= stl_head_size && kept.size() == stl_head_size + stl_record_size * uint64_t{count_field};
        if (ascii && !fits_binary && unended)
            batch_warn(settings, ascii_unended_warning());
        if (ascii && !fits_binary)
            return batch_convert_records({records.source(), facets, nullptr, 0}, stl_name, sink,
                                         records_settings(settings), error);
        // The rest of a text that failed early, for the second look.
        std::vector<char> block(1 << 20);
        do {
            if (!input.read(block.data(), block.size(), &got, error))
                return false;
        } while (got != 0);
        return batch_convert(kept.source(), stl_name, sink, records_settings(settings), error);
    }
    if (settings.count_from_size) {
        // The records are counted by the stream's size, known at its end:
        // the stream is kept whole and converted as a file.
        RecordSpool kept;
        std::vector<char> block(1 << 20);
        bool kept_all = kept.append(bytes.data(), bytes.size(), error);
        while (kept_all) {
            if (!read_stream(descriptor, block.data(), block.size(), &got, error))
                return false;
            if (got == 0)
                break;
            kept_all = kept.append(block.data(), got, error);
        }
        if (!kept_all) {
            if (!kept.failure().empty())
                *error = kept.failure();
            return false;
        }
        return batch_convert(kept.source(), stl_name, sink, settings, error);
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
    StlRecords arriving{unused, count, &records, stl_head_size, std::string_view(bytes).substr(0, 80)};
    if (!batch_convert_records(arriving, stl_name, sink, settings, error)) {
        std::string format = records.failed() ? stl_format_message(bytes, stl_name) : std::string();
        if (!format.empty())
            *error = format;
        return false;
    }
    std::vector<std::string> warnings;
    if (!records.finish(&warnings, error))
        return false;
    add_warnings(warnings, settings);
    return true;
}
