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
#include <span>
#include <string>
#include <string_view>

#include "batch/base/parallel_loop.h"
#include "batch/input/stl_input.h"
#include "batch/writing/blocks.h"
#include "batch/writing/conversion_context.h"
#include "batch/writing/format_ring.h"
#include "batch/writing/nff_format.h"
#include "batch/writing/nff_writer.h"
#include "batch/writing/page_memory.h"

namespace {

constexpr unsigned most_threads = 64;         // threads of one file; memory grows with them
constexpr int64_t merge_alone_up_to = 1024;   // triangles merged on one thread whatever is asked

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
// them in order to the sink (a collecting writer's vertex blocks leave no
// text), taking the facet colours as taking says.
bool run_inline(ConversionContext& c, const BlockPlan& plan, size_t first, size_t end, BlockWriter writer,
                const ColourTaking& taking)
{
    Block block;
    for (size_t n = first; n < end; ++n) {
        plan.describe(n, block);
        if (plan.reader() != nullptr && plan.is_vertex_block(n) &&
            !read_records(*plan.reader(), block.triangles, block, c.error))
            return false;
        format_block(block, c.input.source, writer, taking);
        if (!write_block(block, c.sink, c.counter, c.error))
            return false;
    }
    return true;
}

// Gives a collecting writer every record by place, read at their offsets
// in the source on the context's threads at once, and the facet colours
// where they are kept.
bool take_by_place(ConversionContext& c, NffCollectingWriter& writer)
{
    constexpr uint64_t read_block = 4 * vertex_block;     // records a thread reads at once
    std::vector<Block> blocks(std::max(c.threads, 1u));   // one a thread, its room taken by that thread
    ThreadFailure failure;
    std::mutex lowest;
    NffTally first_non_finite;   // chunks come in any order: the lowest such triangle
    auto take = [&](unsigned thread, uint64_t first, uint64_t end) {
        Block& block = blocks[thread];
        block.kind = Block::Kind::records_at;
        block.records.resize(static_cast<size_t>(read_block) * stl_record_size);
        block.triangles = static_cast<size_t>(end - first);
        block.input_bytes = block.triangles * stl_record_size;
        block.tally = NffTally{};
        std::string why;
        if (!c.input.source.read(c.input.records + stl_record_size * first, block.records.data(), block.input_bytes,
                                 &why)) {
            failure.fail(why);
            return false;
        }
        auto at = static_cast<int64_t>(first);
        writer.take_at(at, block.records.data(), block.triangles, block.tally);
        if (block.tally.non_finite >= 0 && c.style.finite_only) {
            std::lock_guard<std::mutex> lock(lowest);
            first_non_finite.add(block.tally);
        }
        if (c.style.colours != nullptr)
            c.style.colours->take(at, block.records.data(), block.triangles);
        c.counter.count(block);
        return true;
    };
    // The writer settles each round of records before the next one's.
    auto triangles = static_cast<uint64_t>(c.triangles());
    uint64_t round = writer.round_triangles() == 0 ? triangles : writer.round_triangles();
    for (uint64_t from = 0; from < triangles; from += round) {
        auto in_round = [&](unsigned thread, uint64_t first, uint64_t end) {
            return take(thread, from + first, from + end);
        };
        if (!parallel_chunks(c.threads, {std::min(round, triangles - from), read_block}, failure, in_round))
            break;
        writer.settle();
    }
    if (!failure.result(c.error))
        return false;
    if (first_non_finite.non_finite >= 0) {
        *c.error = nff_non_finite_message(first_non_finite);
        return false;
    }
    return true;
}

// Gives a collecting writer every record in order from the reader, block
// by block on the calling thread, settling each of the writer's rounds.
bool take_in_order(ConversionContext& c, const BlockPlan& plan, NffCollectingWriter& writer, const ColourTaking& taking)
{
    size_t round = static_cast<size_t>(std::max<uint64_t>(writer.round_triangles() / vertex_block, 1));
    if (writer.round_triangles() == 0)
        round = plan.vertex_end();
    for (size_t first = 1; first < plan.vertex_end(); first += round) {
        if (!run_inline(c, plan, first, std::min(plan.vertex_end(), first + round), {nullptr, &writer}, taking))
            return false;
        writer.settle();
    }
    return true;
}

// A merging conversion: every record taken (in order on the calling thread
// from a reader, or by place on the threads, which then merge them), then
// the merged file's blocks formatted and written as a streaming file's are.
// head: the window's head, or empty for the one of the merged vertices.
bool run_merged(ConversionContext& c, const std::string& head, const std::string& object_name,
                NffCollectingWriter& writer)
{
    BlockPlan taken(std::string(), c.input.count, c.input.records, c.input.reader);
    ColourTaking by_records{c.style.colours, false};
    if (c.input.reader == nullptr ? !take_by_place(c, writer) : !take_in_order(c, taken, writer, by_records))
        return false;
    NffTally merged;
    writer.finish(merged);
    if (!writer.ok(c.error))
        return false;
    if (c.settings.report != nullptr)
        c.settings.report->tally.add(merged);
    uint64_t vertices = writer.vertex_count(c.triangles());
    BlockPlan plan(head.empty() ? nff_head_of(object_name, vertices) : head, c.input.count, vertices);
    // The ring formats and writes on the threads asked for, the calling one
    // among them; one thread asked for needs none of its buffers.
    if (c.threads > 1)
        return run_ring(c, plan, c.threads, &writer, nullptr);
    return run_inline(c, plan, 0, plan.size(), {nullptr, &writer}, {});
}

// A streaming conversion: a thread for every eight blocks, a small file on
// the calling thread alone.
bool run_streaming(ConversionContext& c, const std::string& head, NffStreamingWriter& writer)
{
    // Records that come in order from a reader cannot be read again for
    // the colours of their polygon lines: those take one thread.
    BlockPlan plan(head, c.input.count, c.input.records, c.input.reader);
    unsigned worth = threads_for(c.triangles(), c.threads);
    if (worth == 1 || (c.colours && c.input.reader != nullptr))
        return run_inline(c, plan, 0, plan.size(), {&writer, nullptr}, {c.style.colours, false});
    return run_ring(c, plan, worth, nullptr, c.style.colours);
}

// The object name written, cut for NFF readers with a warning.
std::string object_name_of(const ConversionContext& c, std::string_view stl_name)
{
    const ConversionSettings& settings = c.settings;
    std::string object_name = settings.object_name.empty() ? nff_object_name(c.style.object_name, stl_name)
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
    return object_name;
}

// What a converted file's report holds, and the warning of its slivers.
void report_converted(const ConversionContext& c, uint64_t vertices)
{
    const ConversionSettings& settings = c.settings;
    settings.report->triangles = c.triangles();
    settings.report->vertices = vertices;
    // Corners apart in the file that print the same at seven digits make
    // slivers that readers take for lines; the lossless texts keep them apart.
    const NffTally& tally = settings.report->tally;
    uint64_t slivers = tally.degenerate - std::min(tally.degenerate, tally.identical);
    if (!settings.as_window && !settings.lossless && slivers > 0)
        batch_warn(settings, "warning: " + stl_grouped(slivers) + (slivers == 1 ? " triangle has" : " triangles have") +
                                 " two corners that print the same at seven digits; --lossless keeps them apart");
    settings.report->coloured = c.colours ? c.colours->coloured() : 0;
}

// The conversion on up to threads threads.
bool convert_records(const StlRecords& input, std::string_view stl_name, ByteSink& sink,
                     const ConversionSettings& settings, std::string* error, unsigned threads)
{
    // A merge of a few blocks runs on the calling thread alone: the threads
    // would cost more than they save.
    if (settings.merge && nff_triangles(input.count) <= merge_alone_up_to)
        threads = 1;
    ConversionContext c(input, sink, settings, threads, error);
    HugePageTables tables;
    // A merging writer takes every record before its first line.
    std::unique_ptr<NffCollectingWriter> merging;
    std::unique_ptr<NffStreamingWriter> streaming;
    if (settings.merge)
        merging = nff_merging_writer(c.style, c.triangles(), threads, &tables);
    else
        streaming = nff_streaming_writer(c.style);
    std::string object_name = object_name_of(c, stl_name);
    std::string head = settings.as_window ? nff_head(stl_name, input.count)
                       : streaming        ? nff_head_of(object_name, streaming->vertex_count(c.triangles()))
                                          : std::string();
    bool converted = merging ? run_merged(c, head, object_name, *merging) : run_streaming(c, head, *streaming);
    if (converted && settings.report != nullptr)
        report_converted(c, merging ? merging->vertex_count(c.triangles()) : streaming->vertex_count(c.triangles()));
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
    bool write_pieces(std::span<const std::string_view> pieces, std::string* error) override
    {
        for (std::string_view piece : pieces)
            written = written || !piece.empty();
        return inner.write_pieces(pieces, error);
    }
    ByteSink& inner;
    bool written = false;
};

}   // namespace

void batch_warn(const ConversionSettings& settings, const std::string& warning)
{
    if (settings.report != nullptr)
        settings.report->warnings.push_back(warning);
    if (settings.warn)
        settings.warn(warning);
}

ConversionContext::ConversionContext(const StlRecords& records, ByteSink& out, const ConversionSettings& asked,
                                     unsigned threads_in_all, std::string* failure)
    : settings(asked), input(records), sink(out), counter(asked), threads(threads_in_all), error(failure)
{
    static_cast<NffOptions&>(style) = {settings.one_based, settings.lossless,
                                       settings.as_window ? NffObjectNameRule::window : NffObjectNameRule::file_name};
    style.surface = settings.surface;
    style.finite_only = !settings.as_window;
    if (!style.surface.colours)
        return;
    // The head of a binary file is before its records; a spool of parsed
    // records has none, and ASCII facets no colours.
    std::string head(stl_head_size, '\0');
    std::string unread;   // a failed read fails the records' reads too
    std::string_view header = input.header;
    if (header.empty() && input.reader == nullptr && input.records == stl_head_size &&
        input.source.read(0, head.data(), head.size(), &unread))
        header = head;
    colours.emplace(stl_colour_scheme(header), triangles());
    style.colours = &*colours;
}

bool batch_convert_records(const StlRecords& input, std::string_view stl_name, ByteSink& sink,
                           const ConversionSettings& settings, std::string* error)
{
    if (settings.triangles_total != nullptr)
        settings.triangles_total->fetch_add(static_cast<uint64_t>(nff_triangles(input.count)),
                                            std::memory_order_relaxed);
    unsigned threads = std::min(std::max(settings.threads, 1u), most_threads);
    if (!settings.merge || threads == 1 || input.reader != nullptr)
        return convert_records(input, stl_name, sink, settings, error, threads);
    // A merge on several threads needs more memory than one on one thread
    // (the threads' buffers): when it cannot get it before any byte went to
    // the sink, the merge is done on one.
    WatchedSink watched(sink);
    try {
        bool converted = convert_records(input, stl_name, watched, settings, error, threads);
        // The threads tell of memory running out as their error.
        if (converted || *error != memory_exhausted_text)
            return converted;
    } catch (const std::bad_alloc&) {
    }
    // Bytes handed to the sink cannot be taken back.
    if (watched.written) {
        *error = memory_exhausted_text;
        return false;
    }
    error->clear();
    if (settings.report != nullptr)
        settings.report->notes.push_back("merged on one thread: no memory for the merge on " + std::to_string(threads));
    return convert_records(input, stl_name, sink, settings, error, 1);
}
