// The NFF file of a conversion as a numbered list of blocks (the head,
// vertex blocks of STL records or of a merged file's kept vertex lines, the
// polygon count, polygon blocks), and what is done to one block: its records
// read, its lines formatted, the block written and counted.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "batch/input/byte_source.h"
#include "batch/input/stl_input.h"
#include "batch/output/byte_sink.h"
#include "batch/writing/conversion.h"
#include "batch/writing/nff_format.h"
#include "batch/writing/nff_writer.h"

constexpr size_t vertex_block = 1024;    // triangles of a vertex block
constexpr size_t polygon_block = 1024;   // triangles of a polygon block

// A text whose bytes are not cleared when it grows: only written pages are
// touched. Its room is its own or a part of a PageArena, with one byte
// before its start that a writer may borrow.
class TextBuffer {
public:
    char* room(size_t size)
    {
        if (size > capacity_) {
            owned_ = std::make_unique_for_overwrite<char[]>(1 + size);
            base_ = owned_.get() + 1;
            capacity_ = size;
        }
        return base_;
    }
    // storage: capacity bytes, and the byte before them.
    void use(char* storage, size_t capacity)
    {
        owned_.reset();
        base_ = storage;
        capacity_ = capacity;
    }
    void assign(const std::string& text)
    {
        std::copy(text.begin(), text.end(), room(text.size()));
        size_ = text.size();
    }
    void end_at(const char* end) { size_ = static_cast<size_t>(end - base_); }
    const char* data() const { return base_; }
    size_t size() const { return size_; }

private:
    std::unique_ptr<char[]> owned_;
    char* base_ = nullptr;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

// A piece of the NFF file: ready text, STL records to read or already read
// and to format, vertex lines a collecting writer keeps, or polygon lines.
struct Block {
    enum class Kind : int32_t { text, records_at, records, kept, polygons } kind = Kind::text;
    std::vector<char> records;     // parsed records, and read ones without a ring
    char* record_room = nullptr;   // where a ring's records_at block reads its records
    uint64_t offset = 0;           // where the records of a records_at or polygons block are
    int64_t first = 0;      // the first triangle of a block of records or polygons, the first vertex of a kept one
    size_t triangles = 0;   // or vertices of a kept block
    uint64_t input_bytes = 0;
    TextBuffer text;
    NffTally tally;
    bool failed = false;
    std::string error;
};

// Where the facet colours of a file come from for its polygon lines: the
// records as their blocks are taken, where every vertex block is formatted
// before the first polygon block; or, where polygon blocks may be formatted
// beside vertex blocks, the records read again by each polygon block.
struct ColourTaking {
    FacetColours* colours = nullptr;   // null: none to take
    bool by_polygons = false;
};

// The writer a block is formatted with: a streaming file's (one a thread),
// or a merged file's collecting writer, which takes the records of vertex
// blocks before it gives its kept lines and polygons.
struct BlockWriter {
    NffStreamingWriter* streaming = nullptr;
    NffCollectingWriter* collecting = nullptr;
    const NffWriter& lines() const
    {
        return streaming != nullptr ? static_cast<const NffWriter&>(*streaming) : *collecting;
    }
};

// Reads (records_at) and formats one block; the source reads at offsets from
// any thread.
void format_block(Block& block, ByteSource& source, BlockWriter writer, const ColourTaking& taking = {});

// Reads the next wanted records of reader into block (its records, the
// triangles and the input bytes they took); false with the reason when the
// reader fails or gives fewer than the count promised.
bool read_records(RecordReader& reader, size_t wanted, Block& block, std::string* error);

// The blocks of a conversion by number: the head, the vertex blocks, the
// polygon count and the polygon blocks. A streaming file's vertex blocks
// are of records, at offsets of the source or coming in order from a
// reader; a merged file's are of the vertex lines its writer keeps.
class BlockPlan {
public:
    // records: where record 0 is in the source.
    BlockPlan(std::string head, int32_t count, uint64_t records, RecordReader* reader)
        : triangles_(nff_triangles(count)), records_(records), reader_(reader),
          blocks_of_((static_cast<size_t>(triangles_) + vertex_block - 1) / vertex_block), vertex_blocks_(blocks_of_),
          head_(std::move(head)), polygon_count_(nff_polygon_count(count))
    {
    }
    // A merged file of kept vertex lines.
    BlockPlan(std::string head, int32_t count, uint64_t kept) : BlockPlan(std::move(head), count, 0, nullptr)
    {
        kept_ = kept;
        merged_ = true;
        vertex_blocks_ = static_cast<size_t>((kept + kept_block - 1) / kept_block);
    }
    size_t size() const { return 2 + vertex_blocks_ + blocks_of_; }
    RecordReader* reader() const { return reader_; }
    // The vertex block's number among the vertex blocks (from 0) of block index.
    size_t vertex_part(size_t index) const { return index - 1; }

    // Block index as a block to be read or formatted: its kind, what it
    // covers and where its records are.
    void describe(size_t index, Block& block) const;
    bool is_vertex_block(size_t index) const { return index >= 1 && index <= vertex_blocks_; }
    // The index after the last vertex block.
    size_t vertex_end() const { return 1 + vertex_blocks_; }

    // Kept vertex lines of a merged file's block: as many as fill the room
    // of a block of records' lines.
    static constexpr size_t kept_block = 3 * vertex_block;

private:
    int64_t triangles_;
    uint64_t records_;
    RecordReader* reader_;
    size_t blocks_of_;       // polygon blocks, and a streaming file's vertex blocks
    size_t vertex_blocks_;   // blocks of records or of kept vertex lines
    uint64_t kept_ = 0;      // a merged file's vertex lines
    bool merged_ = false;
    std::string head_;
    std::string polygon_count_;
};

// Counts a block that has gone to its place, and adds what it held to the
// report; blocks may come from any thread.
class BlockCounter {
public:
    explicit BlockCounter(const ConversionSettings& settings) : settings_(settings) {}
    void count(const Block& block);

private:
    const ConversionSettings& settings_;
    std::mutex mutex_;
};

// Marks a failure as the output's, so that the message names the output.
void output_failed(const ConversionSettings& settings);

// Writes a formatted block in order and counts it; false with the reason on failure.
bool write_block(const Block& block, ByteSink& sink, BlockCounter& counter, std::string* error);
// Writes formatted blocks in order, as one write where the sink can, and
// counts them; false with the reason on failure, a failed block's own.
bool write_blocks(std::span<const Block* const> blocks, ByteSink& sink, BlockCounter& counter, std::string* error);
