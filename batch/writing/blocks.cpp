// What is done to one block of a conversion, and the blocks of a file by number.
#include "batch/writing/blocks.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

// Reads a block's records at its offset into the ring's room for them, or
// its own; null with the reason in the block when the read failed.
const char* read_records_at(Block& block, ByteSource& source)
{
    // Without room in the ring the block's own vector holds the records, and the returned pointer
    // is good only until that vector is next changed.
    char* records = block.record_room;
    if (records == nullptr) {
        block.records.resize(block.triangles * stl_record_size);
        records = block.records.data();
    }
    if (!source.read(block.offset, records, block.triangles * stl_record_size, &block.error)) {
        block.failed = true;
        return nullptr;
    }
    return records;
}

// Fails a block of records whose coordinates its writer may not write.
void check_finite(Block& block, const NffWriter& writer)
{
    // A block that has failed already keeps its first error. A non_finite of 0 or more counts as a
    // find, so a negative value means there was none.
    if (!block.failed && writer.style().finite_only && block.tally.non_finite >= 0) {
        block.failed = true;
        block.error = nff_non_finite_message(block.tally);
    }
}

// A vertex block's records given to the block's writer: a streaming one
// writes their lines, a collecting one keeps them and leaves no text.
void take_records(Block& block, const char* records, BlockWriter writer)
{
    // Exactly one path runs: without a streaming writer the collecting one must be set, as it is
    // used unchecked.
    if (writer.streaming == nullptr) {
        writer.collecting->take_at(block.first, records, block.triangles, block.tally);
        // Ending the text at the start of an empty room leaves it empty, so no text of an earlier
        // use of the block is written.
        block.text.end_at(block.text.room(0));
        // This assigns failed outright, so it has to come before check_finite, which only ever
        // adds a failure.
        block.failed = !writer.collecting->ok(&block.error);
        check_finite(block, *writer.collecting);
        return;
    }
    // The room is asked for before writing, from the style and the triangle count; end_at then
    // cuts the text to where the writer stopped.
    char* out = block.text.room(nff_style_vertex_room(writer.streaming->style(), block.triangles));
    block.text.end_at(writer.streaming->take(block.first, records, block.triangles, out, block.tally));
    check_finite(block, *writer.streaming);
}

}   // namespace

void format_block(Block& block, ByteSource& source, BlockWriter writer, const ColourTaking& taking)
{
    bool by_records = taking.colours != nullptr && !taking.by_polygons;
    const NffWriter& lines = writer.lines();
    switch (block.kind) {
    case Block::Kind::text:
        // BlockPlan::describe has already put the text in.
        return;
    case Block::Kind::records_at: {
        const char* records = read_records_at(block, source);
        if (records == nullptr)
            return;
        if (by_records)
            taking.colours->take(block.first, records, block.triangles);
        return take_records(block, records, writer);
    }
    case Block::Kind::records:
        if (by_records)
            taking.colours->take(block.first, block.records.data(), block.triangles);
        return take_records(block, block.records.data(), writer);
    case Block::Kind::kept:
        block.text.end_at(
            writer.collecting->kept_vertices(static_cast<uint64_t>(block.first), block.triangles,
                                             block.text.room(nff_style_kept_room(lines.style(), block.triangles))));
        return;
    case Block::Kind::polygons:
        // Polygon lines are made from the first number and the count alone, so the records are
        // read here only when colours need them.
        if (taking.colours != nullptr && taking.by_polygons) {
            const char* records = read_records_at(block, source);
            if (records == nullptr)
                return;
            taking.colours->take(block.first, records, block.triangles);
        }
        block.text.end_at(lines.polygons(block.first, block.triangles,
                                         block.text.room(nff_style_polygon_room(lines.style(), block.triangles))));
        return;
    }
}

// Fills a block from the sequential reader, so calls must follow the file's order. It fails unless
// exactly the wanted number of records arrives.
bool read_records(RecordReader& reader, size_t wanted, Block& block, std::string* error)
{
    block.records.clear();
    uint64_t before = reader.offset();
    block.triangles = reader.next(block.records, wanted, error);
    if (reader.failed())
        return false;
    // Measured by how far the reader moved, not as triangles times a record size, so it holds
    // whatever length the records have in the file.
    block.input_bytes = reader.offset() - before;
    if (block.triangles != wanted) {
        *error = "the file changed while it was converted";
        return false;
    }
    return true;
}

// Maps a block number to its part of the output: the head, the vertex blocks, the polygon count,
// then the polygon blocks. With vertex_blocks_ at 3, index 0 is the head, 1 to 3 are vertices, 4
// is the count and 5 is the first polygon block.
void BlockPlan::describe(size_t index, Block& block) const
{
    // Block::error and the records keep their old contents; error matters only once failed is set.
    block.triangles = 0;
    block.input_bytes = 0;
    block.failed = false;
    block.tally = NffTally{};
    if (index == 0 || index == 1 + vertex_blocks_) {
        block.kind = Block::Kind::text;
        block.text.assign(index == 0 ? head_ : polygon_count_);
        return;
    }
    bool vertices = index <= vertex_blocks_;
    // Counts from 0 within its own section: with 3 vertex blocks, index 3 gives part 2, and index
    // 5 gives 5 - 2 - 3 = 0.
    size_t part = vertices ? index - 1 : index - 2 - vertex_blocks_;
    if (vertices && merged_) {
        block.kind = Block::Kind::kept;
        block.first = static_cast<int64_t>(part * kept_block);
        // For a kept block this field holds a number of vertices, not triangles. The minimum
        // shortens the last block to what remains.
        block.triangles = static_cast<size_t>(std::min<uint64_t>(kept_block, kept_ - part * kept_block));
        return;
    }
    int64_t first = static_cast<int64_t>(part * vertex_block);
    block.triangles = static_cast<size_t>(std::min<int64_t>(vertex_block, triangles_ - first));
    block.first = first;
    if (!vertices) {
        block.kind = Block::Kind::polygons;
        // Used only if colours are taken by polygons. input_bytes stays 0, so bytes read a second
        // time do not count as progress.
        block.offset = records_ + stl_record_size * static_cast<uint64_t>(first);
    } else if (reader_ == nullptr) {
        block.kind = Block::Kind::records_at;
        block.offset = records_ + stl_record_size * static_cast<uint64_t>(first);
        block.input_bytes = block.triangles * stl_record_size;
    } else {
        block.kind = Block::Kind::records;   // read from the reader in file order
    }
}

// Polygon and kept blocks also have triangles set, so only the kinds that carry records add to the
// triangle count and the tally; otherwise triangles would count twice. The counters are atomic and
// relaxed, as they order no other data, while the report's tally needs the mutex.
void BlockCounter::count(const Block& block)
{
    bool records = block.kind == Block::Kind::records || block.kind == Block::Kind::records_at;
    if (records && settings_.triangles_done != nullptr)
        settings_.triangles_done->fetch_add(block.triangles, std::memory_order_relaxed);
    if (settings_.bytes_done != nullptr)
        settings_.bytes_done->fetch_add(block.input_bytes, std::memory_order_relaxed);
    if (settings_.report != nullptr && records) {
        std::lock_guard<std::mutex> lock(mutex_);
        settings_.report->tally.add(block.tally);
    }
}

void output_failed(const ConversionSettings& settings)
{
    if (settings.output_failed != nullptr)
        *settings.output_failed = true;
}

// Counts a block only after the sink has accepted its text, so progress never includes a failed
// block.
bool write_block(const Block& block, ByteSink& sink, BlockCounter& counter, std::string* error)
{
    if (block.failed) {
        *error = block.error;
        return false;
    }
    if (!sink.write(block.text.data(), block.text.size(), error))
        return false;
    counter.count(block);
    return true;
}

// Writes the blocks in order, at most 64 texts to a call of the sink: 150 blocks go out as 64, 64
// and 22. A failed block stops its group before any of that group is written, but earlier groups
// have already gone to the sink.
bool write_blocks(std::span<const Block* const> blocks, ByteSink& sink, BlockCounter& counter, std::string* error)
{
    constexpr size_t texts_a_write = 64;
    std::string_view texts[texts_a_write];
    size_t count = std::min(blocks.size(), std::size(texts));
    for (size_t i = 0; i < count; ++i) {
        if (blocks[i]->failed) {
            *error = blocks[i]->error;
            return false;
        }
        texts[i] = {blocks[i]->text.data(), blocks[i]->text.size()};
    }
    if (!sink.write_pieces({texts, count}, error))
        return false;
    for (size_t i = 0; i < count; ++i)
        counter.count(*blocks[i]);
    // The rest is handled by recursion, one level for each further group of up to 64.
    return count == blocks.size() || write_blocks(blocks.subspan(count), sink, counter, error);
}
