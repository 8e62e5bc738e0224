// The conversion of a file's records: the NFF file as a numbered list of
// blocks (the head, vertex blocks of STL records, the polygon count, polygon
// blocks). With a streaming writer, threads take the next number, read and
// format that block into a slot of a ring, and either store it at its final
// offset into a mapped output file or leave it for the calling thread to
// write in order. A collecting writer takes its records in order on one
// thread, or by place on several threads, which then merge them and format
// and store its blocks in the same way.
#include "batch/conversion.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/mapped_output.h"
#include "batch/nff_format.h"
#include "batch/nff_writer.h"
#include "batch/stl_input.h"
#include "batch/system_calls.h"

namespace {

constexpr size_t vertex_block = 1024;      // triangles of a vertex block
constexpr size_t polygon_block = 1024;     // triangles of a polygon block
constexpr unsigned most_threads = 64;      // threads of one file; memory grows with them
constexpr unsigned slots_per_thread = 4;   // room for blocks done out of order behind a slow one

// A text whose bytes are not cleared when it grows: only written pages are
// touched. Its room is its own or a part of a PageArena.
class TextBuffer {
public:
    char* room(size_t size)
    {
        if (size > capacity_) {
            owned_ = std::make_unique_for_overwrite<char[]>(size);
            base_ = owned_.get();
            capacity_ = size;
        }
        return base_;
    }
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

// Zeroed memory in one piece, on huge pages where the system grants them:
// a handful of page faults, each clearing 2 MiB on the thread that first
// touches it, instead of thousands; untouched parts cost nothing.
class PageArena {
public:
    explicit PageArena(size_t size) : size_((size + huge_page - 1) / huge_page * huge_page)
    {
        void* base = zeroed_pages(size_);
        if (base == nullptr)
            throw std::bad_alloc();
        base_ = static_cast<char*>(base);
    }
    ~PageArena() { release_pages(base_, size_); }
    PageArena(const PageArena&) = delete;
    PageArena& operator=(const PageArena&) = delete;

    // The next size bytes, aligned for any entry.
    char* take(size_t size)
    {
        char* part = base_ + used_;
        used_ += (size + 63) / 64 * 64;
        return part;
    }

private:
    static constexpr size_t huge_page = size_t{2} << 20;
    size_t size_;
    char* base_ = nullptr;
    size_t used_ = 0;
};

// A writer's large tables on huge pages where the system grants them: a
// table read at random then misses few address translations, and a few
// page faults clear it instead of thousands.
class HugePageTables : public NffTableMemory {
public:
    // Whole huge pages at a huge page's boundary; a small table from the
    // heap, where a huge page would cost more to clear than it saves.
    void* take(size_t size) override
    {
        if (size < small)
            return ::operator new(size);
        void* memory = zeroed_pages(rounded(size));
        if (memory == nullptr)
            throw std::bad_alloc();
        return memory;
    }
    void give_back(void* memory, size_t size) noexcept override
    {
        if (size < small)
            ::operator delete(memory);
        else
            release_pages(memory, rounded(size));
    }

private:
    static constexpr size_t huge_page = size_t{2} << 20;
    static constexpr size_t small = 2 * huge_page;
    static size_t rounded(size_t size) { return (size + huge_page - 1) / huge_page * huge_page; }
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

// Reads a block's records at its offset into the ring's room for them, or
// its own; null with the reason in the block when the read failed.
const char* read_records(Block& block, ByteSource& source)
{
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

// Reads (records_at) and formats one block; the source reads at offsets from
// any thread.
void format_block(Block& block, ByteSource& source, NffWriter& writer, const ColourTaking& taking)
{
    bool by_records = taking.colours != nullptr && !taking.by_polygons;
    switch (block.kind) {
    case Block::Kind::text:
        return;
    case Block::Kind::records_at: {
        const char* records = read_records(block, source);
        if (records == nullptr)
            return;
        if (by_records)
            taking.colours->take(block.first, records, block.triangles);
        char* out = block.text.room(nff_style_vertex_room(writer.style(), block.triangles));
        block.text.end_at(writer.take(block.first, records, block.triangles, out, block.tally));
        block.failed = !writer.ok(&block.error);
        return;
    }
    case Block::Kind::records: {
        if (by_records)
            taking.colours->take(block.first, block.records.data(), block.triangles);
        char* out = block.text.room(nff_style_vertex_room(writer.style(), block.triangles));
        block.text.end_at(writer.take(block.first, block.records.data(), block.triangles, out, block.tally));
        block.failed = !writer.ok(&block.error);
        return;
    }
    case Block::Kind::kept:
        block.text.end_at(writer.kept_vertices(static_cast<uint64_t>(block.first), block.triangles,
                                               block.text.room(nff_style_kept_room(writer.style(), block.triangles))));
        return;
    case Block::Kind::polygons:
        if (taking.colours != nullptr && taking.by_polygons) {
            const char* records = read_records(block, source);
            if (records == nullptr)
                return;
            taking.colours->take(block.first, records, block.triangles);
        }
        block.text.end_at(writer.polygons(block.first, block.triangles,
                                          block.text.room(nff_style_polygon_room(writer.style(), block.triangles))));
        return;
    }
}

enum class Made : int32_t { block, end, failed };

// Makes the blocks of one conversion in file order: the head, the vertex
// lines, the polygon count and the polygon lines. For a writer that collects
// the records first, the head and its kept vertex lines follow the records.
class BlockMaker {
public:
    // head: the head's lines, or empty to have them made from object_name
    // and the writer's vertex count.
    // records: where record 0 is in the source when there is no parser.
    BlockMaker(std::string head, std::string object_name, int32_t count, RecordReader* parser, NffWriter& writer,
               uint64_t records = stl_head_size)
        : parser_(parser), writer_(writer), count_(count), triangles_(nff_triangles(count)), records_(records),
          head_(std::move(head)), object_name_(std::move(object_name)),
          phase_(writer.streams() ? Phase::head : Phase::vertices)
    {
    }

    Made make(Block& block, std::string* error)
    {
        block.triangles = 0;
        block.input_bytes = 0;
        block.failed = false;
        block.tally = NffTally{};
        switch (phase_) {
        case Phase::head:
            block.kind = Block::Kind::text;
            block.text.assign(head_.empty() ? nff_head_of(object_name_, writer_.vertex_count(triangles_)) : head_);
            phase_ = writer_.streams() ? Phase::vertices : Phase::kept;
            return Made::block;
        case Phase::vertices:
            if (done_ < triangles_)
                return records(block, error);
            if (!writer_.streams()) {
                NffTally found;   // a writer that takes in order counts as it takes
                writer_.finish(found);
                if (!writer_.ok(error))
                    return Made::failed;
                phase_ = Phase::head;
                return make(block, error);
            }
            return polygon_count(block);
        case Phase::kept:
            if (kept_ < writer_.vertex_count(triangles_)) {
                block.kind = Block::Kind::kept;
                block.first = static_cast<int64_t>(kept_);
                block.triangles =
                    static_cast<size_t>(std::min<uint64_t>(3 * vertex_block, writer_.vertex_count(triangles_) - kept_));
                kept_ += block.triangles;
                return Made::block;
            }
            return polygon_count(block);
        case Phase::polygons:
            if (done_ == triangles_)
                return Made::end;
            block.kind = Block::Kind::polygons;
            block.first = done_;
            block.triangles = static_cast<size_t>(std::min<int64_t>(polygon_block, triangles_ - done_));
            done_ += static_cast<int64_t>(block.triangles);
            return Made::block;
        }
        return Made::end;
    }

private:
    enum class Phase : int32_t { head, vertices, kept, polygons };

    Made polygon_count(Block& block)
    {
        block.kind = Block::Kind::text;
        block.text.assign(nff_polygon_count(count_));
        phase_ = Phase::polygons;
        done_ = 0;
        return Made::block;
    }

    Made records(Block& block, std::string* error)
    {
        size_t wanted = static_cast<size_t>(std::min<int64_t>(vertex_block, triangles_ - done_));
        block.first = done_;
        if (parser_ == nullptr) {
            block.kind = Block::Kind::records_at;
            block.offset = records_ + stl_record_size * static_cast<uint64_t>(done_);
            block.triangles = wanted;
            block.input_bytes = wanted * stl_record_size;
        } else {
            block.kind = Block::Kind::records;
            block.records.clear();
            uint64_t before = parser_->offset();
            block.triangles = parser_->next(block.records, wanted, error);
            if (parser_->failed())
                return Made::failed;
            if (block.triangles != wanted) {
                *error = "the file changed while it was converted";
                return Made::failed;
            }
            block.input_bytes = parser_->offset() - before;
        }
        done_ += static_cast<int64_t>(block.triangles);
        return Made::block;
    }

    RecordReader* parser_;
    NffWriter& writer_;
    int32_t count_;
    int64_t triangles_;
    uint64_t records_;
    std::string head_;
    std::string object_name_;
    Phase phase_;
    int64_t done_ = 0;
    uint64_t kept_ = 0;
};

// Counts a block that has gone to its place, and adds what it held to the
// report; blocks may come from any thread.
class BlockCounter {
public:
    explicit BlockCounter(const ConversionSettings& settings) : settings_(settings) {}
    void count(const Block& block)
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

private:
    const ConversionSettings& settings_;
    std::mutex mutex_;
};

// Marks a failure as the output's, so that the message names the output.
void output_failed(const ConversionSettings& settings)
{
    if (settings.output_failed != nullptr)
        *settings.output_failed = true;
}

// Writes a formatted block in order and counts it; false with the reason on failure.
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

// The whole file on the calling thread.
bool run_inline(BlockMaker& maker, NffWriter& writer, ByteSource& source, ByteSink& sink, BlockCounter& counter,
                FacetColours* colours, std::string* error)
{
    Block block;
    for (;;) {
        Made made = maker.make(block, error);
        if (made == Made::failed)
            return false;
        if (made == Made::end)
            return true;
        format_block(block, source, writer, ColourTaking{colours, false});
        if (!write_block(block, sink, counter, error))
            return false;
    }
}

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
    int64_t triangles() const { return triangles_; }
    RecordReader* reader() const { return reader_; }
    // The vertex block's number among the vertex blocks (from 0) of block index.
    size_t vertex_part(size_t index) const { return index - 1; }

    void describe(size_t index, Block& block) const
    {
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
        size_t part = vertices ? index - 1 : index - 2 - vertex_blocks_;
        if (vertices && merged_) {
            block.kind = Block::Kind::kept;
            block.first = static_cast<int64_t>(part * kept_block);
            block.triangles = static_cast<size_t>(std::min<uint64_t>(kept_block, kept_ - part * kept_block));
            return;
        }
        int64_t first = static_cast<int64_t>(part * vertex_block);
        block.triangles = static_cast<size_t>(std::min<int64_t>(vertex_block, triangles_ - first));
        block.first = first;
        if (!vertices) {
            block.kind = Block::Kind::polygons;
            block.offset = records_ + stl_record_size * static_cast<uint64_t>(first);
        } else if (reader_ == nullptr) {
            block.kind = Block::Kind::records_at;
            block.offset = records_ + stl_record_size * static_cast<uint64_t>(first);
            block.input_bytes = block.triangles * stl_record_size;
        } else {
            block.kind = Block::Kind::records;   // read by the thread whose turn it is
        }
    }
    bool is_vertex_block(size_t index) const { return index >= 1 && index <= vertex_blocks_; }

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

// Threads take block numbers in turn and format each into slot number % slots.
// A slot's turn tells who may use it: 2 n when block n may be formatted into
// it, 2 n + 1 when block n is formatted and waits to be written. Each waiter
// waits on its own slot's turn, so a change wakes only the thread it concerns.
class FormatRing {
public:
    // Every buffer is taken here from one arena: no worker allocates or
    // frees memory while the file is converted. shared: the collecting
    // writer whose kept lines and polygons every thread formats, or null for
    // a streaming writer a thread.
    // colours: the facet colours polygon blocks take from their records,
    // read again from the source, or null.
    FormatRing(const BlockPlan& plan, unsigned threads, ByteSource& source, const NffStyle& style,
               const ConversionSettings& settings, BlockCounter& counter, MappedOutput* mapped,
               NffWriter* shared = nullptr, FacetColours* colours = nullptr)
        : plan_(plan), taking_{colours, true}, slots_(slots_per_thread * threads), text_room_(text_room(style)),
          arena_(slots_.size() * (text_room_ + record_room + 64) + threads * (nff_streaming_storage() + 64)),
          source_(source), settings_(settings), counter_(counter), mapped_(mapped), shared_(shared), threads_(threads)
    {
        for (size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].block.text.use(arena_.take(text_room_), text_room_);
            slots_[i].block.record_room = arena_.take(record_room);
            slots_[i].turn.store(free_turn(i), std::memory_order_relaxed);
        }
        for (unsigned i = 0; i < threads; ++i)
            writers_.push_back(nff_streaming_writer(style, arena_.take(nff_streaming_storage())));
    }
    FormatRing(const FormatRing&) = delete;
    FormatRing& operator=(const FormatRing&) = delete;

    // Stores every block into the mapped output, the calling thread one of
    // the workers; the file's size in *size.
    bool run_mapped(uint64_t* size, std::string* error)
    {
        std::vector<std::thread> workers = start_workers();
        work(writer_of(0));
        for (std::thread& worker : workers)
            worker.join();
        std::lock_guard<std::mutex> lock(place_mutex_);
        *size = placed_end_;
        return result(error);
    }

    // Writes every block to sink in order on the calling thread while the
    // other threads format them.
    bool run_ordered(ByteSink& sink, std::string* error)
    {
        std::vector<std::thread> workers = start_workers();
        if (workers.empty())   // the calling thread only writes: one must format
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        for (size_t n = 0; n < plan_.size() && !failed_.load(std::memory_order_acquire); ++n) {
            Slot& slot = slot_of(n);
            if (!wait_for(slot.turn, done_turn(n)))
                break;
            std::string reason;
            if (!write_block(slot.block, sink, counter_, &reason)) {
                fail(reason);
                break;
            }
            release(slot, n);
        }
        if (!failed_.load(std::memory_order_acquire) && next_.load() < plan_.size())
            fail("the conversion stopped early");
        for (std::thread& worker : workers)
            worker.join();
        return result(error);
    }

private:
    // Threads 1 and up; fewer when the system gives fewer threads (or no
    // memory for one), and no started one is left unjoined.
    std::vector<std::thread> start_workers()
    {
        std::vector<std::thread> workers;
        try {
            workers.reserve(threads_);
            for (unsigned i = 1; i < threads_; ++i)
                workers.emplace_back([this, i] { work(writer_of(i)); });
        } catch (const std::bad_alloc&) {
        } catch (const std::system_error&) {
        }
        return workers;
    }

    // The writer thread i formats with; a shared one is only read (its kept
    // lines and polygons), so every thread may use it at once.
    NffWriter& writer_of(unsigned i) { return shared_ != nullptr ? *shared_ : *writers_[i]; }

    struct Slot {
        Block block;
        std::atomic<uint32_t> turn{0};   // 32 bits: waited on with a futex of its own
        uint64_t offset = 0;             // where a mapped block goes
    };

    Slot& slot_of(size_t n) { return slots_[n % slots_.size()]; }
    // The turns of block n: its slot free for it, and the block formatted.
    // The top bit stays clear for a failure.
    static uint32_t free_turn(size_t n) { return static_cast<uint32_t>(2 * n); }
    static uint32_t done_turn(size_t n) { return static_cast<uint32_t>(2 * n + 1); }

    // Waits until a turn is wanted; false when the conversion failed meanwhile.
    bool wait_for(std::atomic<uint32_t>& turn, uint32_t wanted)
    {
        for (;;) {
            uint32_t now = turn.load(std::memory_order_acquire);
            if (now == wanted)
                return true;
            if (failed_.load(std::memory_order_acquire))
                return false;
            wait_while_equal(turn, now);
        }
    }

    void release(Slot& slot, size_t n)
    {
        slot.turn.store(free_turn(n + slots_.size()), std::memory_order_release);
        wake_all_waiting(slot.turn);   // at most the one thread that takes block n + slots
    }

    // Records the first failure (and whether it was the output's) and wakes
    // every waiter so that all stop.
    void fail(const std::string& reason, bool of_output = false)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failed_.load(std::memory_order_relaxed)) {
                error_ = reason;
                if (of_output)
                    output_failed(settings_);
            }
            failed_.store(true, std::memory_order_release);
        }
        for (Slot& slot : slots_) {
            slot.turn.fetch_or(uint32_t{1} << 31, std::memory_order_acq_rel);
            wake_all_waiting(slot.turn);
        }
        read_turn_.fetch_or(uint32_t{1} << 31, std::memory_order_acq_rel);
        wake_all_waiting(read_turn_);
    }

    bool result(std::string* error)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_.load(std::memory_order_relaxed))
            *error = error_;
        return !failed_.load(std::memory_order_relaxed);
    }

    // Reads a vertex block's records from the plan's reader, in file order:
    // the thread of vertex block v waits for the one of v - 1 to have read.
    void read_in_turn(size_t n, Block& block)
    {
        uint32_t turn = static_cast<uint32_t>(plan_.vertex_part(n));
        if (!wait_for(read_turn_, turn)) {
            block.failed = true;
            block.error = "the conversion stopped early";
            return;
        }
        RecordReader& reader = *plan_.reader();
        block.records.clear();
        uint64_t before = reader.offset();
        size_t wanted = block.triangles;
        block.triangles = reader.next(block.records, wanted, &block.error);
        block.failed = reader.failed() || block.triangles != wanted;
        if (!reader.failed() && block.triangles != wanted)
            block.error = "the file changed while it was converted";
        block.input_bytes = reader.offset() - before;
        read_turn_.store(turn + 1, std::memory_order_release);
        wake_all_waiting(read_turn_);
    }

    // Formats the next block by number, and stores placed blocks first
    // wherever there are some: storing frees slots for the blocks behind.
    void work(NffWriter& writer)
    {
        // No exception leaves a worker: running out of memory fails the file.
        try {
            work_blocks(writer);
        } catch (const std::bad_alloc&) {
            fail("memory exhausted");
        }
    }

    void work_blocks(NffWriter& writer)
    {
        for (;;) {
            if (mapped_ != nullptr && !store_placed())
                return;
            size_t n = next_.fetch_add(1, std::memory_order_relaxed);
            if (n >= plan_.size() || failed_.load(std::memory_order_acquire))
                return;
            Slot& slot = slot_of(n);
            if (!wait_for(slot.turn, free_turn(n)))
                return;
            plan_.describe(n, slot.block);
            if (plan_.reader() != nullptr && plan_.is_vertex_block(n))
                read_in_turn(n, slot.block);
            if (!slot.block.failed)
                format_block(slot.block, source_, writer, taking_);
            if (mapped_ == nullptr) {
                slot.turn.store(done_turn(n), std::memory_order_release);
                wake_all_waiting(slot.turn);   // only the writing thread waits for it
            } else if (!place(n)) {
                return;
            }
        }
    }

    // Gives the formatted block n, and those after it that waited for it,
    // their offsets in file order; they are then there to be stored.
    bool place(size_t n)
    {
        Slot& slot = slot_of(n);
        if (slot.block.failed) {
            fail(slot.block.error);
            return false;
        }
        std::lock_guard<std::mutex> lock(place_mutex_);
        slot.turn.store(done_turn(n), std::memory_order_relaxed);
        size_t placed = placed_.load(std::memory_order_relaxed);
        while (placed < plan_.size() && slot_of(placed).turn.load(std::memory_order_relaxed) == done_turn(placed)) {
            Slot& next = slot_of(placed);
            next.offset = placed_end_;
            placed_end_ += next.block.text.size();
            ++placed;
        }
        placed_.store(placed, std::memory_order_release);
        return true;
    }

    // Stores placed blocks as long as there are some not taken by another
    // thread; false when the conversion failed.
    bool store_placed()
    {
        for (;;) {
            size_t k = stored_.load(std::memory_order_relaxed);
            do {
                if (k >= placed_.load(std::memory_order_acquire))
                    return !failed_.load(std::memory_order_acquire);
            } while (!stored_.compare_exchange_weak(k, k + 1, std::memory_order_acq_rel));
            Slot& slot = slot_of(k);
            std::string reason;
            if (!mapped_->reserve(slot.offset + slot.block.text.size(), &reason) ||
                !mapped_->store(slot.offset, slot.block.text.data(), slot.block.text.size(), &reason)) {
                fail(reason, true);
                return false;
            }
            counter_.count(slot.block);
            release(slot, k);
        }
    }

    // Room for the text of any block: vertex lines, kept lines or polygon lines.
    static size_t text_room(const NffStyle& style)
    {
        return std::max({nff_style_vertex_room(style, vertex_block), nff_style_polygon_room(style, polygon_block),
                         nff_style_kept_room(style, BlockPlan::kept_block)});
    }
    static constexpr size_t record_room = vertex_block * stl_record_size;

    const BlockPlan& plan_;
    ColourTaking taking_;
    std::vector<Slot> slots_;
    size_t text_room_;
    PageArena arena_;
    std::vector<std::unique_ptr<NffWriter>> writers_;
    ByteSource& source_;
    const ConversionSettings& settings_;
    BlockCounter& counter_;
    MappedOutput* mapped_;
    NffWriter* shared_;
    unsigned threads_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::atomic<uint32_t> read_turn_{0};   // the vertex block whose records are read next
    std::mutex mutex_;
    std::string error_;
    std::mutex place_mutex_;
    std::atomic<size_t> placed_{0};   // blocks given their offsets
    uint64_t placed_end_ = 0;         // the end of the last of them, under place_mutex_
    std::atomic<size_t> stored_{0};   // placed blocks taken to be stored
};

// A streaming conversion on several threads: in place into a mapped file
// where the settings give one and it takes it, in order into sink otherwise.
bool run_ring(const BlockPlan& plan, unsigned threads, ByteSource& source, const NffStyle& style, ByteSink& sink,
              const ConversionSettings& settings, BlockCounter& counter, std::string* error,
              NffWriter* shared = nullptr, FacetColours* colours = nullptr)
{
    std::unique_ptr<MappedOutput> mapped;
    if (settings.output_descriptor >= 0) {
        MappedOutput::Opened opened = MappedOutput::open(settings.output_descriptor, &mapped, error);
        if (opened == MappedOutput::Opened::failed) {
            output_failed(settings);
            return false;
        }
    }
    if (mapped == nullptr) {
        // The writing thread is one of the threads; one formats at least.
        FormatRing ring(plan, std::max(threads, 2u), source, style, settings, counter, nullptr, shared, colours);
        return ring.run_ordered(sink, error);
    }
    FormatRing ring(plan, threads, source, style, settings, counter, mapped.get(), shared, colours);
    uint64_t size = 0;
    if (!ring.run_mapped(&size, error))
        return false;
    if (!mapped->finish(size, error)) {
        output_failed(settings);
        return false;
    }
    return true;
}

// Gives a writer that takes by place every record: in order from a reader,
// or read at their offsets in the source on threads threads at once.
bool take_by_place(int32_t count, RecordReader* reader, ByteSource& source, uint64_t records, NffWriter& writer,
                   unsigned threads, BlockCounter& counter, FacetColours* colours, std::string* error)
{
    int64_t triangles = nff_triangles(count);
    if (reader != nullptr) {
        Block block;
        block.kind = Block::Kind::records;
        for (int64_t done = 0; done < triangles;) {
            size_t wanted = static_cast<size_t>(std::min<int64_t>(vertex_block, triangles - done));
            block.records.clear();
            block.tally = NffTally{};
            uint64_t before = reader->offset();
            block.triangles = reader->next(block.records, wanted, error);
            if (reader->failed())
                return false;
            if (block.triangles != wanted) {
                *error = "the file changed while it was converted";
                return false;
            }
            block.input_bytes = reader->offset() - before;
            writer.take_at(done, block.records.data(), block.triangles, block.tally);
            if (colours != nullptr)
                colours->take(done, block.records.data(), block.triangles);
            counter.count(block);
            done += static_cast<int64_t>(wanted);
        }
        return true;
    }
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
                if (colours != nullptr)
                    colours->take(first, block.records.data(), block.triangles);
                counter.count(block);
            }
        } catch (const std::bad_alloc&) {
            stop("memory exhausted");
        }
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(threads);
        for (unsigned i = 1; i < threads; ++i)
            helpers.emplace_back(work);
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    if (failed.load(std::memory_order_acquire))
        *error = reason;
    return !failed.load(std::memory_order_acquire);
}

// A merging conversion on several threads: the records taken by place, the
// vertices merged on the writer's threads, then the merged file's blocks
// formatted and stored or written as a streaming file's are.
bool run_merged(const std::string& head, const std::string& object_name, int32_t count, RecordReader* reader,
                ByteSource& source, uint64_t records, NffWriter& writer, unsigned threads, const NffStyle& style,
                ByteSink& sink, const ConversionSettings& settings, BlockCounter& counter, std::string* error)
{
    if (!take_by_place(count, reader, source, records, writer, threads, counter, style.colours, error))
        return false;
    NffTally merged;
    writer.finish(merged);
    if (!writer.ok(error))
        return false;
    if (settings.report != nullptr)
        settings.report->tally.add(merged);
    uint64_t vertices = writer.vertex_count(nff_triangles(count));
    BlockPlan plan(head.empty() ? nff_head_of(object_name, vertices) : head, count, vertices);
    return run_ring(plan, threads, source, style, sink, settings, counter, error, &writer);
}

}   // namespace

bool batch_convert_records(int32_t count, RecordReader* reader, ByteSource& source, std::string_view stl_name,
                           ByteSink& sink, const ConversionSettings& settings, std::string* error, uint64_t records,
                           std::string_view header)
{
    if (settings.triangles_total != nullptr)
        settings.triangles_total->fetch_add(static_cast<uint64_t>(nff_triangles(count)), std::memory_order_relaxed);
    NffStyle style;
    static_cast<NffOptions&>(style) = {settings.one_based, settings.lossless,
                                       settings.as_window ? NffObjectNameRule::window : NffObjectNameRule::file_name};
    style.surface = settings.surface;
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
    // Small files are not worth the threads; a collecting writer takes its
    // records in order unless it takes them by place.
    if (writer->takes_by_place()) {
        converted = run_merged(head, object_name, count, reader, source, records, *writer, threads, style, sink,
                               settings, counter, error);
    } else if (threads == 1 || !writer->streams() || nff_triangles(count) <= static_cast<int64_t>(vertex_block) ||
               (colours && reader != nullptr)) {
        // Records that come in order from a reader cannot be read again for
        // the colours of their polygon lines: those take one thread.
        BlockMaker maker(head, object_name, count, reader, *writer, records);
        converted = run_inline(maker, *writer, source, sink, counter, style.colours, error);
    } else {
        BlockPlan plan(head, count, records, reader);
        converted = run_ring(plan, threads, source, style, sink, settings, counter, error, nullptr, style.colours);
    }
    if (converted && settings.report != nullptr) {
        settings.report->triangles = nff_triangles(count);
        settings.report->vertices = writer->vertex_count(nff_triangles(count));
        settings.report->coloured = colours ? colours->coloured() : 0;
    }
    return converted;
}
