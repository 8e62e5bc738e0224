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
#include <optional>
#include <string>
#include <string_view>

#include "batch/input/stl_input.h"
#include "batch/writing/blocks.h"
#include "batch/writing/format_ring.h"
#include "batch/writing/helper_threads.h"
#include "batch/writing/nff_format.h"
#include "batch/writing/nff_writer.h"
#include "batch/writing/page_memory.h"
#include "platform/file_io.h"

namespace {

constexpr char memory_exhausted[] = "memory exhausted";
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
// them in order to sink (a collecting writer's vertex blocks leave no text);
// colours, where not null, takes the facet colours of the records.
bool run_inline(const BlockPlan& plan, size_t first, size_t end, NffWriter& writer, ByteSource& source, ByteSink& sink,
                BlockCounter& counter, FacetColours* colours, std::string* error)
{
    Block block;
    for (size_t n = first; n < end; ++n) {
        plan.describe(n, block);
        if (plan.reader() != nullptr && plan.is_vertex_block(n) &&
            !read_records(*plan.reader(), block.triangles, block, error))
            return false;
        format_block(block, source, writer, ColourTaking{colours, false});
        if (!write_block(block, sink, counter, error))
            return false;
    }
    return true;
}

// Gives a writer that takes by place every record, read at their offsets
// in the source on threads threads at once, and colours, where not null,
// their facet colours.
bool take_by_place(int32_t count, ByteSource& source, uint64_t records, NffWriter& writer, unsigned threads,
                   BlockCounter& counter, FacetColours* colours, std::string* error)
{
    int64_t triangles = nff_triangles(count);
    constexpr int64_t read_block = 4 * vertex_block;   // records a thread reads at once
    std::atomic<int64_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    NffTally first_non_finite;   // blocks come in any order: the lowest such triangle
    std::string reason;
    reason.reserve(256);   // so that telling of memory running out allocates nothing
    auto stop = [&](std::string_view why) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failed.load(std::memory_order_relaxed))
            reason.assign(why);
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
                if (block.tally.non_finite >= 0 && writer.style().finite_only) {
                    std::lock_guard<std::mutex> lock(mutex);
                    first_non_finite.add(block.tally);
                }
                if (colours != nullptr)
                    colours->take(first, block.records.data(), block.triangles);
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
    else if (first_non_finite.non_finite >= 0)
        *error = nff_non_finite_message(first_non_finite);
    return !failed.load(std::memory_order_acquire) && first_non_finite.non_finite < 0;
}

// A merging conversion: every record taken (in order on the calling thread,
// or by place on the writer's threads, which then merge them), then the
// merged file's blocks formatted and stored or written as a streaming
// file's are.
bool run_merged(const std::string& head, const std::string& object_name, int32_t count, RecordReader* reader,
                ByteSource& source, uint64_t records, NffWriter& writer, unsigned threads, const NffStyle& style,
                ByteSink& sink, const ConversionSettings& settings, BlockCounter& counter, std::string* error)
{
    BlockPlan taken(std::string(), count, records, reader);
    bool by_place = writer.takes_by_place() && reader == nullptr;
    if (by_place ? !take_by_place(count, source, records, writer, threads, counter, style.colours, error)
                 : !run_inline(taken, 1, taken.vertex_end(), writer, source, sink, counter, style.colours, error))
        return false;
    NffTally merged;
    writer.finish(merged);
    if (!writer.ok(error))
        return false;
    if (settings.report != nullptr)
        settings.report->tally.add(merged);
    uint64_t vertices = writer.vertex_count(nff_triangles(count));
    BlockPlan plan(head.empty() ? nff_head_of(object_name, vertices) : head, count, vertices);
    // The ring formats on threads of its own beside the writing one: one
    // thread asked for writes the merged file on the calling thread alone.
    if (writer.takes_by_place() && threads > 1)
        return run_ring(plan, threads, source, style, sink, settings, counter, error, &writer);
    return run_inline(plan, 0, plan.size(), writer, source, sink, counter, nullptr, error);
}

// The conversion on up to threads threads.
bool convert_records(int32_t count, RecordReader* reader, ByteSource& source, std::string_view stl_name, ByteSink& sink,
                     const ConversionSettings& settings, std::string* error, uint64_t records, std::string_view header,
                     unsigned threads)
{
    NffStyle style;
    static_cast<NffOptions&>(style) = {settings.one_based, settings.lossless,
                                       settings.as_window ? NffObjectNameRule::window : NffObjectNameRule::file_name};
    style.surface = settings.surface;
    style.finite_only = !settings.as_window;
    std::optional<FacetColours> colours;
    if (style.surface.colours) {
        // The head of a binary file is before its records; a spool of
        // parsed records has none, and ASCII facets no colours.
        std::string head(stl_head_size, '\0');
        std::string unread;   // a failed read fails the records' reads too
        if (header.empty() && reader == nullptr && records == stl_head_size &&
            source.read(0, head.data(), head.size(), &unread))
            header = head;
        colours.emplace(stl_colour_scheme(header), nff_triangles(count));
        style.colours = &*colours;
    }
    HugePageTables tables;
    std::unique_ptr<NffWriter> writer = settings.merge
                                            ? nff_merging_writer(style, nff_triangles(count), threads, &tables)
                                            : nff_streaming_writer(style);
    std::string object_name = settings.object_name.empty() ? nff_object_name(style.object_name, stl_name)
                                                           : nff_clean_object_name(settings.object_name);
    if (!settings.as_window && object_name.size() > nff_reader_name_limit) {
        size_t full = object_name.size();
        object_name.resize(nff_reader_object_name(object_name).size());
        batch_warn(settings, "warning: the object name has " + std::to_string(full) + " bytes; its first " +
                                 std::to_string(object_name.size()) +
                                 " are written, as NFF readers fail on names of 128 bytes or more");
    }
    if (!settings.as_window && nff_reader_misreads_name(object_name)) {
        object_name = nff_reader_object_name("_" + object_name);
        batch_warn(settings, "warning: the object name is written with '_' before it, as NFF readers take a name "
                             "that starts with version, viewpos, viewdir or //, or a blank one, for another line");
    }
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
        // Records that come in order from a reader cannot be read again for
        // the colours of their polygon lines: those take one thread.
        BlockPlan plan(head, count, records, reader);
        unsigned worth = threads_for(nff_triangles(count), threads);
        converted = worth == 1 || (colours && reader != nullptr)
                        ? run_inline(plan, 0, plan.size(), *writer, source, sink, counter, style.colours, error)
                        : run_ring(plan, worth, source, style, sink, settings, counter, error, nullptr, style.colours);
    }
    if (converted && settings.report != nullptr) {
        settings.report->triangles = nff_triangles(count);
        settings.report->vertices = writer->vertex_count(nff_triangles(count));
        // Corners apart in the file that print the same at seven digits make
        // slivers that readers take for lines; the lossless texts keep them apart.
        const NffTally& tally = settings.report->tally;
        uint64_t slivers = tally.degenerate - std::min(tally.degenerate, tally.identical);
        if (!settings.as_window && !settings.lossless && slivers > 0)
            batch_warn(settings, "warning: " + stl_grouped(slivers) +
                                     (slivers == 1 ? " triangle has" : " triangles have") +
                                     " two corners that print the same at seven digits; --lossless keeps them apart");
        settings.report->coloured = colours ? colours->coloured() : 0;
    }
    return converted;
}

// Tells whether any byte has been written.
struct WatchedSink : ByteSink {
    explicit WatchedSink(ByteSink& sink) : inner(sink) {}
    bool write(const char* bytes, size_t count, std::string* error) override
    {
        written = written || count != 0;
        return inner.write(bytes, count, error);
    }
    ByteSink& inner;
    bool written = false;
};

}   // namespace

bool output_store_named(std::string_view name, OutputStore* store)
{
    if (name != "in-order" && name != "mapped")
        return false;
    *store = name == "mapped" ? OutputStore::mapped : OutputStore::in_order;
    return true;
}

void batch_warn(const ConversionSettings& settings, const std::string& warning)
{
    if (settings.report != nullptr)
        settings.report->warnings.push_back(warning);
    if (settings.warn)
        settings.warn(warning);
}

bool batch_convert_records(int32_t count, RecordReader* reader, ByteSource& source, std::string_view stl_name,
                           ByteSink& sink, const ConversionSettings& settings, std::string* error, uint64_t records,
                           std::string_view header)
{
    if (settings.triangles_total != nullptr)
        settings.triangles_total->fetch_add(static_cast<uint64_t>(nff_triangles(count)), std::memory_order_relaxed);
    unsigned threads = std::min(std::max(settings.threads, 1u), most_threads);
    if (!settings.merge || threads == 1 || reader != nullptr)
        return convert_records(count, reader, source, stl_name, sink, settings, error, records, header, threads);
    // A merge on several threads needs more memory than one on one thread
    // (the threads' buffers): when it cannot get it before any byte went to
    // the sink, the merge is done on one.
    WatchedSink watched(sink);
    try {
        bool converted =
            convert_records(count, reader, source, stl_name, watched, settings, error, records, header, threads);
        // The threads tell of memory running out as their error.
        if (converted || *error != memory_exhausted)
            return converted;
    } catch (const std::bad_alloc&) {
    }
    // What the threads stored in place goes; bytes handed to the sink cannot.
    if (watched.written ||
        (settings.output_descriptor >= 0 && host_file_truncate(settings.output_descriptor, 0) != 0)) {
        *error = memory_exhausted;
        return false;
    }
    error->clear();
    if (settings.report != nullptr)
        settings.report->notes.push_back("merged on one thread: no memory for the merge on " + std::to_string(threads));
    return convert_records(count, reader, source, stl_name, sink, settings, error, records, header, 1);
}
