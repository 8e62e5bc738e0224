// The ring of formatting threads. Threads take the next block number, read
// and format that block into a slot of a ring, and either store it at its
// final offset into a mapped output file or leave it for the calling thread
// to write in order.
#include "batch/writing/format_ring.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "batch/output/mapped_output.h"
#include "batch/writing/helper_threads.h"
#include "batch/writing/nff_format.h"
#include "batch/writing/page_memory.h"
#include "platform/memory_map.h"

namespace {

constexpr unsigned slots_per_thread = 4;   // room for blocks done out of order behind a slow one

// Threads take block numbers in turn and format each into slot number % slots.
// A slot's turn tells who may use it: 2 n when block n may be formatted into
// it, 2 n + 1 when block n is formatted and waits to be written. Each waiter
// waits on its own slot's turn, so a change wakes only the thread it concerns.
class FormatRing {
public:
    // Every buffer is taken here from one arena: no worker allocates or
    // frees memory while the file is converted. shared: the collecting
    // writer whose kept lines and polygons every thread formats, or null for
    // a streaming writer a thread. colours: the facet colours polygon blocks
    // take from their records, read again from the source, or null.
    FormatRing(const BlockPlan& plan, unsigned threads, ByteSource& source, const NffStyle& style,
               const ConversionSettings& settings, BlockCounter& counter, MappedOutput* mapped,
               NffWriter* shared = nullptr, FacetColours* colours = nullptr)
        : plan_(plan), taking_{colours, true}, slots_(slots_per_thread * threads), text_room_(text_room(style)),
          arena_(slots_.size() * (1 + text_room_ + record_room + 2 * 64) + threads * (nff_streaming_storage() + 64)),
          source_(source), settings_(settings), counter_(counter), mapped_(mapped), shared_(shared), threads_(threads)
    {
        for (size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].block.text.use(arena_.take(1 + text_room_) + 1, text_room_);
            slots_[i].block.record_room = arena_.take(record_room);
            slots_[i].turn.store(free_turn(i), std::memory_order_relaxed);
        }
        for (unsigned i = 0; i < threads; ++i)
            writers_.push_back(nff_streaming_writer(style, arena_.take(nff_streaming_storage())));
        error_.reserve(error_room);   // so that telling a failure allocates nothing
    }
    FormatRing(const FormatRing&) = delete;
    FormatRing& operator=(const FormatRing&) = delete;

    // Stores every block into the mapped output, the calling thread one of
    // the workers; the file's size in *size.
    bool run_mapped(uint64_t* size, std::string* error)
    {
        HelperThreads workers(threads_, [this](unsigned i) { work(writer_of(i)); });
        work(writer_of(0));
        workers.join();
        std::lock_guard<std::mutex> lock(place_mutex_);
        *size = placed_end_;
        return result(error);
    }

    // Writes every block to sink in order on the calling thread while the
    // other threads format them.
    bool run_ordered(ByteSink& sink, std::string* error)
    {
        HelperThreads workers(threads_, [this](unsigned i) { work(writer_of(i)); });
        // The calling thread only writes: one must format. The system gives
        // no thread where it has no room for the thread's stack.
        if (workers.started() == 0)
            throw std::bad_alloc();
        // No exception leaves while the workers run: a sink that runs out of
        // memory collecting bytes fails the file.
        try {
            write_in_order(sink);
        } catch (const std::bad_alloc&) {
            fail("memory exhausted");
        }
        workers.join();
        return result(error);
    }

private:
    void write_in_order(ByteSink& sink)
    {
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
            host_wait_while_equal(turn, now);
        }
    }

    void release(Slot& slot, size_t n)
    {
        slot.turn.store(free_turn(n + slots_.size()), std::memory_order_release);
        host_wake_all_waiting(slot.turn);   // at most the one thread that takes block n + slots
    }

    // Records the first failure (and whether it was the output's) and wakes
    // every waiter so that all stop.
    void fail(std::string_view reason, bool of_output = false)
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
            host_wake_all_waiting(slot.turn);
        }
        read_turn_.fetch_or(uint32_t{1} << 31, std::memory_order_acq_rel);
        host_wake_all_waiting(read_turn_);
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
        block.failed = !read_records(*plan_.reader(), block.triangles, block, &block.error);
        read_turn_.store(turn + 1, std::memory_order_release);
        host_wake_all_waiting(read_turn_);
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
                host_wake_all_waiting(slot.turn);   // only the writing thread waits for it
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
    static constexpr size_t error_room = 256;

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

}   // namespace

bool run_ring(const BlockPlan& plan, unsigned threads, ByteSource& source, const NffStyle& style, ByteSink& sink,
              const ConversionSettings& settings, BlockCounter& counter, std::string* error, NffWriter* shared,
              FacetColours* colours)
{
    std::unique_ptr<MappedOutput> mapped;
    if (settings.output_descriptor >= 0 && settings.store == OutputStore::mapped) {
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
