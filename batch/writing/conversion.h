// The conversion of STL records into NFF bytes: its settings and its report,
// and the records in order from a reader or at their offsets in a source,
// formatted on one or several threads and written in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/input/byte_source.h"
#include "batch/output/byte_sink.h"
#include "batch/writing/nff_writer.h"

// What a conversion wrote, for the reports.
struct ConversionReport {
    int64_t triangles = 0;
    uint64_t vertices = 0;   // vertex lines written
    NffTally tally;          // the box of the coordinates, degenerate triangles
    uint64_t coloured = 0;   // facets that had a colour (with colours asked for)
    std::vector<std::string> warnings;
    std::vector<std::string> notes;   // for -v: how it was done, where that differs from the asked
};

struct ConversionSettings {
    bool one_based = false;   // polygon vertex numbers from 1 instead of 0
    bool merge = false;       // vertices that are written the same written once
    bool lossless = false;    // coordinates in the fewest digits that read back exactly
    // The windowed program's bytes: the object name from the name as given, a
    // file shorter than its count converted with zeros past its end (with a
    // warning), a mark and blanks before "solid" not taken for text. The
    // caller sets one_based for its numbering.
    bool as_window = false;
    // A binary file's triangles are the whole records its size holds, its
    // count field aside (not with as_window).
    bool count_from_size = false;
    std::string object_name;   // the object name; empty: from the file name
    // Colours, normals and two-sided polygons (none with as_window).
    NffSurfaceOptions surface;
    unsigned threads = 1;            // threads in all; the bytes do not depend on it
    bool* output_failed = nullptr;   // set when the failure was the output's
    // Optional progress counters: triangles written and to be written, input bytes read.
    std::atomic<uint64_t>* triangles_done = nullptr;
    std::atomic<uint64_t>* triangles_total = nullptr;
    std::atomic<uint64_t>* bytes_done = nullptr;
    ConversionReport* report = nullptr;   // optional; filled on success, warnings also on failure
    // Optional: told each warning as soon as it is known (before the
    // conversion for what the file's size and count field tell).
    std::function<void(const std::string&)> warn;
};

// The settings that write the windowed program's bytes.
inline ConversionSettings window_settings()
{
    ConversionSettings settings;
    settings.as_window = true;
    settings.one_based = true;
    return settings;
}

// Records a warning in the report and tells it to settings.warn.
void batch_warn(const ConversionSettings& settings, const std::string& warning);

class RecordReader;

// The records of a conversion: count triangles that reader yields in order,
// or that source holds at their offsets from records on (after an STL head
// of 84 bytes, or from 0 in a spool of records) when reader is null.
// header: the file's 80 header bytes, for the colours; empty to have them
// read from the source when the records follow an STL head there.
struct StlRecords {
    ByteSource& source;
    int32_t count = 0;
    RecordReader* reader = nullptr;
    uint64_t records = 84;
    std::string_view header = {};
};

// The conversion of a file's records into sink; false with the reason in
// error.
bool batch_convert_records(const StlRecords& input, std::string_view stl_name, ByteSink& sink,
                           const ConversionSettings& settings, std::string* error);
