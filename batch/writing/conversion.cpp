// The conversion of a file's records: the NFF file as a numbered list of
// blocks, formatted on the calling thread and written in order, or on a ring
// of threads. A merging writer takes every record first (in order on one
// thread, or by place on several, which then merge them), and its kept
// vertex lines and polygons are formatted the same way.
#include "batch/writing/conversion.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "batch/input/stl_input.h"
#include "batch/writing/blocks.h"
#include "batch/writing/format_ring.h"
#include "batch/writing/helper_threads.h"
#include "batch/writing/nff_format.h"
#include "batch/writing/nff_writer.h"
#include "batch/writing/page_memory.h"

namespace {

constexpr unsigned most_threads = 64;   // threads of one file; memory grows with them

// The threads worth starting for a file of triangles triangles: one for
// every eight vertex blocks, at least one, up to threads. Starting a thread
// and giving it its buffers costs about what formatting a few blocks does,
// and on a busy machine a thread may wait for a processor: below eight
// blocks a thread the file runs on one.
unsigned threads_for(int64_t triangles, unsigned threads)
{
    constexpr uint64_t blocks_a_thread = 8;
    uint64_t blocks = (static_cast<uint64_t>(triangles) + vertex_block - 1) / vertex_block;
    return static_cast<unsigned>(std::clamp<uint64_t>(blocks / blocks_a_thread, 1, threads));
}

// Formats blocks first to end - 1 of plan on the calling thread and writes
// them in order to sink (a collecting writer's vertex blocks leave no text).
bool run_inline(const BlockPlan& plan, size_t first, size_t end, NffWriter& writer, ByteSource& source, ByteSink& sink,
                BlockCounter& counter, std::string* error)
{
    Block block;
    for (size_t n = first; n < end; ++n) {
        plan.describe(n, block);
        if (plan.reader() != nullptr && plan.is_vertex_block(n) &&
            !read_records(*plan.reader(), block.triangles, block, error))
            return false;
        format_block(block, source, writer);
        if (!write_block(block, sink, counter, error))
            return false;
    }
    return true;
}

// Gives a writer that takes by place every record, read at their offsets
// in the source on threads threads at once.
bool take_by_place(int32_t count, ByteSource& source, uint64_t records, NffWriter& writer, unsigned threads,
                   BlockCounter& counter, std::string* error)
{
    int64_t triangles = nff_triangles(count);
    constexpr int64_t read_block = 4 * vertex_block;   // records a thread reads at once
    std::atomic<int64_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::string reason;
    auto stop = [&](const std::string& why) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failed.load(std::memory_order_relaxed))
            reason = why;
        failed.store(true, std::memory_order_release);
    };
    auto work = [&] {
        // No exception leaves a thread: running out of memory fails the file.
        try {
            Block block;
            block.kind = Block::Kind::records_at;
            block.records.resize(static_cast<size_t>(read_block) * stl_record_size);
            for (;;) {
                int64_t first = next.fetch_add(read_block, std::memory_order_relaxed);
                if (first >= triangles || failed.load(std::memory_order_acquire))
                    return;
                block.triangles = static_cast<size_t>(std::min(read_block, triangles - first));
                block.input_bytes = block.triangles * stl_record_size;
                block.tally = NffTally{};
                std::string why;
                if (!source.read(records + stl_record_size * static_cast<uint64_t>(first), block.records.data(),
                                 block.input_bytes, &why)) {
                    stop(why);
                    return;
                }
                writer.take_at(first, block.records.data(), block.triangles, block.tally);
                counter.count(block);
            }
        } catch (const std::bad_alloc&) {
            stop("memory exhausted");
        }
    };
    HelperThreads helpers(threads, [&](unsigned) { work(); });
    work();
    helpers.join();
    if (failed.load(std::memory_order_acquire))
        *error = reason;
    return !failed.load(std::memory_order_acquire);
}

// A merging conversion: every record taken (in order on the calling thread,
// or by place on the writer's threads, which then merge them), then the
// merged file's blocks formatted and stored or written as a streaming
// file's are.
bool run_merged(const std::string& head, const std::string& object_name, int32_t count, RecordReader* reader,
                ByteSource& source, uint64_t records, NffWriter& writer, unsigned threads, const NffOptions& style,
                ByteSink& sink, const ConversionSettings& settings, BlockCounter& counter, std::string* error)
{
    BlockPlan taken(std::string(), count, records, reader);
    bool by_place = writer.takes_by_place() && reader == nullptr;
    if (by_place ? !take_by_place(count, source, records, writer, threads, counter, error)
                 : !run_inline(taken, 1, taken.vertex_end(), writer, source, sink, counter, error))
        return false;
    NffTally merged;
    writer.finish(merged);
    if (!writer.ok(error))
        return false;
    if (settings.report != nullptr)
        settings.report->tally.add(merged);
    uint64_t vertices = writer.vertex_count(nff_triangles(count));
    BlockPlan plan(head.empty() ? nff_head_of(object_name, vertices) : head, count, vertices);
    if (writer.takes_by_place())
        return run_ring(plan, threads, source, style, sink, settings, counter, error, &writer);
    return run_inline(plan, 0, plan.size(), writer, source, sink, counter, error);
}

}   // namespace

bool output_store_named(std::string_view name, OutputStore* store)
{
    if (name != "in-order" && name != "mapped")
        return false;
    *store = name == "mapped" ? OutputStore::mapped : OutputStore::in_order;
    return true;
}

bool batch_convert_records(int32_t count, RecordReader* reader, ByteSource& source, std::string_view stl_name,
                           ByteSink& sink, const ConversionSettings& settings, std::string* error, uint64_t records)
{
    if (settings.triangles_total != nullptr)
        settings.triangles_total->fetch_add(static_cast<uint64_t>(nff_triangles(count)), std::memory_order_relaxed);
    NffOptions style{settings.one_based, settings.lossless,
                     settings.as_window ? NffObjectNameRule::window : NffObjectNameRule::file_name};
    unsigned threads = std::min(std::max(settings.threads, 1u), most_threads);
    HugePageTables tables;
    std::unique_ptr<NffWriter> writer = settings.merge
                                            ? nff_merging_writer(style, nff_triangles(count), threads, &tables)
                                            : nff_streaming_writer(style);
    std::string object_name = settings.object_name.empty() ? nff_object_name(style.object_name, stl_name)
                                                           : nff_clean_object_name(settings.object_name);
    std::string head = settings.as_window  ? nff_head(stl_name, count)
                       : writer->streams() ? nff_head_of(object_name, writer->vertex_count(nff_triangles(count)))
                                           : std::string();
    BlockCounter counter(settings);
    bool converted = false;
    // A file gets a thread for every eight of its blocks, a small one runs
    // on the calling thread alone; a merging writer takes every record
    // before its first line.
    if (!writer->streams()) {
        converted = run_merged(head, object_name, count, reader, source, records, *writer, threads, style, sink,
                               settings, counter, error);
    } else {
        BlockPlan plan(head, count, records, reader);
        unsigned worth = threads_for(nff_triangles(count), threads);
        converted = worth == 1 ? run_inline(plan, 0, plan.size(), *writer, source, sink, counter, error)
                               : run_ring(plan, worth, source, style, sink, settings, counter, error);
    }
    if (converted && settings.report != nullptr) {
        settings.report->triangles = nff_triangles(count);
        settings.report->vertices = writer->vertex_count(nff_triangles(count));
    }
    return converted;
}
