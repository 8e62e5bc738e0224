// The conversion pipeline: blocks of records or polygon numbers are made in
// order on the calling thread, formatted by a ring of workers, and written
// in order as each one is done; memory stays within the ring.
#include "batch/conversion.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "batch/nff_format.h"
#include "batch/stl_input.h"

namespace {

constexpr size_t vertex_block = 8192;     // triangles of a vertex block
constexpr size_t polygon_block = 32768;   // triangles of a polygon block

// A piece of the NFF file: ready text, STL records to format, or polygon lines.
struct Block {
    enum class Kind : int32_t { text, records, polygons } kind = Kind::text;
    std::vector<char> records;
    int64_t first = 0;   // the first triangle of a polygon block
    size_t triangles = 0;
    uint64_t input_bytes = 0;
    std::string text;
    bool formatted = false;
};

void format_block(Block& block, NffVertexTexts& vertex_texts, bool zero_based)
{
    if (block.kind == Block::Kind::records) {
        block.text.clear();
        vertex_texts.append(block.records.data(), block.triangles, block.text);
    } else if (block.kind == Block::Kind::polygons) {
        block.text.clear();
        nff_append_polygons(block.first, block.triangles, zero_based, block.text);
    }
}

enum class Made : int32_t { block, end, failed };

// Makes the blocks of one conversion in file order.
class BlockMaker {
  public:
    BlockMaker(ByteSource& source, std::string_view stl_name, int32_t count, AsciiStlParser* parser)
        : source_(source), parser_(parser), count_(count), triangles_(nff_triangles(count)),
          head_(nff_head(stl_name, count))
    {
    }

    Made make(Block& block, std::string* error)
    {
        block.triangles = 0;
        block.input_bytes = 0;
        switch (phase_) {
        case Phase::head:
            block.kind = Block::Kind::text;
            block.text = head_;
            phase_ = Phase::vertices;
            return Made::block;
        case Phase::vertices:
            if (done_ < triangles_)
                return records(block, error);
            block.kind = Block::Kind::text;
            block.text = nff_polygon_count(count_);
            phase_ = Phase::polygons;
            done_ = 0;
            return Made::block;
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
    enum class Phase : int32_t { head, vertices, polygons };

    Made records(Block& block, std::string* error)
    {
        size_t wanted = static_cast<size_t>(std::min<int64_t>(vertex_block, triangles_ - done_));
        block.kind = Block::Kind::records;
        if (parser_ == nullptr) {
            block.records.resize(wanted * stl_record_size);
            uint64_t offset = stl_head_size + stl_record_size * static_cast<uint64_t>(done_);
            if (!source_.read(offset, block.records.data(), block.records.size(), error))
                return Made::failed;
            block.triangles = wanted;
            block.input_bytes = block.records.size();
        } else {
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

    ByteSource& source_;
    AsciiStlParser* parser_;
    int32_t count_;
    int64_t triangles_;
    std::string head_;
    Phase phase_ = Phase::head;
    int64_t done_ = 0;
};

void count_progress(const ConversionSettings& settings, const Block& block)
{
    if (block.kind == Block::Kind::records && settings.triangles_done != nullptr)
        settings.triangles_done->fetch_add(block.triangles, std::memory_order_relaxed);
    if (settings.bytes_done != nullptr)
        settings.bytes_done->fetch_add(block.input_bytes, std::memory_order_relaxed);
}

// The whole file on the calling thread.
bool run_inline(BlockMaker& maker, ByteSink& sink, const ConversionSettings& settings, std::string* error)
{
    Block block;
    NffVertexTexts vertex_texts;
    for (;;) {
        Made made = maker.make(block, error);
        if (made == Made::failed)
            return false;
        if (made == Made::end)
            return true;
        format_block(block, vertex_texts, settings.zero_based);
        if (!sink.write(block.text.data(), block.text.size(), error))
            return false;
        count_progress(settings, block);
    }
}

// Workers format the blocks of a ring; the calling thread makes and writes them.
class FormatRing {
  public:
    FormatRing(unsigned threads, bool zero_based) : ring_(2 * threads), zero_based_(zero_based)
    {
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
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
            if (!sink.write(block.text.data(), block.text.size(), error))
                return false;
            count_progress(settings, block);
            ++written;
        }
    }

  private:
    void work()
    {
        NffVertexTexts vertex_texts;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            Block* block = queue_.front();
            queue_.pop_front();
            lock.unlock();
            format_block(*block, vertex_texts, zero_based_);
            lock.lock();
            block->formatted = true;
            block_done_.notify_all();
        }
    }

    std::vector<Block> ring_;
    bool zero_based_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable block_done_;
    std::deque<Block*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}   // namespace

bool batch_convert(ByteSource& source, std::string_view stl_name, ByteSink& sink, const ConversionSettings& settings,
                   std::string* error)
{
    bool read = true;
    StlKind kind = stl_kind(source, error, &read);
    if (!read)
        return false;
    int32_t count = 0;
    if (kind == StlKind::ascii ? !ascii_stl_count(source, &count, error) : !stl_count_field(source, &count, error))
        return false;
    if (settings.triangles_total != nullptr)
        settings.triangles_total->fetch_add(static_cast<uint64_t>(nff_triangles(count)), std::memory_order_relaxed);

    AsciiStlParser parser(source);
    BlockMaker maker(source, stl_name, count, kind == StlKind::ascii ? &parser : nullptr);
    // Small files are not worth the threads.
    if (settings.threads <= 1 || nff_triangles(count) <= static_cast<int64_t>(vertex_block))
        return run_inline(maker, sink, settings, error);
    FormatRing ring(settings.threads, settings.zero_based);
    return ring.run(maker, sink, settings, error);
}
