// The conversion pipeline: blocks (ready text, records at an offset, parsed
// ASCII records, polygon numbers) are made in order on the calling thread,
// read and formatted by a ring of workers, and written in order as each one
// is done; memory stays within the ring.
#include "batch/conversion.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/nff_format.h"
#include "batch/nff_writer.h"
#include "batch/stl_input.h"

namespace {

constexpr size_t vertex_block = 4096;    // triangles of a vertex block
constexpr size_t polygon_block = 4096;   // triangles of a polygon block
constexpr unsigned most_threads = 16;    // formatting threads of one file; memory grows with them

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
// a handful of page faults on the calling thread instead of thousands.
class PageArena {
public:
    explicit PageArena(size_t size)
        : size_((size + huge_page - 1) / huge_page * huge_page),
          base_(static_cast<char*>(std::aligned_alloc(huge_page, size_)))
    {
        if (base_ == nullptr)
            throw std::bad_alloc();
        ask_for_huge_pages(base_, size_);
        std::memset(base_, 0, size_);
    }
    ~PageArena() { std::free(base_); }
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
    char* base_;
    size_t used_ = 0;
};

// A piece of the NFF file: ready text, STL records to read or already read
// and to format, vertex lines a collecting writer keeps, or polygon lines.
struct Block {
    enum class Kind : int32_t { text, records_at, records, kept, polygons } kind = Kind::text;
    std::vector<char> records;     // parsed records, and read ones without a ring
    char* record_room = nullptr;   // where a ring's records_at block reads its records
    uint64_t offset = 0;           // where the records of a records_at block are
    int64_t first = 0;             // the first triangle of a polygon block, the first vertex of a kept one
    size_t triangles = 0;          // or vertices of a kept block
    uint64_t input_bytes = 0;
    TextBuffer text;
    NffTally tally;
    bool failed = false;
    bool out_of_memory = false;   // a worker's failure, thrown again on the writing thread
    std::string error;
    bool formatted = false;
};

// Reads (records_at) and formats one block; the source reads at offsets from
// any thread.
void format_block(Block& block, ByteSource& source, NffWriter& writer)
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
        char* out = block.text.room(nff_vertex_room(block.triangles));
        block.text.end_at(writer.take(records, block.triangles, out, block.tally));
        block.failed = !writer.ok(&block.error);
        return;
    }
    case Block::Kind::records: {
        char* out = block.text.room(nff_vertex_room(block.triangles));
        block.text.end_at(writer.take(block.records.data(), block.triangles, out, block.tally));
        block.failed = !writer.ok(&block.error);
        return;
    }
    case Block::Kind::kept:
        block.text.end_at(writer.kept_vertices(static_cast<uint64_t>(block.first), block.triangles,
                                               block.text.room(block.triangles * NffWriter::kept_line_room)));
        return;
    case Block::Kind::polygons:
        block.text.end_at(
            writer.polygons(block.first, block.triangles, block.text.room(nff_polygon_room(block.triangles))));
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
    BlockMaker(std::string head, std::string object_name, int32_t count, RecordReader* parser, const NffWriter& writer)
        : parser_(parser), writer_(writer), count_(count), triangles_(nff_triangles(count)), head_(std::move(head)),
          object_name_(std::move(object_name)), phase_(writer.streams() ? Phase::head : Phase::vertices)
    {
    }

    Made make(Block& block, std::string* error)
    {
        block.triangles = 0;
        block.input_bytes = 0;
        block.failed = false;
        block.out_of_memory = false;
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
        if (parser_ == nullptr) {
            block.kind = Block::Kind::records_at;
            block.offset = stl_head_size + stl_record_size * static_cast<uint64_t>(done_);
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
    const NffWriter& writer_;
    int32_t count_;
    int64_t triangles_;
    std::string head_;
    std::string object_name_;
    Phase phase_;
    int64_t done_ = 0;
    uint64_t kept_ = 0;
};

// Writes a formatted block and counts it; false with the reason on failure.
bool write_block(const Block& block, ByteSink& sink, const ConversionSettings& settings, std::string* error)
{
    if (block.out_of_memory)
        throw std::bad_alloc();
    if (block.failed) {
        *error = block.error;
        return false;
    }
    if (settings.report != nullptr)
        settings.report->tally.add(block.tally);
    if (!sink.write(block.text.data(), block.text.size(), error))
        return false;
    bool records = block.kind == Block::Kind::records || block.kind == Block::Kind::records_at;
    if (records && settings.triangles_done != nullptr)
        settings.triangles_done->fetch_add(block.triangles, std::memory_order_relaxed);
    if (settings.bytes_done != nullptr)
        settings.bytes_done->fetch_add(block.input_bytes, std::memory_order_relaxed);
    return true;
}

// The whole file on the calling thread.
bool run_inline(BlockMaker& maker, NffWriter& writer, ByteSource& source, ByteSink& sink,
                const ConversionSettings& settings, std::string* error)
{
    Block block;
    for (;;) {
        Made made = maker.make(block, error);
        if (made == Made::failed)
            return false;
        if (made == Made::end)
            return true;
        format_block(block, source, writer);
        if (!write_block(block, sink, settings, error))
            return false;
    }
}

// Workers read and format the blocks of a ring; the calling thread makes and
// writes them.
class FormatRing {
public:
    // Every buffer is taken here from one arena, allocated and written once
    // at its full size: no worker allocates, frees or first touches memory
    // while the file is converted (page faults of many threads at once are slow).
    FormatRing(unsigned threads, ByteSource& source, const NffStyle& style)
        : ring_(threads + 2),
          arena_(ring_.size() * (text_room + record_room + 64) + threads * (nff_streaming_storage() + 64)),
          source_(source)
    {
        for (Block& block : ring_) {
            block.text.use(arena_.take(text_room), text_room);
            block.record_room = arena_.take(record_room);
        }
        for (unsigned i = 0; i < threads; ++i)
            writers_.push_back(nff_streaming_writer(style, arena_.take(nff_streaming_storage())));
        // Fewer workers when the system gives fewer threads (or no memory for
        // one); none is a failure, and no started one is left unjoined.
        try {
            for (unsigned i = 0; i < threads; ++i)
                workers_.emplace_back([this, i] { work(*writers_[i]); });
        } catch (...) {
            if (workers_.empty())
                throw;
        }
    }
    ~FormatRing()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        work_ready_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }
    FormatRing(const FormatRing&) = delete;
    FormatRing& operator=(const FormatRing&) = delete;

    bool run(BlockMaker& maker, ByteSink& sink, const ConversionSettings& settings, std::string* error)
    {
        size_t made = 0;
        size_t written = 0;
        bool ended = false;
        for (;;) {
            while (!ended && made - written < ring_.size()) {
                Block& block = ring_[made % ring_.size()];
                Made result = maker.make(block, error);
                if (result == Made::failed)
                    return false;
                if (result == Made::end) {
                    ended = true;
                    break;
                }
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    block.formatted = false;
                    queue_.push_back(&block);
                }
                work_ready_.notify_one();
                ++made;
            }
            if (written == made)
                return true;
            Block& block = ring_[written % ring_.size()];
            {
                std::unique_lock<std::mutex> lock(mutex_);
                block_done_.wait(lock, [&block] { return block.formatted; });
            }
            if (!write_block(block, sink, settings, error))
                return false;
            ++written;
        }
    }

private:
    void work(NffWriter& writer)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            Block* block = queue_.front();
            queue_.pop_front();
            lock.unlock();
            try {
                format_block(*block, source_, writer);
            } catch (const std::bad_alloc&) {
                block->failed = true;
                block->out_of_memory = true;
            }
            lock.lock();
            block->formatted = true;
            block_done_.notify_all();
        }
    }

    static constexpr size_t text_room = std::max(nff_vertex_room(vertex_block), nff_polygon_room(polygon_block));
    static constexpr size_t record_room = vertex_block * stl_record_size;

    std::vector<Block> ring_;
    PageArena arena_;
    std::vector<std::unique_ptr<NffWriter>> writers_;
    ByteSource& source_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable block_done_;
    std::deque<Block*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}   // namespace

bool batch_convert_records(int32_t count, RecordReader* reader, ByteSource& source, std::string_view stl_name,
                           ByteSink& sink, const ConversionSettings& settings, std::string* error)
{
    if (settings.triangles_total != nullptr)
        settings.triangles_total->fetch_add(static_cast<uint64_t>(nff_triangles(count)), std::memory_order_relaxed);
    NffStyle style{settings.one_based, settings.lossless,
                   settings.as_window ? NffObjectNameRule::window : NffObjectNameRule::file_name};
    std::unique_ptr<NffWriter> writer =
        settings.merge ? nff_merging_writer(style, nff_triangles(count)) : nff_streaming_writer(style);
    std::string head = settings.as_window ? nff_head(stl_name, count) : std::string();
    std::string object_name = settings.object_name.empty() ? nff_object_name(style.object_name, stl_name)
                                                           : nff_clean_object_name(settings.object_name);
    BlockMaker maker(head, object_name, count, reader, *writer);
    bool converted = false;
    // Small files are not worth the threads; a collecting writer takes its records in order.
    if (settings.threads <= 1 || !writer->streams() || nff_triangles(count) <= static_cast<int64_t>(vertex_block)) {
        converted = run_inline(maker, *writer, source, sink, settings, error);
    } else {
        // Without the memory or a thread for the ring, the file is converted
        // on this thread alone; the bytes are the same.
        std::optional<FormatRing> ring;
        try {
            ring.emplace(std::min(settings.threads, most_threads), source, style);
        } catch (const std::bad_alloc&) {
        } catch (const std::system_error&) {
        }
        converted =
            ring ? ring->run(maker, sink, settings, error) : run_inline(maker, *writer, source, sink, settings, error);
    }
    if (converted && settings.report != nullptr) {
        settings.report->triangles = nff_triangles(count);
        settings.report->vertices = writer->vertex_count(nff_triangles(count));
    }
    return converted;
}
