// The ring of formatting threads: blocks of a conversion taken by number,
// formatted into slots and written in order by whichever thread finishes
// the next one to write.
#pragma once

#include <string>

#include "batch/input/byte_source.h"
#include "batch/output/byte_sink.h"
#include "batch/writing/blocks.h"
#include "batch/writing/conversion_context.h"
#include "batch/writing/nff_writer.h"

// The blocks of plan on threads threads in all (the calling one and
// helpers; on the calling one alone where the system gives none), written
// in order into the context's sink. shared: a merging writer whose kept lines and polygons
// every thread formats, or null for a streaming writer a thread. colours:
// where polygon blocks take the facet colours of their records, read again
// from the source, or null.
bool run_ring(ConversionContext& c, const BlockPlan& plan, unsigned threads, NffCollectingWriter* shared,
              FacetColours* colours);
