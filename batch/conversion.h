// One conversion from STL bytes to NFF bytes: binary records streamed in
// blocks or ASCII facets parsed in one pass, the texts formatted on one or
// several threads and stored in place into a new output file or written in
// order.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "batch/byte_io.h"

struct ConversionSettings {
    bool zero_based = false;   // polygon indices from 0 instead of 1
    unsigned threads = 1;      // threads in all; the bytes do not depend on it
    // A new, empty regular output file the threads may fill in place (then
    // the sink gets no bytes); -1, or a file that refuses it, for the sink.
    int output_descriptor = -1;
    bool* output_failed = nullptr;   // set when the failure was the output's
    // Optional progress counters: triangles written and to be written, input bytes read.
    std::atomic<uint64_t>* triangles_done = nullptr;
    std::atomic<uint64_t>* triangles_total = nullptr;
    std::atomic<uint64_t>* bytes_done = nullptr;
};

// Converts the STL bytes of source, named stl_name (the object name comes
// from it), into sink. False with the reason in error ("line 7: ..." for a
// malformed ASCII file, the system's words for a failed read or write).
bool batch_convert(ByteSource& source, std::string_view stl_name, ByteSink& sink, const ConversionSettings& settings,
                   std::string* error);
