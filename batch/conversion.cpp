// The conversion pipeline: the NFF file as a numbered list of blocks (the
// head, vertex blocks of STL records, the polygon count, polygon blocks).
// Workers take the next number, read and format that block into a slot of a
// ring, and either store it at its final offset into a mapped output file or
// leave it for the calling thread to write in order. An ASCII file is parsed
// first into binary records and then converted as those.
#include "batch/conversion.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "batch/ascii_parser.h"
#include "batch/mapped_output.h"
#include "batch/nff_format.h"
#include "batch/record_spool.h"
#include "batch/stl_input.h"

namespace {

constexpr size_t vertex_block = 1024;      // triangles of a vertex block
constexpr size_t polygon_block = 1024;     // triangles of a polygon block
constexpr unsigned most_threads = 64;      // threads of one file; memory grows with them
constexpr unsigned slots_per_thread = 4;   // room for blocks done out of order behind a slow one

#ifdef MADV_HUGEPAGE
void ask_for_huge_pages(void* memory, size_t size)
{
    madvise(memory, size, MADV_HUGEPAGE);
}
#else
void ask_for_huge_pages(void*, size_t) {}
#endif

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
        void* base = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            throw std::bad_alloc();
        base_ = static_cast<char*>(base);
        ask_for_huge_pages(base_, size_);
    }
    ~PageArena() { munmap(base_, size_); }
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

// A piece of the NFF file: ready text, STL records to read and format, or
// polygon lines.
struct Block {
    enum class Kind : int32_t { text, records_at, polygons } kind = Kind::text;
    std::vector<char> records;     // read records where no room is given
    char* record_room = nullptr;   // where a ring's block reads its records
    uint64_t offset = 0;           // where the records of a records_at block are
    int64_t first = 0;             // the first triangle of a polygon block
    size_t triangles = 0;
    uint64_t input_bytes = 0;
    TextBuffer text;
    bool failed = false;
    std::string error;
};

// The blocks of one conversion by number: the head, the vertex blocks, the
// polygon count and the polygon blocks.
class BlockPlan {
public:
    // count: the head's count; records: where record 0 is in the source.
    BlockPlan(std::string_view stl_name, int32_t count, uint64_t records)
        : triangles_(nff_triangles(count)), records_(records),
          blocks_of_((static_cast<size_t>(triangles_) + vertex_block - 1) / vertex_block),
          head_(nff_head(stl_name, count)), polygon_count_(nff_polygon_count(count))
    {
    }
    size_t size() const { return 2 + 2 * blocks_of_; }
    int64_t triangles() const { return triangles_; }

    void describe(size_t index, Block& block) const
    {
        block.triangles = 0;
        block.input_bytes = 0;
        block.failed = false;
        if (index == 0 || index == 1 + blocks_of_) {
            block.kind = Block::Kind::text;
            block.text.assign(index == 0 ? head_ : polygon_count_);
            return;
        }
        bool vertices = index <= blocks_of_;
        size_t part = vertices ? index - 1 : index - 2 - blocks_of_;
        int64_t first = static_cast<int64_t>(part * vertex_block);
        block.triangles = static_cast<size_t>(std::min<int64_t>(vertex_block, triangles_ - first));
        if (vertices) {
            block.kind = Block::Kind::records_at;
            block.offset = records_ + stl_record_size * static_cast<uint64_t>(first);
            block.input_bytes = block.triangles * stl_record_size;
        } else {
            block.kind = Block::Kind::polygons;
            block.first = first;
        }
    }

private:
    int64_t triangles_;
    uint64_t records_;
    size_t blocks_of_;   // vertex blocks, and as many polygon blocks
    std::string head_;
    std::string polygon_count_;
};

// Reads and formats one block; the source reads at offsets from any thread.
void format_block(Block& block, ByteSource& source, NffVertexTexts& vertex_texts, bool zero_based)
{
    switch (block.kind) {
    case Block::Kind::text:
        return;
    case Block::Kind::records_at: {
        char* records = block.record_room;
        if (records == nullptr) {
            block.records.resize(block.triangles * stl_record_size);
            records = block.records.data();
        }
        if (!source.read(block.offset, records, block.triangles * stl_record_size, &block.error)) {
            block.failed = true;
            return;
        }
        block.text.end_at(
            vertex_texts.write(records, block.triangles, block.text.room(nff_vertex_room(block.triangles))));
        return;
    }
    case Block::Kind::polygons:
        block.text.end_at(nff_write_polygons(block.first, block.triangles, zero_based,
                                             block.text.room(nff_polygon_room(block.triangles))));
        return;
    }
}

// Counts a block that has gone to its place.
void count_block(const Block& block, const ConversionSettings& settings)
{
    if (block.kind == Block::Kind::records_at && settings.triangles_done != nullptr)
        settings.triangles_done->fetch_add(block.triangles, std::memory_order_relaxed);
    if (settings.bytes_done != nullptr)
        settings.bytes_done->fetch_add(block.input_bytes, std::memory_order_relaxed);
}

// Writes a formatted block in order; false with the reason on failure.
bool write_block(const Block& block, ByteSink& sink, const ConversionSettings& settings, std::string* error)
{
    if (block.failed) {
        *error = block.error;
        return false;
    }
    if (!sink.write(block.text.data(), block.text.size(), error)) {
        if (settings.output_failed != nullptr)
            *settings.output_failed = true;
        return false;
    }
    count_block(block, settings);
    return true;
}

// The whole file on the calling thread, written in order.
bool run_inline(const BlockPlan& plan, ByteSource& source, ByteSink& sink, const ConversionSettings& settings,
                std::string* error)
{
    Block block;
    auto vertex_texts = std::make_unique<NffVertexTexts>();
    for (size_t i = 0; i < plan.size(); ++i) {
        plan.describe(i, block);
        format_block(block, source, *vertex_texts, settings.zero_based);
        if (!write_block(block, sink, settings, error))
            return false;
    }
    return true;
}

// Threads take block numbers in turn and format each into slot number % slots.
// A slot's turn tells who may use it: 2 n when block n may be formatted into
// it, 2 n + 1 when block n is formatted and waits to be written. Each waiter
// waits on its own slot's turn, so a change wakes only the thread it concerns.
class FormatRing {
public:
    // Every buffer is taken here from one arena: no worker allocates or
    // frees memory while the file is converted.
    FormatRing(const BlockPlan& plan, unsigned threads, ByteSource& source, const ConversionSettings& settings,
               MappedOutput* mapped)
        : plan_(plan), slots_(slots_per_thread * threads),
          arena_(slots_.size() * (text_room + record_room + 64) + threads * (NffVertexTexts::storage_size() + 64)),
          source_(source), settings_(settings), mapped_(mapped), threads_(threads)
    {
        for (size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].block.text.use(arena_.take(text_room), text_room);
            slots_[i].block.record_room = arena_.take(record_room);
            slots_[i].turn.store(free_turn(i), std::memory_order_relaxed);
        }
        for (unsigned i = 0; i < threads; ++i)
            vertex_texts_.push_back(std::make_unique<NffVertexTexts>(arena_.take(NffVertexTexts::storage_size())));
    }
    FormatRing(const FormatRing&) = delete;
    FormatRing& operator=(const FormatRing&) = delete;

    // Stores every block into the mapped output, the calling thread one of
    // the workers; the file's size in *size.
    bool run_mapped(uint64_t* size, std::string* error)
    {
        std::vector<std::thread> workers;
        for (unsigned i = 1; i < threads_; ++i)
            workers.emplace_back([this, i] { work(*vertex_texts_[i]); });
        work(*vertex_texts_[0]);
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
        std::vector<std::thread> workers;
        for (unsigned i = 1; i < threads_; ++i)
            workers.emplace_back([this, i] { work(*vertex_texts_[i]); });
        for (size_t n = 0; n < plan_.size() && !failed_.load(std::memory_order_acquire); ++n) {
            Slot& slot = slot_of(n);
            if (!wait_for(slot, done_turn(n)))
                break;
            std::string reason;
            if (!write_block(slot.block, sink, settings_, &reason)) {
                fail(reason);
                break;
            }
            release(slot, n);
        }
        fail_if_unfinished();
        for (std::thread& worker : workers)
            worker.join();
        return result(error);
    }

private:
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

    // Waits until the slot's turn is wanted; false when the conversion failed meanwhile.
    bool wait_for(Slot& slot, uint32_t wanted)
    {
        for (;;) {
            uint32_t turn = slot.turn.load(std::memory_order_acquire);
            if (turn == wanted)
                return true;
            if (failed_.load(std::memory_order_acquire))
                return false;
            slot.turn.wait(turn, std::memory_order_acquire);
        }
    }

    void release(Slot& slot, size_t n)
    {
        slot.turn.store(free_turn(n + slots_.size()), std::memory_order_release);
        slot.turn.notify_all();   // at most the one thread that takes block n + slots
    }

    // Records the first failure and wakes every waiter so that all stop.
    void fail(const std::string& reason)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failed_.load(std::memory_order_relaxed))
                error_ = reason;
            failed_.store(true, std::memory_order_release);
        }
        for (Slot& slot : slots_) {
            slot.turn.fetch_or(uint32_t{1} << 31, std::memory_order_acq_rel);
            slot.turn.notify_all();
        }
    }
    // The ordered writer stopped early: the workers must not wait for it.
    void fail_if_unfinished()
    {
        if (!failed_.load(std::memory_order_acquire) && next_.load() < plan_.size())
            fail("the conversion stopped early");
    }

    bool result(std::string* error)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_.load(std::memory_order_relaxed))
            *error = error_;
        return !failed_.load(std::memory_order_relaxed);
    }

    // Formats the next block by number, and stores placed blocks first
    // wherever there are some: storing frees slots for the blocks behind.
    void work(NffVertexTexts& vertex_texts)
    {
        for (;;) {
            if (mapped_ != nullptr && !store_placed())
                return;
            size_t n = next_.fetch_add(1, std::memory_order_relaxed);
            if (n >= plan_.size() || failed_.load(std::memory_order_acquire))
                return;
            Slot& slot = slot_of(n);
            if (!wait_for(slot, free_turn(n)))
                return;
            plan_.describe(n, slot.block);
            format_block(slot.block, source_, vertex_texts, settings_.zero_based);
            if (mapped_ == nullptr) {
                slot.turn.store(done_turn(n), std::memory_order_release);
                slot.turn.notify_all();   // only the writing thread waits for it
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
                if (settings_.output_failed != nullptr)
                    *settings_.output_failed = true;
                fail(reason);
                return false;
            }
            count_block(slot.block, settings_);
            release(slot, k);
        }
    }

    static constexpr size_t text_room = std::max(nff_vertex_room(vertex_block), nff_polygon_room(polygon_block));
    static constexpr size_t record_room = vertex_block * stl_record_size;

    const BlockPlan& plan_;
    std::vector<Slot> slots_;
    PageArena arena_;
    std::vector<std::unique_ptr<NffVertexTexts>> vertex_texts_;
    ByteSource& source_;
    const ConversionSettings& settings_;
    MappedOutput* mapped_;
    unsigned threads_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::string error_;
    std::mutex place_mutex_;
    std::atomic<size_t> placed_{0};   // blocks given their offsets
    uint64_t placed_end_ = 0;         // the end of the last of them, under place_mutex_
    std::atomic<size_t> stored_{0};   // placed blocks taken to be stored
};

// Converts the records of plan from source into the output: in place into a
// mapped file where the settings give one and it takes it, in order into sink
// otherwise.
bool convert_plan(const BlockPlan& plan, ByteSource& source, ByteSink& sink, const ConversionSettings& settings,
                  std::string* error)
{
    unsigned threads = std::min(std::max(settings.threads, 1u), most_threads);
    // Small files are not worth the threads.
    if (threads == 1 || plan.triangles() <= static_cast<int64_t>(vertex_block))
        return run_inline(plan, source, sink, settings, error);
    std::unique_ptr<MappedOutput> mapped;
    if (settings.output_descriptor >= 0) {
        MappedOutput::Opened opened = MappedOutput::open(settings.output_descriptor, &mapped, error);
        if (opened == MappedOutput::Opened::failed) {
            if (settings.output_failed != nullptr)
                *settings.output_failed = true;
            return false;
        }
    }
    if (mapped == nullptr) {
        // The writing thread is one of the threads; one formats at least.
        FormatRing ring(plan, std::max(threads, 2u), source, settings, nullptr);
        return ring.run_ordered(sink, error);
    }
    FormatRing ring(plan, threads, source, settings, mapped.get());
    uint64_t size = 0;
    if (!ring.run_mapped(&size, error))
        return false;
    if (!mapped->finish(size, error)) {
        if (settings.output_failed != nullptr)
            *settings.output_failed = true;
        return false;
    }
    return true;
}

}   // namespace

bool batch_convert(ByteSource& source, std::string_view stl_name, ByteSink& sink, const ConversionSettings& settings,
                   std::string* error)
{
    bool read = true;
    StlKind kind = stl_kind(source, error, &read);
    if (!read)
        return false;
    if (kind == StlKind::binary) {
        int32_t count = 0;
        if (!stl_count_field(source, &count, error))
            return false;
        if (settings.triangles_total != nullptr)
            settings.triangles_total->fetch_add(static_cast<uint64_t>(nff_triangles(count)), std::memory_order_relaxed);
        return convert_plan(BlockPlan(stl_name, count, stl_head_size), source, sink, settings, error);
    }
    // ASCII: parsed once into records, then converted as a binary file's
    // records once the count is known.
    RecordSpool spool;
    uint64_t facets = 0;
    if (!ascii_parse(source, std::max(settings.threads, 1u), spool, &facets, settings.bytes_done, error))
        return false;
    if (facets > INT32_MAX) {
        *error = "more facets than a count field holds";
        return false;
    }
    if (settings.triangles_total != nullptr)
        settings.triangles_total->fetch_add(facets, std::memory_order_relaxed);
    ConversionSettings records_settings = settings;
    records_settings.bytes_done = nullptr;   // the text is counted as it is parsed
    return convert_plan(BlockPlan(stl_name, static_cast<int32_t>(facets), 0), spool.source(), sink, records_settings,
                        error);
}
