// The NFF writers' common parts: the tally of what the lines hold, the
// streaming shape, and the choice of a merging shape by the file's size and
// the threads.
#include "batch/writing/nff_writer.h"

#include <cmath>
#include <cstring>

#include "batch/writing/merging.h"
#include "batch/writing/nff_format.h"

namespace {

// The smaller and the larger of a box's bound and a value that is no NaN,
// as fmin and fmax give them (an equal value, such as -0 against 0, wins),
// in two comparisons the compiler keeps inline.
float lower(float bound, float value)
{
    return bound < value ? bound : value;
}

float higher(float bound, float value)
{
    return bound > value ? bound : value;
}

}   // namespace

void NffTally::add_corners(const char* records, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        float values[9];
        std::memcpy(values, records + i * stl_record_size + 12, sizeof values);
        for (int k = 0; k < 9; ++k) {
            float v = values[k];
            int axis = k % 3;
            if (v != v)   // a NaN has no place in the box
                continue;
            if (!any) {
                for (int a = 0; a < 3; ++a) {
                    low[a] = INFINITY;
                    high[a] = -INFINITY;
                }
                any = true;
            }
            low[axis] = lower(low[axis], v);
            high[axis] = higher(high[axis], v);
        }
    }
}

void NffTally::add(const NffTally& other)
{
    degenerate += other.degenerate;
    if (!other.any)
        return;
    if (!any) {
        *this = NffTally{degenerate,
                         true,
                         {other.low[0], other.low[1], other.low[2]},
                         {other.high[0], other.high[1], other.high[2]}};
        return;
    }
    for (int a = 0; a < 3; ++a) {
        low[a] = lower(low[a], other.low[a]);
        high[a] = higher(high[a], other.high[a]);
    }
}

namespace {

// Each triangle's own three vertex lines, numbered in record order.
class StreamingWriter : public NffWriter {
public:
    StreamingWriter(const NffOptions& style, void* storage) : style_(style), texts_(storage, style.lossless) {}

    bool streams() const override { return true; }
    char* take(const char* records, size_t count, char* out, NffTally& tally) override
    {
        tally.add_corners(records, count);
        return texts_.write_counting(records, count, out, &tally.degenerate);
    }
    bool ok(std::string*) const override { return true; }
    uint64_t vertex_count(int64_t triangles) const override { return 3 * static_cast<uint64_t>(triangles); }
    char* kept_vertices(uint64_t, size_t, char* out) const override { return out; }
    char* polygons(int64_t first, size_t count, char* out) const override
    {
        return nff_write_polygons(first, count, !style_.one_based, out);
    }

private:
    NffOptions style_;
    NffVertexTexts texts_;
};

}   // namespace

std::unique_ptr<NffWriter> nff_streaming_writer(const NffOptions& style, void* zeroed_storage)
{
    return std::make_unique<StreamingWriter>(style, zeroed_storage);
}

size_t nff_streaming_storage()
{
    return NffVertexTexts::storage_size();
}

std::unique_ptr<NffWriter> nff_merging_writer(const NffOptions& style, int64_t triangles, unsigned threads,
                                              NffTableMemory* memory)
{
    // Below a few blocks of records the shards cost more than they save;
    // above, the sharded writer takes less memory on any number of threads.
    constexpr int64_t parallel_from = 1024;
    if (triangles > parallel_from && 3 * static_cast<uint64_t>(triangles) < parallel_merge_most_corners)
        return parallel_merging_writer(style, triangles, threads, memory);
    return one_thread_merging_writer(style, triangles);
}
