// The ring of formatting threads. Threads take the next block number, read
// and format that block into a slot of a ring, and leave it for the calling
// thread to write in order.
#include "batch/writing/format_ring.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "batch/base/parallel_loop.h"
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
    FormatRing(ConversionContext& c, const BlockPlan& plan, unsigned threads, NffCollectingWriter* shared,
               FacetColours* colours)
        : c_(c), plan_(plan), taking_{colours, true}, slots_(slots_per_thread * threads),
          text_room_(text_room(c.style)),
          arena_(slots_.size() * (1 + text_room_ + record_room + 2 * 64) + threads * (nff_streaming_storage() + 64)),
          shared_(shared), threads_(threads)
    {
        for (size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].block.text.use(arena_.take(1 + text_room_) + 1, text_room_);
            slots_[i].block.record_room = arena_.take(record_room);
            slots_[i].turn.store(free_turn(i), std::memory_order_relaxed);
        }
        for (unsigned i = 0; i < threads; ++i)
            writers_.push_back(nff_streaming_writer(c.style, arena_.take(nff_streaming_storage())));
        failure_.set_waker(&FormatRing::wake_all, this);
    }
    FormatRing(const FormatRing&) = delete;
    FormatRing& operator=(const FormatRing&) = delete;

    // Writes every block to the sink in order on the calling thread while
    // the other threads format them.
    bool run_ordered()
    {
        HelperThreads workers(threads_,
                              [this](unsigned i) { run_guarded(failure_, [&] { work_blocks(writer_of(i)); }); });
        // The calling thread only writes: one must format. The system gives
        // no thread where it has no room for the thread's stack.
        if (workers.started() == 0)
            throw std::bad_alloc();
        // No exception leaves while the workers run: a sink that runs out of
        // memory collecting bytes fails the file.
        run_guarded(failure_, [&] { write_in_order(); });
        workers.join();
        return failure_.result(c_.error);
    }

private:
    void write_in_order()
    {
        for (size_t n = 0; n < plan_.size() && !failure_.failed(); ++n) {
            Slot& slot = slot_of(n);
            if (!wait_for(slot.turn, done_turn(n)))
                break;
            std::string reason;
            if (!write_block(slot.block, c_.sink, c_.counter, &reason)) {
                failure_.fail(reason);
                break;
            }
            release(slot, n);
        }
        if (!failure_.failed() && next_.load() < plan_.size())
            failure_.fail("the conversion stopped early");
    }

    // The writer thread i formats with; a shared one is only read (its kept
    // lines and polygons), so every thread may use it at once.
    BlockWriter writer_of(unsigned i)
    {
        return shared_ != nullptr ? BlockWriter{nullptr, shared_} : BlockWriter{writers_[i].get(), nullptr};
    }

    struct Slot {
        Block block;
        std::atomic<uint32_t> turn{0};   // 32 bits: waited on with a futex of its own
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
            if (failure_.failed())
                return false;
            host_wait_while_equal(turn, now);
        }
    }

    void release(Slot& slot, size_t n)
    {
        slot.turn.store(free_turn(n + slots_.size()), std::memory_order_release);
        host_wake_all_waiting(slot.turn);   // at most the one thread that takes block n + slots
    }

    // Once the first failure is recorded: every waiter woken, its turn
    // changed so that its wait ends, so that all stop.
    static void wake_all(void* ring)
    {
        auto& self = *static_cast<FormatRing*>(ring);
        for (Slot& slot : self.slots_) {
            slot.turn.fetch_or(uint32_t{1} << 31, std::memory_order_acq_rel);
            host_wake_all_waiting(slot.turn);
        }
        self.read_turn_.fetch_or(uint32_t{1} << 31, std::memory_order_acq_rel);
        host_wake_all_waiting(self.read_turn_);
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

    // Formats the next block by number into its slot, once the slot is free.
    void work_blocks(BlockWriter writer)
    {
        for (;;) {
            size_t n = next_.fetch_add(1, std::memory_order_relaxed);
            if (n >= plan_.size() || failure_.failed())
                return;
            Slot& slot = slot_of(n);
            if (!wait_for(slot.turn, free_turn(n)))
                return;
            plan_.describe(n, slot.block);
            if (plan_.reader() != nullptr && plan_.is_vertex_block(n))
                read_in_turn(n, slot.block);
            if (!slot.block.failed)
                format_block(slot.block, c_.input.source, writer, taking_);
            slot.turn.store(done_turn(n), std::memory_order_release);
            host_wake_all_waiting(slot.turn);   // only the writing thread waits for it
        }
    }

    // Room for the text of any block: vertex lines, kept lines or polygon lines.
    static size_t text_room(const NffStyle& style)
    {
        return std::max({nff_style_vertex_room(style, vertex_block), nff_style_polygon_room(style, polygon_block),
                         nff_style_kept_room(style, BlockPlan::kept_block)});
    }
    static constexpr size_t record_room = vertex_block * stl_record_size;

    ConversionContext& c_;
    const BlockPlan& plan_;
    ColourTaking taking_;
    std::vector<Slot> slots_;
    size_t text_room_;
    PageArena arena_;
    std::vector<std::unique_ptr<NffStreamingWriter>> writers_;
    NffCollectingWriter* shared_;
    unsigned threads_;
    std::atomic<size_t> next_{0};
    std::atomic<uint32_t> read_turn_{0};   // the vertex block whose records are read next
    ThreadFailure failure_;
};

}   // namespace

bool run_ring(ConversionContext& c, const BlockPlan& plan, unsigned threads, NffCollectingWriter* shared,
              FacetColours* colours)
{
    // The writing thread is one of the threads; one formats at least.
    FormatRing ring(c, plan, std::max(threads, 2u), shared, colours);
    return ring.run_ordered();
}
