// The ring of formatting threads. Threads take the next block number, read
// and format that block into a slot of a ring; the thread that finishes the
// next block to write writes it and every block ready after it.
#include "batch/writing/format_ring.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "batch/base/parallel_loop.h"
#include "batch/writing/nff_format.h"
#include "batch/writing/page_memory.h"
#include "platform/memory_map.h"

namespace {

// Room for blocks done out of order behind one whose thread was taken off
// its processor, a slot a block: on a shared machine a thread may wait a
// few milliseconds for its processor while the others go on. Eight a
// thread were faster than four on a loaded machine, on tmpfs and ext4
// alike (bench/README.md), and sixteen take too much of the memory a
// merge may use. On few threads the ring is never shorter than 64 slots:
// with one thread writing and three formatting on four processors, 64 were
// 7% faster than 32, and 128 no faster again (bench/README.md).
constexpr unsigned slots_per_thread = 8;
constexpr unsigned least_slots = 64;

// Threads take block numbers in turn and format each into slot number % slots.
// A slot's turn tells who may use it: 2 n when block n may be formatted into
// it, 2 n + 1 when block n is formatted and waits to be written. No thread
// only waits to write: the one that finishes a block takes the writing turn
// when no other holds it, writes every block ready in order, and hands the
// turn back.
//
// Where formatting outruns the writing, threads find their slot still taken
// and sleep. Waking a thread costs the writing one several microseconds, as
// much as writing a block, so sleepers are woken together, and seldom: once
// the writing has freed half the ring beyond the first sleeper's slot, or
// when the holder of the writing turn runs out of blocks to write. The
// writing thread wakes one of them, which wakes the others.
//
// A thread taken off its processor while it formats the next block to
// write would hold up every other: the holder of the writing turn formats
// such a late block again into a slot of its own and writes it (the late
// block's turn 2 n with the taken-over bit), and the late thread, when it
// finishes, frees its slot instead of handing it to the writing. Blocks read in turn from a
// reader, and polygon blocks that take facet colours, are never taken over.
class FormatRing {
public:
    // Every buffer is taken here from one arena: no worker allocates or
    // frees memory while the file is converted. shared: the collecting
    // writer whose kept lines and polygons every thread formats, or null for
    // a streaming writer a thread. colours: the facet colours polygon blocks
    // take from their records, read again from the source, or null.
    FormatRing(ConversionContext& c, const BlockPlan& plan, unsigned threads, NffCollectingWriter* shared,
               FacetColours* colours)
        : c_(c), plan_(plan), taking_{colours, true}, slots_(std::max(slots_per_thread * threads, least_slots)),
          text_room_(text_room(c.style)), arena_((slots_.size() + 1) * (1 + text_room_ + 64) +
                                                 threads * (record_room + nff_streaming_storage() + 2 * 64)),
          shared_(shared), threads_(threads)
    {
        for (size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].block.text.use(arena_.take(1 + text_room_) + 1, text_room_);
            slots_[i].turn.store(free_turn(i), std::memory_order_relaxed);
        }
        spare_.text.use(arena_.take(1 + text_room_) + 1, text_room_);
        // The records are read by the thread that formats them: their room
        // is the thread's, not the slot's, and the ring's pages fewer.
        for (unsigned i = 0; i < threads; ++i) {
            Worker worker{{nullptr, shared_}, arena_.take(record_room)};
            if (shared_ == nullptr) {
                writers_.push_back(nff_streaming_writer(c.style, arena_.take(nff_streaming_storage())));
                worker.writer = {writers_.back().get(), nullptr};
            }
            workers_.push_back(worker);
        }
        failure_.set_waker(&FormatRing::wake_all, this);
    }
    FormatRing(const FormatRing&) = delete;
    FormatRing& operator=(const FormatRing&) = delete;

    // Formats and writes every block in order to the sink, on the calling
    // thread and the helpers the system gives: on the calling thread alone
    // when it gives none.
    bool run()
    {
        auto work = [this](unsigned i) { run_guarded(failure_, [&] { work_blocks(workers_[i]); }); };
        HelperThreads workers(threads_, work);
        work(0);
        workers.join();
        if (!failure_.failed() && written_.load(std::memory_order_relaxed) < plan_.size())
            failure_.fail("the conversion stopped early");
        return failure_.result(c_.error);
    }

private:
    // What a thread formats with: its writer (a shared one is only read, its
    // kept lines and polygons, so every thread may use it at once), and the
    // room for the records it reads.
    struct Worker {
        BlockWriter writer;
        char* records;
    };

    struct Slot {
        Block block;
        std::atomic<uint32_t> turn{0};       // 32 bits: waited on with a futex of its own
        std::atomic<size_t> formatting{0};   // the block last begun in it (+ 1), and when
        std::atomic<int64_t> begun{0};
    };

    Slot& slot_of(size_t n) { return slots_[n % slots_.size()]; }
    // The turns of block n: its slot free for it, and the block formatted.
    // The top bit stays clear for a failure, the one below it for a waiter.
    static uint32_t free_turn(size_t n) { return static_cast<uint32_t>(2 * n) & turn_mask; }
    static uint32_t done_turn(size_t n) { return static_cast<uint32_t>(2 * n + 1) & turn_mask; }
    static constexpr uint32_t failed_bit = uint32_t{1} << 31;
    static constexpr uint32_t waiting_bit = uint32_t{1} << 30;   // also: a slot's block taken over
    static constexpr uint32_t turn_mask = waiting_bit - 1;
    static constexpr uint64_t none_wanted = ~uint64_t{0};

    bool slot_free(size_t n) { return slot_of(n).turn.load(std::memory_order_seq_cst) == free_turn(n); }

    // Waits until block n's slot is free, sleeping until the writing has
    // gone half a ring past that point or has nothing left to write; false
    // when the conversion failed meanwhile. Each sleeper tells the writing
    // thread what it waits for before it looks at its slot again, and the
    // writing thread frees a slot before it looks at what is waited for:
    // either the sleeper sees its slot free or the writer sees the sleeper.
    bool wait_for_slot(size_t n, const Worker& worker)
    {
        if (slot_free(n))
            return true;
        // Slot n is freed by block n - slots written; half a ring more.
        const uint64_t wanted = n + 1 + slots_.size() / 2 - slots_.size();
        for (;;) {
            if (slot_free(n))
                return true;
            if (failure_.failed())
                return false;
            uint32_t round = drained_.load(std::memory_order_seq_cst);
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            uint64_t lowest = wanted_.load(std::memory_order_seq_cst);
            while (wanted < lowest && !wanted_.compare_exchange_weak(lowest, wanted, std::memory_order_seq_cst)) {
            }
            // While the next block to write is being formatted, awake again
            // after the time a late block is taken over in, where no writing
            // thread is left to take it over. Else the writing goes on (or
            // hands its turn back) and wakes the sleepers: a slow reader of
            // a pipe costs no wake-ups.
            if (!slot_free(n) && !failure_.failed()) {
                if (in_progress(written_next()))
                    host_wait_while_equal_for(drained_, round, late_after());
                else
                    host_wait_while_equal(drained_, round);
            }
            sleepers_.fetch_sub(1, std::memory_order_seq_cst);
            // The first sleeper up after a round of wake-ups wakes the others.
            uint32_t now = drained_.load(std::memory_order_seq_cst);
            if (now != round && relayed_.exchange(now, std::memory_order_seq_cst) != now &&
                sleepers_.load(std::memory_order_seq_cst) > 0)
                host_wake_all_waiting(drained_);
            if (late(written_next()))
                write_ready(worker);
        }
    }

    // Wakes the sleepers: one of them, which wakes the rest. Called by the
    // holder of the writing turn, and by a late thread that frees its slot.
    void wake_sleepers()
    {
        wanted_.store(none_wanted, std::memory_order_seq_cst);
        drained_.fetch_add(1, std::memory_order_seq_cst);
        host_wake_one_waiting(drained_);
    }

    // Waits until a turn is wanted; false when the conversion failed
    // meanwhile. A waiter marks the word first, so that only a change it
    // waits for costs a wake-up.
    bool wait_for(std::atomic<uint32_t>& turn, uint32_t wanted)
    {
        uint32_t now = turn.load(std::memory_order_acquire);
        for (;;) {
            if ((now & ~waiting_bit) == wanted)
                return true;
            if ((now & failed_bit) != 0 || failure_.failed())
                return false;
            if ((now & waiting_bit) == 0 &&
                !turn.compare_exchange_weak(now, now | waiting_bit, std::memory_order_acquire))
                continue;
            host_wait_while_equal(turn, now | waiting_bit);
            now = turn.load(std::memory_order_acquire);
        }
    }

    // Sets a turn, waking the thread that waits for it, if one does.
    static void set_turn(std::atomic<uint32_t>& turn, uint32_t value)
    {
        uint32_t was = turn.exchange(value, std::memory_order_seq_cst);
        if ((was & waiting_bit) != 0)
            host_wake_all_waiting(turn);
    }

    bool is_done(size_t n)
    {
        return n < plan_.size() && (slot_of(n).turn.load(std::memory_order_seq_cst) & turn_mask) == done_turn(n);
    }

    // Once the first failure is recorded: every waiter woken, the word it
    // waits on changed so that its wait ends, so that all stop.
    static void wake_all(void* ring)
    {
        auto& self = *static_cast<FormatRing*>(ring);
        self.read_turn_.fetch_or(failed_bit, std::memory_order_acq_rel);
        host_wake_all_waiting(self.read_turn_);
        self.drained_.fetch_add(1, std::memory_order_seq_cst);
        host_wake_all_waiting(self.drained_);
    }

    // Reads a vertex block's records from the plan's reader, in file order:
    // the thread of vertex block v waits for the one of v - 1 to have read.
    void read_in_turn(size_t n, Block& block)
    {
        uint32_t turn = static_cast<uint32_t>(plan_.vertex_part(n)) & turn_mask;
        if (!wait_for(read_turn_, turn)) {
            block.failed = true;
            block.error = "the conversion stopped early";
            return;
        }
        block.failed = !read_records(*plan_.reader(), block.triangles, block, &block.error);
        set_turn(read_turn_, (turn + 1) & turn_mask);
    }

    // Formats the next block by number into its slot, once the slot is free,
    // and writes what is ready.
    void work_blocks(const Worker& worker)
    {
        for (;;) {
            size_t n = next_.fetch_add(1, std::memory_order_relaxed);
            if (n >= plan_.size() || failure_.failed())
                return;
            Slot& slot = slot_of(n);
            if (!wait_for_slot(n, worker))
                return;
            int64_t begun = clock_ns();
            slot.begun.store(begun, std::memory_order_relaxed);
            slot.formatting.store(n + 1, std::memory_order_release);
            plan_.describe(n, slot.block);
            slot.block.record_room = worker.records;
            if (plan_.reader() != nullptr && plan_.is_vertex_block(n))
                read_in_turn(n, slot.block);
            if (!slot.block.failed)
                format_block(slot.block, c_.input.source, worker.writer, taking_);
            int64_t took = clock_ns() - begun;
            int64_t usual = block_ns_.load(std::memory_order_relaxed);
            block_ns_.store(usual + (took - usual) / 8, std::memory_order_relaxed);
            uint32_t formatting = free_turn(n);
            if (!slot.turn.compare_exchange_strong(formatting, done_turn(n), std::memory_order_seq_cst)) {
                // Taken over and written meanwhile: the slot goes to block n + slots.
                slot.turn.store(free_turn(n + slots_.size()), std::memory_order_seq_cst);
                if (wanted_.load(std::memory_order_seq_cst) != none_wanted)
                    wake_sleepers();
            }
            write_ready(worker);
        }
    }

    static int64_t clock_ns()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Whether block n, the next to write, is late: begun by its thread
    // long enough ago for several blocks, and one that may be taken over.
    bool late(size_t n)
    {
        if (n >= plan_.size() || (plan_.reader() != nullptr && plan_.is_vertex_block(n)) ||
            (taking_.colours != nullptr && !plan_.is_vertex_block(n)))
            return false;
        if (!in_progress(n))
            return false;   // not begun (its thread waits for the slot, and is woken), or done
        return clock_ns() - slot_of(n).begun.load(std::memory_order_relaxed) > late_after();
    }
    // Whether block n has been begun by its thread and is not done yet.
    bool in_progress(size_t n)
    {
        return n < plan_.size() && slot_of(n).formatting.load(std::memory_order_acquire) == n + 1 && !is_done(n);
    }
    int64_t late_after() const { return 4 * block_ns_.load(std::memory_order_relaxed) + late_ns; }
    // The next block to write, as last seen by any thread.
    size_t written_next() const { return written_.load(std::memory_order_relaxed); }

    // Formats late block n into the writing turn's own slot and writes it,
    // unless its thread finished it first; false when the write failed.
    bool take_over(size_t n, const Worker& worker)
    {
        Slot& slot = slot_of(n);
        uint32_t formatting = free_turn(n);
        if (!slot.turn.compare_exchange_strong(formatting, free_turn(n) | waiting_bit, std::memory_order_seq_cst))
            return true;   // finished meanwhile: written from its slot
        plan_.describe(n, spare_);
        spare_.record_room = worker.records;
        format_block(spare_, c_.input.source, worker.writer, taking_);
        std::string reason;
        if (!write_block(spare_, c_.sink, c_.counter, &reason)) {
            failure_.fail(reason);
            return false;
        }
        written_.store(n + 1, std::memory_order_relaxed);
        return true;
    }

    // Takes the writing turn unless another thread holds it, and writes every
    // block ready from the next one to write on, a run of them a call,
    // freeing their slots. After handing the turn back it looks once more: a
    // block finished while the turn was held, by a thread that found it
    // held, is written by this one.
    // Every word here is changed and read in one order for all threads, so
    // that either the finishing thread takes the turn or the holder sees
    // the finished block.
    void write_ready(const Worker& worker)
    {
        while (writing_.exchange(1, std::memory_order_seq_cst) == 0) {
            size_t n = written_.load(std::memory_order_relaxed);
            for (;;) {
                if (failure_.failed())
                    return;   // the turn stays taken: nothing more is written
                if (!is_done(n)) {
                    if (!late(n))
                        break;
                    if (!take_over(n, worker))
                        return;
                    n = written_.load(std::memory_order_relaxed);
                    continue;
                }
                // The blocks ready from n on in one write; a failed block
                // goes alone, after those before it.
                const Block* run[gathered_blocks] = {&slot_of(n).block};
                size_t end = n + 1;
                for (size_t bytes = run[0]->text.size();
                     !run[0]->failed && end - n < gathered_blocks && bytes < gathered_bytes && is_done(end) &&
                     !slot_of(end).block.failed;
                     ++end) {
                    run[end - n] = &slot_of(end).block;
                    bytes += run[end - n]->text.size();
                }
                std::string reason;
                if (!write_blocks({run, end - n}, c_.sink, c_.counter, &reason)) {
                    failure_.fail(reason);
                    return;
                }
                for (; n < end; ++n) {
                    written_.store(n + 1, std::memory_order_relaxed);
                    slot_of(n).turn.store(free_turn(n + slots_.size()), std::memory_order_seq_cst);
                    if (n + 1 >= wanted_.load(std::memory_order_seq_cst))
                        wake_sleepers();
                }
            }
            if (wanted_.load(std::memory_order_seq_cst) != none_wanted)
                wake_sleepers();   // nothing left to write: whoever can go on must
            writing_.exchange(0, std::memory_order_seq_cst);
            if (!is_done(n))
                return;
        }
    }

    // Room for the text of any block: vertex lines, kept lines or polygon lines.
    static size_t text_room(const NffStyle& style)
    {
        return std::max({nff_style_vertex_room(style, vertex_block), nff_style_polygon_room(style, polygon_block),
                         nff_style_kept_room(style, BlockPlan::kept_block)});
    }
    static constexpr size_t record_room = vertex_block * stl_record_size;
    // What one call writes at most: blocks up to a megabyte of text. The
    // thousand calls of a file of a million triangles become about a
    // hundred, and the polygon blocks go out without being collected
    // first; runs of 3 MB (16 blocks with normals) took 1.1-1.5x as long
    // on ext4 (bench/README.md).
    static constexpr size_t gathered_blocks = 64;
    static constexpr size_t gathered_bytes = size_t{1} << 20;
    static constexpr int64_t late_ns = 200'000;   // beside four times a block's usual time

    ConversionContext& c_;
    const BlockPlan& plan_;
    ColourTaking taking_;
    std::vector<Slot> slots_;
    size_t text_room_;
    PageArena arena_;
    std::vector<std::unique_ptr<NffStreamingWriter>> writers_;
    std::vector<Worker> workers_;   // one a thread
    NffCollectingWriter* shared_;
    unsigned threads_;
    std::atomic<size_t> next_{0};                 // the next block a thread takes
    std::atomic<uint32_t> writing_{0};            // 1 while a thread holds the writing turn
    std::atomic<size_t> written_{0};              // the next block to write, changed by the turn's holder
    std::atomic<uint32_t> read_turn_{0};          // the vertex block whose records are read next
    std::atomic<uint32_t> drained_{0};            // the rounds of wake-ups, slept on
    std::atomic<uint32_t> relayed_{0};            // the latest round whose wake-ups were passed on
    std::atomic<uint32_t> sleepers_{0};           // threads asleep for a slot
    std::atomic<uint64_t> wanted_{none_wanted};   // blocks written that frees the first sleeper
    std::atomic<int64_t> block_ns_{0};            // the usual time of a block, in nanoseconds
    Block spare_;                                 // the writing turn's own, for a late block
    ThreadFailure failure_;
};

}   // namespace

bool run_ring(ConversionContext& c, const BlockPlan& plan, unsigned threads, NffCollectingWriter* shared,
              FacetColours* colours)
{
    FormatRing ring(c, plan, std::max(threads, 1u), shared, colours);
    return ring.run();
}
