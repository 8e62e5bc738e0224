// A conversion's context: what one file's conversion carries from call to
// call, so that no step is handed its settings, records, sink, counters,
// colours, threads and failure one by one.
#pragma once

#include <optional>
#include <string>

#include "batch/writing/blocks.h"
#include "batch/writing/conversion.h"
#include "batch/writing/nff_surface.h"
#include "batch/writing/nff_writer.h"

struct ConversionContext {
    // The style of the lines from the settings, with the facet colours
    // where they are asked for (their convention from the file's header).
    ConversionContext(const StlRecords& records, ByteSink& sink, const ConversionSettings& settings, unsigned threads,
                      std::string* error);
    ConversionContext(const ConversionContext&) = delete;
    ConversionContext& operator=(const ConversionContext&) = delete;

    int64_t triangles() const { return nff_triangles(input.count); }

    const ConversionSettings& settings;
    StlRecords input;   // the records and where they come from
    ByteSink& sink;     // where the NFF bytes go, in order
    std::optional<FacetColours> colours;
    NffStyle style;         // its colours those above, when there are some
    BlockCounter counter;   // the progress counters and the report
    unsigned threads;       // in all, the calling one among them
    std::string* error;     // the reason of a failure
};
