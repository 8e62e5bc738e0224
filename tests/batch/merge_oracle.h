// The merging writer the tests hold the program's against: a plain one that
// takes the records in order on one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "batch/writing/nff_writer.h"

// Vertices whose written texts are equal written once, in order of first
// appearance; records taken in order.
std::unique_ptr<NffCollectingWriter> merge_oracle_writer(const NffStyle& style, int64_t triangles);
