// The merging writer on several threads: the corners kept by place, then
// merged in steps that every thread ends together, by shards of their bytes
// and of their texts.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "batch/writing/helper_threads.h"
#include "batch/writing/merging.h"
#include "batch/writing/nff_format.h"

namespace {

// A large array of T (of a type that needs no constructor run) from table
// memory or the heap, not cleared; given back when dropped.
template <class T>
class TableArray {
public:
    TableArray() = default;
    TableArray(size_t count, NffTableMemory* memory) : memory_(memory), bytes_(std::max<size_t>(count, 1) * sizeof(T))
    {
        data_ = static_cast<T*>(memory != nullptr ? memory->take(bytes_) : ::operator new(bytes_));
    }
    TableArray(TableArray&& other) noexcept { swap(other); }
    TableArray& operator=(TableArray&& other) noexcept
    {
        TableArray(std::move(other)).swap(*this);
        return *this;
    }
    ~TableArray() { reset(); }

    void reset() noexcept
    {
        if (data_ != nullptr && memory_ != nullptr)
            memory_->give_back(data_, bytes_);
        else if (data_ != nullptr)
            ::operator delete(data_);
        data_ = nullptr;
    }
    T* get() const { return data_; }
    T& operator[](size_t i) const { return data_[i]; }

private:
    void swap(TableArray& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(memory_, other.memory_);
        std::swap(bytes_, other.bytes_);
    }

    T* data_ = nullptr;
    NffTableMemory* memory_ = nullptr;
    size_t bytes_ = 0;
};

// The threads of a merge meet here after each step; the last to arrive runs
// the step's end. (std::barrier waits through the C++ library's atomic
// waits, which can miss a wake-up where the system has no futex.)
template <typename End>
class StepBarrier {
public:
    StepBarrier(std::ptrdiff_t threads, End end) : expected_(threads), end_(end) {}

    void arrive_and_wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        uint64_t phase = phase_;
        if (++arrived_ == expected_) {
            complete();
            lock.unlock();
            all_arrived_.notify_all();
            return;
        }
        all_arrived_.wait(lock, [&] { return phase_ != phase; });
    }

    // A thread that takes no part: this and every later step waits for one fewer.
    void arrive_and_drop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        --expected_;
        if (arrived_ > 0 && arrived_ == expected_) {
            complete();
            lock.unlock();
            all_arrived_.notify_all();
        }
    }

private:
    void complete()
    {
        end_();
        arrived_ = 0;
        ++phase_;
    }

    std::mutex mutex_;
    std::condition_variable all_arrived_;
    std::ptrdiff_t expected_;
    std::ptrdiff_t arrived_ = 0;
    uint64_t phase_ = 0;
    End end_;
};

// Distinct vertex lines in order of first appearance, found on several
// threads. The records' corners (twelve bytes each) are kept by place as
// they come, from any thread. Then every thread takes part in steps, each
// ended by all of them: each corner gets a shard by the hash of its bytes,
// and each shard finds, on one thread, the first corner of every distinct
// bit pattern in it (its pattern's first); those firsts are written as text
// and given a shard by the hash of the text, and each text shard finds the
// first of every distinct text (values that differ but print the same are
// one vertex). The firsts of the texts are numbered by a count over the
// corners in file order, which is the order of first appearance, and every
// corner takes the number of its text. The bytes do not depend on the
// number of threads.
class ParallelMergingWriter : public NffWriter {
public:
    // Takes at most max_corners corners (positions below the moved bit).
    static constexpr size_t max_corners = parallel_merge_most_corners;

    ParallelMergingWriter(const NffStyle& style, int64_t triangles, unsigned threads, NffTableMemory* memory)
        : style_(style), triangles_(static_cast<size_t>(triangles)), corner_count_(3 * triangles_),
          threads_(std::max(threads, 1u)), shards_(std::min(2 * threads_, 128u)), chunks_(4 * threads_),
          memory_(memory), bits_(3 * corner_count_, memory), marks_(corner_count_, memory),
          corners_(corner_count_, memory), cell_(size_t{shards_} * chunks_ + 1), reps_(shards_), rep_base_(shards_ + 1),
          chunk_base_(chunks_ + 1), normals_(style_, triangles)
    {
    }

    const NffStyle& style() const override { return style_; }
    bool streams() const override { return false; }
    bool takes_by_place() const override { return true; }

    char* take(int64_t first, const char* records, size_t count, char* out, NffTally& tally) override
    {
        take_at(first, records, count, tally);
        return out;
    }

    void take_at(int64_t first, const char* records, size_t count, NffTally& tally) override
    {
        tally.add_corners(records, count);
        normals_.take(first, records, count);
        uint32_t* to = bits_.get() + 9 * static_cast<size_t>(first);
        for (size_t i = 0; i < count; ++i, to += 9)
            std::memcpy(to, records + i * stl_record_size + 12, 36);
    }

    void finish(NffTally& tally) override
    {
        StepBarrier<StepEnd> sync(static_cast<std::ptrdiff_t>(threads_), StepEnd{this});
        HelperThreads helpers(threads_, [this, &sync](unsigned) { run_steps(sync); });
        // Threads the system did not give take no part.
        for (unsigned missing = 1 + helpers.started(); missing < threads_; ++missing)
            sync.arrive_and_drop();
        run_steps(sync);
        helpers.join();
        tally.degenerate += degenerate_.load(std::memory_order_relaxed);
        if (failed_.load(std::memory_order_relaxed))
            return;
        try {
            if (!normals_.finish(corners_.get(), triangles_, vertices_, threads_))
                too_many_ = true;
        } catch (const std::bad_alloc&) {
            failed_.store(true, std::memory_order_relaxed);
        }
    }

    bool ok(std::string* error) const override
    {
        if (too_many_)
            *error = "more distinct vertices than --merge numbers (4,294,967,294)";
        else if (failed_.load(std::memory_order_relaxed))
            *error = "memory exhausted";
        return !too_many_ && !failed_.load(std::memory_order_relaxed);
    }

    uint64_t vertex_count(int64_t) const override { return normals_.vertex_count(vertices_); }

    char* kept_vertices(uint64_t first, size_t count, char* out) const override
    {
        // Each line is copied whole with its slot's spare bytes, then
        // overwritten by the next from where it ends: room is count full slots.
        for (size_t i = 0; i < count; ++i) {
            uint32_t rep = vertex_rep_[normals_.source(first + i)];
            std::memcpy(out, rep_text_.get() + size_t{rep} * kept_line_room, kept_line_room);
            out = normals_.end_line(first + i, out + rep_length_[rep]);
        }
        return out;
    }

    char* polygons(int64_t first, size_t count, char* out) const override
    {
        return merged_polygons(corners_.get(), first, count, style_, out);
    }

private:
    static constexpr uint32_t empty = UINT32_MAX;
    static constexpr size_t ahead = 16;                    // corners whose memory is asked for before it is read
    static constexpr uint32_t moved = uint32_t{1} << 31;   // a corner that refers to its pattern's first
    struct PatternSlot {
        uint32_t bits[3] = {0, 0, 0};
        uint32_t first = empty;
    };

    // What one thread does once every thread has finished a step of the
    // merge: the last to arrive turns counts into starts and sizes the tables
    // the next step fills (end_step).
    struct StepEnd {
        ParallelMergingWriter* writer;
        void operator()() noexcept { writer->end_step(); }
    };

    enum Step : unsigned {
        shard_corners,     // each corner's pattern shard, and the corners of each chunk in each shard
        sort_corners,      // the corners in shard order: by shard, then by chunk, then in file order
        find_patterns,     // each shard's pattern firsts; the other corners refer to them
        write_texts,       // the firsts' texts and text shards; the corners told what they refer to
                           // in file order; the marks cleared
        find_texts,        // each text shard's first of every text, marked at its corner
        count_firsts,      // the marked corners of each chunk
        number_firsts,     // the marked corners numbered in file order
        number_patterns,   // every pattern first given its text's number
        number_corners,    // every corner given its pattern's number
        steps
    };

    size_t tasks_of(unsigned step) const
    {
        switch (step) {
        case find_patterns:
        case find_texts:
        case number_patterns:
            return shards_;
        case write_texts:
            return shards_ + chunks_;
        default:
            return chunks_;
        }
    }

    void run_steps(StepBarrier<StepEnd>& sync)
    {
        for (unsigned step = 0; step < steps; ++step) {
            for (;;) {
                size_t task = next_task_[step].fetch_add(1, std::memory_order_relaxed);
                if (task >= tasks_of(step) || failed_.load(std::memory_order_relaxed))
                    break;
                try {
                    run_task(step, task);
                } catch (const std::bad_alloc&) {
                    failed_.store(true, std::memory_order_relaxed);
                }
            }
            sync.arrive_and_wait();
        }
    }

    // The corners of chunk k: those of its share of the triangles.
    size_t chunk_start(size_t k) const { return 3 * (triangles_ * k / chunks_); }

    uint32_t shard_of(uint64_t hash) const { return static_cast<uint32_t>(((hash >> 32) * shards_) >> 32); }

    void run_task(unsigned step, size_t task)
    {
        size_t from = chunk_start(task % chunks_);
        size_t to = chunk_start(task % chunks_ + 1);
        switch (step) {
        case shard_corners: {
            std::vector<size_t> counts(shards_);
            for (size_t p = from; p < to; ++p) {
                uint32_t shard = shard_of(corner_hash(bits_.get() + 3 * p));
                marks_[p] = static_cast<uint8_t>(shard);
                ++counts[shard];
            }
            for (unsigned shard = 0; shard < shards_; ++shard)
                cell_[cell_of(shard, task)] = counts[shard];
            return;
        }
        case sort_corners: {
            std::vector<size_t> next(shards_);
            for (unsigned shard = 0; shard < shards_; ++shard)
                next[shard] = cell_[cell_of(shard, task)];
            for (size_t p = from; p < to; ++p)
                order_[next[marks_[p]]++] = static_cast<uint32_t>(p);
            return;
        }
        case find_patterns:
            return find_shard_patterns(static_cast<uint32_t>(task));
        case write_texts:
            if (task < shards_)
                return write_shard_texts(static_cast<uint32_t>(task));
            task -= shards_;
            for (unsigned shard = 0; shard < shards_; ++shard)
                for (size_t j = cell_[cell_of(shard, task)]; j < cell_[cell_of(shard, task) + 1]; ++j)
                    corners_[order_[j]] = found_[j];
            from = chunk_start(task);
            to = chunk_start(task + 1);
            std::memset(marks_.get() + from, 0, to - from);
            return;
        case find_texts:
            return find_shard_texts(static_cast<uint32_t>(task));
        case count_firsts: {
            size_t marked = 0;
            for (size_t p = from; p < to; ++p)
                marked += marks_[p];
            chunk_base_[task + 1] = marked;
            return;
        }
        case number_firsts: {
            auto vertex = static_cast<uint32_t>(chunk_base_[task]);
            for (size_t p = from; p < to; ++p)
                if (marks_[p] != 0)
                    corners_[p] = vertex++;
            return;
        }
        case number_patterns:
            for (size_t rep = rep_base_[task]; rep < rep_base_[task + 1]; ++rep) {
                uint32_t winner = first_rep_[rep];
                if (winner == rep)
                    vertex_rep_[corners_[rep_pos_[rep]]] = static_cast<uint32_t>(rep);
                else
                    corners_[rep_pos_[rep]] = corners_[rep_pos_[winner]];
            }
            return;
        case number_corners: {
            uint64_t degenerate = 0;
            for (size_t p = from; p < to; p += 3) {
                for (size_t k = p; k < p + 3; ++k)
                    if ((corners_[k] & moved) != 0)
                        corners_[k] = corners_[corners_[k] & ~moved];
                if (corners_[p] == corners_[p + 1] || corners_[p + 1] == corners_[p + 2] ||
                    corners_[p] == corners_[p + 2])
                    ++degenerate;
            }
            degenerate_.fetch_add(degenerate, std::memory_order_relaxed);
            return;
        }
        default:
            return;
        }
    }

    // Where the corners of chunk k in shard s start in shard order; the
    // next cell's start is their end.
    size_t cell_of(unsigned s, size_t k) const { return s * chunks_ + k; }

    // The corners of shard s in file order: the first of each bit pattern
    // is kept as a pattern first (its own entry); the others refer to it.
    // What each refers to goes to found_ in shard order, so that no two
    // threads write beside each other.
    void find_shard_patterns(uint32_t s)
    {
        size_t slots = pattern_slots_;
        PatternSlot* table = pattern_tables_.get() + s * slots;
        std::fill(table, table + slots, PatternSlot{});
        std::vector<PatternSlot> grown;   // the table once it outgrows its part
        size_t used = 0;
        std::vector<uint32_t>& firsts = reps_[s];
        size_t end = cell_[cell_of(s + 1, 0)];
        for (size_t j = cell_[cell_of(s, 0)]; j < end; ++j) {
            // The bytes of corners further on, then their slots, are asked
            // for ahead: each is a miss the thread would otherwise wait for.
            if (j + 2 * ahead < end)
                __builtin_prefetch(bits_.get() + 3 * size_t{order_[j + 2 * ahead]});
            if (j + ahead < end)
                __builtin_prefetch(table + (corner_hash(bits_.get() + 3 * size_t{order_[j + ahead]}) & (slots - 1)));
            size_t p = order_[j];
            const uint32_t* bits = bits_.get() + 3 * p;
            size_t mask = slots - 1;
            for (size_t at = corner_hash(bits) & mask;; at = (at + 1) & mask) {
                PatternSlot& slot = table[at];
                if (slot.first == empty) {
                    slot = PatternSlot{{bits[0], bits[1], bits[2]}, static_cast<uint32_t>(p)};
                    found_[j] = static_cast<uint32_t>(p);
                    firsts.push_back(static_cast<uint32_t>(p));
                    if (++used * 2 > slots) {
                        grown = grow(table, slots);
                        table = grown.data();
                        slots = grown.size();
                    }
                    break;
                }
                if (std::memcmp(slot.bits, bits, 12) == 0) {
                    found_[j] = slot.first | moved;
                    break;
                }
            }
        }
    }

    static std::vector<PatternSlot> grow(const PatternSlot* old, size_t slots)
    {
        std::vector<PatternSlot> table(2 * slots);
        size_t mask = table.size() - 1;
        for (const PatternSlot& slot : std::span(old, slots)) {
            if (slot.first == empty)
                continue;
            size_t at = corner_hash(slot.bits) & mask;
            while (table[at].first != empty)
                at = (at + 1) & mask;
            table[at] = slot;
        }
        return table;
    }

    void write_shard_texts(uint32_t s)
    {
        std::vector<uint32_t>& firsts = reps_[s];
        for (size_t i = 0; i < firsts.size(); ++i) {
            if (i + ahead < firsts.size())
                __builtin_prefetch(bits_.get() + 3 * size_t{firsts[i + ahead]});
            size_t rep = rep_base_[s] + i;
            rep_pos_[rep] = firsts[i];
            char* line = rep_text_.get() + rep * kept_line_room;
            size_t length = corner_vertex_line(bits_.get() + 3 * size_t{firsts[i]}, style_.lossless, line);
            rep_length_[rep] = static_cast<uint8_t>(length);
            rep_hash_[rep] = text_hash(line, length);
            rep_shard_[rep] = static_cast<uint8_t>(shard_of(rep_hash_[rep]));
        }
        std::vector<uint32_t>().swap(firsts);
    }

    bool same_text(size_t a, size_t b) const
    {
        return rep_hash_[a] == rep_hash_[b] && rep_length_[a] == rep_length_[b] &&
               std::memcmp(rep_text_.get() + a * kept_line_room, rep_text_.get() + b * kept_line_room,
                           rep_length_[a]) == 0;
    }

    // The pattern firsts of text shard s: of those with one text, the one
    // whose corner comes first is the text's first, and its corner is marked.
    void find_shard_texts(uint32_t s)
    {
        size_t own = 0;
        for (size_t rep = 0; rep < reps_total_; ++rep)
            own += rep_shard_[rep] == s;
        size_t slots = 16;
        while (slots < 2 * own)
            slots *= 2;
        std::vector<uint32_t> table(slots, empty);
        size_t mask = slots - 1;
        for (size_t rep = 0; rep < reps_total_; ++rep) {
            if (rep_shard_[rep] != s)
                continue;
            for (size_t at = rep_hash_[rep] & mask;; at = (at + 1) & mask) {
                uint32_t held = table[at];
                if (held == empty || same_text(held, rep)) {
                    if (held == empty || rep_pos_[rep] < rep_pos_[held])
                        table[at] = static_cast<uint32_t>(rep);
                    first_rep_[rep] = static_cast<uint32_t>(at);   // the slot, until every first is known
                    break;
                }
            }
        }
        for (size_t rep = 0; rep < reps_total_; ++rep) {
            if (rep_shard_[rep] != s)
                continue;
            uint32_t winner = table[first_rep_[rep]];
            first_rep_[rep] = winner;
            if (winner == rep)
                marks_[rep_pos_[rep]] = 1;
        }
    }

    void end_step() noexcept
    {
        unsigned step = ended_++;
        if (failed_.load(std::memory_order_relaxed))
            return;
        try {
            switch (step) {
            case shard_corners: {
                // Counts to starts, shard by shard and chunk by chunk.
                size_t start = 0;
                for (size_t& cell : cell_) {
                    size_t count = cell;
                    cell = start;
                    start += count;
                }
                order_ = TableArray<uint32_t>(corner_count_, memory_);
                found_ = TableArray<uint32_t>(corner_count_, memory_);
                // Room for a closed mesh's patterns (a sixth of the corners)
                // at most half full; a shard that needs more grows its own.
                size_t largest = 0;
                for (unsigned s = 0; s < shards_; ++s)
                    largest = std::max(largest, cell_[cell_of(s + 1, 0)] - cell_[cell_of(s, 0)]);
                pattern_slots_ = 64;
                while (pattern_slots_ < largest / 3)
                    pattern_slots_ *= 2;
                pattern_tables_ = TableArray<PatternSlot>(shards_ * pattern_slots_, memory_);
                return;
            }
            case find_patterns:
                pattern_tables_.reset();
                rep_base_[0] = 0;
                for (unsigned s = 0; s < shards_; ++s)
                    rep_base_[s + 1] = rep_base_[s] + reps_[s].size();
                reps_total_ = rep_base_[shards_];
                rep_pos_ = TableArray<uint32_t>(reps_total_, memory_);
                rep_text_ = TableArray<char>(reps_total_ * kept_line_room, memory_);
                rep_length_ = TableArray<uint8_t>(reps_total_, memory_);
                rep_hash_ = TableArray<uint64_t>(reps_total_, memory_);
                rep_shard_ = TableArray<uint8_t>(reps_total_, memory_);
                first_rep_ = TableArray<uint32_t>(reps_total_, memory_);
                return;
            case write_texts:
                bits_.reset();
                order_.reset();
                found_.reset();
                return;
            case count_firsts:
                chunk_base_[0] = 0;
                for (unsigned k = 0; k < chunks_; ++k)
                    chunk_base_[k + 1] += chunk_base_[k];
                vertices_ = chunk_base_[chunks_];
                vertex_rep_ = TableArray<uint32_t>(vertices_, memory_);
                return;
            case number_corners:
                marks_.reset();
                rep_pos_.reset();
                rep_hash_.reset();
                rep_shard_.reset();
                first_rep_.reset();
                return;
            default:
                return;
            }
        } catch (const std::bad_alloc&) {
            failed_.store(true, std::memory_order_relaxed);
        }
    }

    NffStyle style_;
    size_t triangles_;
    size_t corner_count_;
    unsigned threads_;
    unsigned shards_;
    unsigned chunks_;
    NffTableMemory* memory_;
    TableArray<uint32_t> bits_;      // every corner's three values' bits
    TableArray<uint8_t> marks_;      // a corner's pattern shard; later whether it is a text's first
    TableArray<uint32_t> corners_;   // then each corner's vertex number
    std::vector<size_t> cell_;       // the shard order's cells, and its end
    TableArray<uint32_t> order_;     // the corners in shard order
    TableArray<uint32_t> found_;     // what each refers to, in shard order
    size_t pattern_slots_ = 0;       // of each shard's part of the pattern tables
    TableArray<PatternSlot> pattern_tables_;
    std::vector<std::vector<uint32_t>> reps_;   // each pattern shard's firsts, in file order
    std::vector<size_t> rep_base_;              // where each shard's firsts start among all
    size_t reps_total_ = 0;
    TableArray<uint32_t> rep_pos_;   // a pattern first's corner
    TableArray<char> rep_text_;      // its vertex line, in a slot of kept_line_room bytes
    TableArray<uint8_t> rep_length_;
    TableArray<uint64_t> rep_hash_;
    TableArray<uint8_t> rep_shard_;
    TableArray<uint32_t> first_rep_;   // the first of its text
    std::vector<size_t> chunk_base_;   // the first vertex number of each chunk, and the count
    uint64_t vertices_ = 0;
    TableArray<uint32_t> vertex_rep_;   // each vertex's pattern first, for its line
    std::atomic<size_t> next_task_[steps] = {};
    unsigned ended_ = 0;
    std::atomic<uint64_t> degenerate_{0};
    std::atomic<bool> failed_{false};
    MergedNormals normals_;
    bool too_many_ = false;   // more split vertices than 32 bits number
};

}   // namespace

std::unique_ptr<NffWriter> parallel_merging_writer(const NffStyle& style, int64_t triangles, unsigned threads,
                                                   NffTableMemory* memory)
{
    return std::make_unique<ParallelMergingWriter>(style, triangles, threads, memory);
}
