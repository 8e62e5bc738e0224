// The merging writer, on any number of threads: every corner parted by the
// hash of its bytes as its records are read, then placed in one of many
// small tables, each filled by one thread, keeping twelve bytes a distinct
// bit pattern and four a corner; then the patterns that print the same
// merged by their texts, and the vertices numbered by their first corner in
// file order.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/base/parallel_loop.h"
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

// Distinct vertex lines in order of first appearance, found on several
// threads with little memory and no lock a corner. As records come (from
// any thread, in any order), each block's corners are parted by the hash
// shard of their bytes into a run of the block; once a round of blocks is
// taken, the round's corners of each group of shards are looked up in
// their shards' tables by one thread (every group at once) and added when
// new, keeping their first corner; each corner keeps its pattern's place.
// Then, in steps that every thread ends together: each pattern's text is
// made and looked up in tables of texts, so that patterns that print the
// same (-0 and 0, digits past the seventh) become one vertex, which keeps
// the earliest of their first corners; the vertices are numbered by the
// rank of that corner among all of theirs, which is the order of first
// appearance; every pattern, then every corner, takes its vertex's number.
// The texts are made again as the vertex lines are written. The bytes do
// not depend on the number of threads, the rounds or the order of the
// blocks. Corner: the type that numbers a corner, 32 bits
// the number of threads. Corner: the type that numbers a corner, 32 bits
// for a file of fewer than 2^31 corners, 64 for a larger one. ShardBits:
// the shards are 2^ShardBits, many for many threads, few where one thread
// merges a small file (each shard costs its tables and a pass of its own).
template <class Corner, unsigned ShardBits>
class ParallelMergingWriter : public NffCollectingWriter {
public:
    ParallelMergingWriter(const NffStyle& style, int64_t triangles, unsigned threads, NffTableMemory* memory,
                          uint64_t round)
        : style_(style), triangles_(static_cast<size_t>(triangles)), corner_count_(3 * triangles_),
          threads_(std::max(threads, 1u)), round_(std::clamp<uint64_t>(round, 1, std::max<size_t>(triangles_, 1))),
          corners_(corner_count_, memory), pool_(3 * round_, memory), shards_(shard_count), text_shards_(shard_count),
          normals_(style_, triangles)
    {
        // Room for a closed mesh's patterns (about a sixth of the corners)
        // from the start; a shard that needs more grows its own.
        size_t expected = corner_count_ / 5 / shard_count + 8;
        size_t slots = 16;
        while (3 * slots < 4 * expected)
            slots *= 2;
        for (Shard& shard : shards_) {
            shard.patterns.reserve(expected);
            shard.slots.assign(slots, 0);
        }
    }

    const NffStyle& style() const override { return style_; }

    uint64_t round_triangles() const override { return round_; }

    // Each corner goes, with its bytes and its place in the block, into the
    // part of the block's run for its hash shard (a run for each piece of a
    // large block); settle() places the runs' corners in the shards' tables.
    void take_at(int64_t first, const char* records, size_t count, NffTally& tally) override
    {
        tally.add_corners(first, records, count);
        normals_.take(first, records, count);
        for (size_t done = 0; done < count; done += run_triangles)
            take_run(first + static_cast<int64_t>(done), records + done * stl_record_size,
                     std::min(count - done, run_triangles));
    }

    // Once every block of a round is taken: the round's corners placed in
    // the shards' tables, each group of shards by one thread, the groups at
    // once.
    void settle() override { settle_round(false); }

    // The threads of the merge's steps, started at the first of them and
    // kept for the rest: a file's rounds and steps are many and short.
    HelperCrew& crew()
    {
        if (!crew_)
            crew_.emplace(threads_);
        return *crew_;
    }

    void settle_round(bool finished)
    {
        try {
            ThreadFailure failure;
            scratch_.resize(threads_);
            if (!failed_.load(std::memory_order_relaxed) &&
                !parallel_chunks(crew(), {shard_count / group, 1}, failure,
                                 [this](unsigned thread, uint64_t g, uint64_t) {
                                     place_group(static_cast<unsigned>(g), scratch_[thread]);
                                     return true;
                                 }))
                failed_.store(true, std::memory_order_relaxed);
        } catch (const std::bad_alloc&) {
            failed_.store(true, std::memory_order_relaxed);
        }
        runs_.clear();
        starts_.clear();
        pool_used_.store(0, std::memory_order_relaxed);
        if (finished)
            std::vector<std::vector<Placing>>().swap(scratch_);
    }

    void finish(NffTally& tally) override
    {
        settle_round(true);
        pool_.reset();
        try {
            number_patterns();
        } catch (const std::bad_alloc&) {
            failed_.store(true, std::memory_order_relaxed);
            return;
        }
        ThreadFailure failure;
        for (unsigned step = 0; step < steps && !failed_.load(std::memory_order_relaxed); ++step) {
            if (!parallel_chunks(crew(), {tasks_of(step), 1}, failure, [this, step](unsigned, uint64_t task, uint64_t) {
                    run_task(step, static_cast<size_t>(task));
                    return true;
                }))
                failed_.store(true, std::memory_order_relaxed);
            end_step(step);
        }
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
            *error = full_.load(std::memory_order_relaxed) ? "more distinct vertices than --merge numbers"
                                                           : "memory exhausted";
        return !too_many_ && !failed_.load(std::memory_order_relaxed);
    }

    uint64_t vertex_count(int64_t) const override { return normals_.vertex_count(vertices_); }

    char* kept_vertices(uint64_t first, size_t count, char* out) const override
    {
        for (size_t i = 0; i < count; ++i) {
            const Pattern& line = pattern(vertex_pattern_[normals_.source(first + i)]);
            out = normals_.end_line(first + i, out + corner_vertex_line(line.bits, style_.lossless, out));
        }
        return out;
    }

    char* polygons(int64_t first, size_t count, char* out) const override
    {
        return merged_polygons(corners_.get(), first, count, style_, out);
    }

private:
    static constexpr unsigned shard_bits = ShardBits;
    static constexpr unsigned shard_count = 1u << shard_bits;
    static constexpr unsigned local_bits = 32 - shard_bits;   // a pattern's place in its shard
    static constexpr uint32_t most_local = uint32_t{1} << local_bits;
    static constexpr uint32_t ahead = 8;                     // corners whose memory is asked for before it is read
    static constexpr uint32_t place_mask = most_local - 1;   // a slot: a tag of hash bits over place + 1

    static constexpr size_t run_triangles = 4096;   // of a block's run at most
    static constexpr unsigned group = 4;            // shards placed by one thread: their tables fit its cache

    // A corner's bytes and its place in its block.
    struct Entry {
        uint32_t bits[3];
        uint32_t at;
    };
    // A block's corners, shard after shard: shard s's from starts_[starts + s].
    struct Run {
        uint64_t first;   // the block's first corner
        size_t starts;
        Entry* entries;   // in the round's pool or, past its room, in memory of their own
        std::unique_ptr<Entry[]> owned;
    };
    // A corner of a group's round: its bits, hash, shard and number.
    struct Placing {
        uint64_t hash;
        uint64_t corner;
        uint32_t bits[3];
        uint32_t shard;
    };

    struct Pattern {
        uint32_t bits[3];
        Corner first;   // its first corner; for a vertex's pattern, later the vertex's first corner
    };
    // The patterns of one hash shard and their table (0 free; else a tag of
    // the hash's bits over place + 1), filled by one thread at a time.
    struct alignas(64) Shard {
        std::vector<Pattern> patterns;
        std::vector<uint32_t> slots;
    };
    // Patterns by the hash of their text (the hash's high bits name the
    // shard): the first of each text holds it. Filled by one thread.
    struct alignas(64) TextShard {
        std::vector<uint32_t> slots;   // a pattern's number + 1, 0 free
        size_t used = 0;
    };

    static const char* corner_bytes(const char* records, size_t c)
    {
        return records + c / 3 * stl_record_size + 12 + 12 * (c % 3);   // past the normal
    }
    static uint32_t shard_of(uint64_t hash) { return static_cast<uint32_t>(hash >> (64 - shard_bits)); }
    static uint32_t tag_of(uint64_t hash) { return static_cast<uint32_t>(hash >> 32) & ~place_mask; }

    // A run of count records, triangles first on.
    void take_run(int64_t first, const char* records, size_t count)
    {
        size_t corners = 3 * count;
        uint16_t shard[3 * run_triangles];
        uint32_t starts[shard_count + 1] = {};
        for (size_t c = 0; c < corners; ++c) {
            uint32_t bits[3];
            std::memcpy(bits, corner_bytes(records, c), 12);
            shard[c] = static_cast<uint16_t>(shard_of(corner_hash(bits)));
            ++starts[shard[c] + 1];
        }
        for (unsigned s = 0; s < shard_count; ++s)
            starts[s + 1] += starts[s];
        std::unique_ptr<Entry[]> owned;
        Entry* entries = room_for(corners, owned);
        for (size_t c = 0; c < corners; ++c) {
            Entry& entry = entries[starts[shard[c]]++];   // each start moves on to the next shard's
            std::memcpy(entry.bits, corner_bytes(records, c), 12);
            entry.at = static_cast<uint32_t>(c);
        }
        std::lock_guard<std::mutex> lock(runs_mutex_);   // once a run
        // The starts first: a run is added only with all of them.
        size_t at = starts_.size();
        starts_.push_back(0);
        starts_.insert(starts_.end(), starts, starts + shard_count);
        runs_.push_back(Run{3 * static_cast<uint64_t>(first), at, entries, std::move(owned)});
    }

    // Room for a block's corners in the round's pool, else of their own.
    Entry* room_for(size_t corners, std::unique_ptr<Entry[]>& owned)
    {
        size_t at = pool_used_.fetch_add(corners, std::memory_order_relaxed);
        if (at + corners <= 3 * round_)
            return pool_.get() + at;
        owned = std::make_unique_for_overwrite<Entry[]>(corners);
        return owned.get();
    }

    // The round's corners of group g's shards placed in their tables, and
    // each corner given its pattern's place. Each run holds them in one
    // piece; the memory of those further on is asked for ahead, as each
    // would be a miss to wait for.
    void place_group(unsigned g, std::vector<Placing>& scratch)
    {
        scratch.clear();
        unsigned low = g * group;
        size_t runs = runs_.size();
        for (size_t r = 0; r < runs; ++r) {
            if (r + 2 * ahead < runs)
                __builtin_prefetch(&starts_[runs_[r + 2 * ahead].starts + low]);
            if (r + ahead < runs) {
                const Run& later = runs_[r + ahead];
                const uint32_t* at = &starts_[later.starts + low];
                for (uint32_t j = at[0]; j < at[group]; j += 4)
                    __builtin_prefetch(&later.entries[j]);
            }
            const Run& run = runs_[r];
            const uint32_t* at = &starts_[run.starts + low];
            for (uint32_t j = at[0]; j < at[group]; ++j) {
                const Entry& entry = run.entries[j];
                uint64_t hash = corner_hash(entry.bits);
                scratch.push_back(
                    {hash, run.first + entry.at, {entry.bits[0], entry.bits[1], entry.bits[2]}, shard_of(hash)});
            }
        }
        size_t count = scratch.size();
        const Placing* placing = scratch.data();
        for (size_t i = 0; i < count; ++i) {
            if (i + 2 * ahead < count) {
                const Placing& later = placing[i + 2 * ahead];
                const Shard& shard = shards_[later.shard];
                __builtin_prefetch(&shard.slots[later.hash & (shard.slots.size() - 1)]);
            }
            if (i + ahead < count) {
                const Placing& later = placing[i + ahead];
                const Shard& shard = shards_[later.shard];
                uint32_t held = shard.slots[later.hash & (shard.slots.size() - 1)] & place_mask;
                if (held != 0 && held - 1 < shard.patterns.size())
                    __builtin_prefetch(&shard.patterns[held - 1]);
            }
            const Placing& p = placing[i];
            corners_[p.corner] = place(shards_[p.shard], p.shard, p.bits, p.hash, static_cast<Corner>(p.corner));
        }
    }

    // The pattern of a corner's bits as shard and place, added when new.
    uint32_t place(Shard& shard, uint32_t s, const uint32_t* bits, uint64_t hash, Corner corner)
    {
        size_t mask = shard.slots.size() - 1;
        uint32_t tag = tag_of(hash);
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            uint32_t held = shard.slots[at];
            if (held == 0) {
                auto local = static_cast<uint32_t>(shard.patterns.size());
                if (local + 1 >= most_local) {
                    full_.store(true, std::memory_order_relaxed);
                    failed_.store(true, std::memory_order_relaxed);
                    return 0;
                }
                shard.patterns.push_back(Pattern{{bits[0], bits[1], bits[2]}, corner});
                shard.slots[at] = tag | (local + 1);
                if (4 * shard.patterns.size() > 3 * shard.slots.size())
                    grow(shard);
                return s << local_bits | local;
            }
            if ((held & ~place_mask) != tag)
                continue;
            Pattern& found = shard.patterns[(held & place_mask) - 1];
            if (found.bits[0] == bits[0] && found.bits[1] == bits[1] && found.bits[2] == bits[2]) {
                found.first = std::min(found.first, corner);
                return s << local_bits | ((held & place_mask) - 1);
            }
        }
    }

    static void grow(Shard& shard)
    {
        std::vector<uint32_t> slots(2 * shard.slots.size(), 0);
        size_t mask = slots.size() - 1;
        for (uint32_t held : shard.slots) {
            if (held == 0)
                continue;
            size_t at = corner_hash(shard.patterns[(held & place_mask) - 1].bits) & mask;
            while (slots[at] != 0)
                at = (at + 1) & mask;
            slots[at] = held;
        }
        shard.slots.swap(slots);
    }

    // A pattern by its number among all (shard by shard, in place order).
    const Pattern& pattern(uint32_t number) const
    {
        size_t s = static_cast<size_t>(std::upper_bound(base_.begin(), base_.end(), number) - base_.begin()) - 1;
        return shards_[s].patterns[number - base_[s]];
    }
    Pattern& pattern(uint32_t number) { return const_cast<Pattern&>(std::as_const(*this).pattern(number)); }
    // A corner's pattern number from its shard and place.
    uint32_t number_of(uint32_t placed) const
    {
        return static_cast<uint32_t>(base_[placed >> local_bits]) + (placed & (most_local - 1));
    }

    enum Step : unsigned {
        hash_texts,       // each pattern's text hashed, and the patterns of each shard parted by their texts' shards
        merge_texts,      // each text shard's patterns looked up; patterns of one text give it their first corner
        mark_firsts,      // each vertex's first corner marked among all corners
        number_firsts,    // each vertex numbered by the rank of its first corner
        number_texts,     // every pattern given its vertex's number
        number_corners,   // every corner given its pattern's vertex number
        steps
    };

    size_t tasks_of(unsigned step) const
    {
        return step == number_corners ? chunks() : step == merge_texts ? shard_count / group : shard_count;
    }
    size_t chunks() const { return 4 * size_t{threads_}; }
    size_t chunk_start(size_t k) const { return 3 * (triangles_ * k / chunks()); }

    void run_task(unsigned step, size_t task)
    {
        const Shard& shard = shards_[task % shard_count];
        auto number = static_cast<uint32_t>(task < shard_count ? base_[task] : 0);
        switch (step) {
        case hash_texts:
            return hash_texts_of(static_cast<unsigned>(task));
        case merge_texts:
            return merge_texts_of(static_cast<unsigned>(task));
        case mark_firsts:
            for (size_t i = 0; i < shard.patterns.size(); ++i) {
                uint32_t n = number + static_cast<uint32_t>(i);
                if (vertex_of_[n] == n) {
                    Corner first = shard.patterns[i].first;
                    std::atomic_ref<uint64_t>(marks_[first / 64])
                        .fetch_or(uint64_t{1} << (first % 64), std::memory_order_relaxed);
                }
            }
            return;
        case number_firsts:
            for (size_t i = 0; i < shard.patterns.size(); ++i) {
                uint32_t n = number + static_cast<uint32_t>(i);
                if (vertex_of_[n] != n)
                    continue;
                Corner first = shard.patterns[i].first;
                uint64_t below = marks_[first / 64] & ((uint64_t{1} << (first % 64)) - 1);
                auto vertex = static_cast<uint32_t>(rank_[first / 64] + static_cast<uint32_t>(std::popcount(below)));
                vertex_pattern_[vertex] = n;
                text_hash_[n] = vertex;   // the hashes are done with: the vertex's number
            }
            return;
        case number_texts:
            for (size_t i = 0; i < shard.patterns.size(); ++i)
                vertex_of_[number + i] = text_hash_[vertex_of_[number + i]];
            return;
        case number_corners: {
            // The patterns of corners further on are asked for ahead: each is a miss.
            uint64_t degenerate = 0;
            size_t end = chunk_start(task + 1);
            for (size_t p = chunk_start(task); p < end; p += 3) {
                for (size_t k = p; k < p + 3; ++k) {
                    if (k + 8 * ahead < end)
                        __builtin_prefetch(&vertex_of_[number_of(corners_[k + 8 * ahead])]);
                    corners_[k] = vertex_of_[number_of(corners_[k])];
                }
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

    static uint32_t text_shard_of(uint32_t hash) { return hash >> (32 - shard_bits); }

    // Hashes the texts of the patterns of shard s and lists the patterns by
    // the shards of their texts: those of text shard t from
    // text_starts_[s * (shard_count + 1) + t] on in the shard's part of
    // text_order_.
    void hash_texts_of(unsigned s)
    {
        const std::vector<Pattern>& patterns = shards_[s].patterns;
        auto number = static_cast<uint32_t>(base_[s]);
        uint32_t* starts = &text_starts_[s * size_t{shard_count + 1}];
        for (size_t i = 0; i < patterns.size(); ++i) {
            char line[kept_line_room];
            size_t length = corner_vertex_line(patterns[i].bits, style_.lossless, line);
            auto hash = static_cast<uint32_t>(text_hash(line, length));
            text_hash_[number + i] = hash;
            ++starts[text_shard_of(hash) + 1];
        }
        for (unsigned t = 0; t < shard_count; ++t)
            starts[t + 1] += starts[t];
        uint32_t next[shard_count];
        std::copy(starts, starts + shard_count, next);
        for (size_t i = 0; i < patterns.size(); ++i)
            text_order_[number + next[text_shard_of(text_hash_[number + i])]++] = number + static_cast<uint32_t>(i);
    }

    // Looks up the texts of group g's text shards, taking their patterns
    // shard after shard: the first pattern of a text stands for it
    // (vertex_of_), and gets the earliest first corner of the patterns of
    // its text.
    void merge_texts_of(unsigned g)
    {
        unsigned low = g * group;
        for (unsigned s = 0; s < shard_count; ++s) {
            const uint32_t* starts = &text_starts_[s * size_t{shard_count + 1} + low];
            const uint32_t* order = &text_order_[base_[s]];
            for (uint32_t j = starts[0]; j < starts[group]; ++j) {
                if (j + ahead < starts[group]) {
                    uint32_t later = text_hash_[order[j + ahead]];
                    const TextShard& shard = text_shards_[text_shard_of(later)];
                    __builtin_prefetch(&shard.slots[later & (shard.slots.size() - 1)]);
                }
                uint32_t n = order[j];
                uint32_t standing = stand_for(text_shards_[text_shard_of(text_hash_[n])], n);
                vertex_of_[n] = standing;
                if (standing != n) {   // only the pattern that stands for a text gains corners
                    Corner& first = pattern(standing).first;
                    first = std::min(first, pattern(n).first);
                }
            }
        }
    }

    // The pattern that stands for pattern n's text, n itself when it is the first.
    uint32_t stand_for(TextShard& shard, uint32_t n)
    {
        uint32_t hash = text_hash_[n];
        size_t mask = shard.slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            uint32_t held = shard.slots[at];
            if (held == 0) {
                shard.slots[at] = n + 1;
                if (4 * ++shard.used > 3 * shard.slots.size())
                    grow(shard);
                return n;
            }
            if (text_hash_[held - 1] == hash && same_line(held - 1, n))
                return held - 1;
        }
    }

    bool same_line(uint32_t a, uint32_t b) const
    {
        char line[kept_line_room];
        char other[kept_line_room];
        size_t length = corner_vertex_line(pattern(a).bits, style_.lossless, line);
        return corner_vertex_line(pattern(b).bits, style_.lossless, other) == length &&
               std::memcmp(other, line, length) == 0;
    }

    void grow(TextShard& shard)
    {
        std::vector<uint32_t> slots(2 * shard.slots.size(), 0);
        size_t mask = slots.size() - 1;
        for (uint32_t held : shard.slots) {
            if (held == 0)
                continue;
            size_t at = text_hash_[held - 1] & mask;
            while (slots[at] != 0)
                at = (at + 1) & mask;
            slots[at] = held;
        }
        shard.slots.swap(slots);
    }

    // Once every thread has finished a step, on the calling thread: the
    // tables the next step fills sized, those done with dropped.
    void end_step(unsigned step) noexcept
    {
        if (failed_.load(std::memory_order_relaxed))
            return;
        try {
            if (step == merge_texts) {
                text_shards_ = std::vector<TextShard>();
                std::vector<uint32_t>().swap(text_order_);
                std::vector<uint32_t>().swap(text_starts_);
                marks_.assign((corner_count_ + 63) / 64, 0);
            } else if (step == mark_firsts) {
                rank_.resize(marks_.size());
                uint32_t below = 0;
                for (size_t w = 0; w < marks_.size(); ++w) {
                    rank_[w] = below;
                    below += static_cast<uint32_t>(std::popcount(marks_[w]));
                }
                vertices_ = below;
                vertex_pattern_.resize(vertices_);
            } else if (step == number_texts) {
                std::vector<uint32_t>().swap(text_hash_);
                std::vector<uint64_t>().swap(marks_);
                std::vector<uint32_t>().swap(rank_);
            } else if (step == number_corners) {
                std::vector<uint32_t>().swap(vertex_of_);
            }
        } catch (const std::bad_alloc&) {
            failed_.store(true, std::memory_order_relaxed);
        }
    }

    // Before the steps, on the calling thread: the patterns numbered shard
    // by shard, their tables dropped, the tables of texts made.
    void number_patterns()
    {
        base_.resize(shard_count + 1);
        size_t total = 0;
        for (unsigned s = 0; s < shard_count; ++s) {
            base_[s] = total;
            total += shards_[s].patterns.size();
            std::vector<uint32_t>().swap(shards_[s].slots);
        }
        base_[shard_count] = total;
        text_hash_.resize(total);
        vertex_of_.resize(total);
        text_order_.resize(total);
        text_starts_.assign(shard_count * size_t{shard_count + 1}, 0);
        size_t slots = 16;
        while (3 * slots < 4 * (total / shard_count + 8))
            slots *= 2;
        for (TextShard& shard : text_shards_)
            shard.slots.assign(slots, 0);
    }

    NffStyle style_;
    size_t triangles_;
    size_t corner_count_;
    unsigned threads_;
    std::optional<HelperCrew> crew_;   // the steps' threads, once started
    uint64_t round_;                   // triangles a round
    TableArray<uint32_t> corners_;     // each corner's pattern (shard and place), then its vertex number
    TableArray<Entry> pool_;           // the round's runs' corners
    std::atomic<size_t> pool_used_{0};
    std::mutex runs_mutex_;
    std::vector<Run> runs_;                       // the round's blocks
    std::vector<uint32_t> starts_;                // the runs' starts of their shards' corners
    std::vector<std::vector<Placing>> scratch_;   // a thread's corners of a group, kept from group to group
    std::vector<Shard> shards_;
    std::vector<TextShard> text_shards_;
    std::vector<size_t> base_;               // the number of each shard's first pattern, and the count
    std::vector<uint32_t> text_hash_;        // each pattern's text hash (low bits), then a vertex's number
    std::vector<uint32_t> vertex_of_;        // the pattern that stands for each pattern's text
    std::vector<uint32_t> text_order_;       // each shard's patterns by the shards of their texts
    std::vector<uint32_t> text_starts_;      // where each shard's patterns of each text shard start
    std::vector<uint64_t> marks_;            // the vertices' first corners, a bit a corner
    std::vector<uint32_t> rank_;             // the marks before each word of them
    std::vector<uint32_t> vertex_pattern_;   // each vertex's pattern, for its line
    uint64_t vertices_ = 0;
    std::atomic<uint64_t> degenerate_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> full_{false};
    MergedNormals normals_;
    bool too_many_ = false;   // more split vertices than 32 bits number
};

}   // namespace

std::unique_ptr<NffCollectingWriter> nff_merging_writer(const NffStyle& style, int64_t triangles, unsigned threads,
                                                        NffTableMemory* memory)
{
    uint64_t corners = 3 * static_cast<uint64_t>(std::max<int64_t>(triangles, 0));
    MergeTables tables = corners >= narrow_corners_below                 ? MergeTables::wide
                         : threads == 1 && triangles <= few_shards_up_to ? MergeTables::few_shards
                                                                         : MergeTables::narrow;
    // A quarter of the file a round, within bounds: a round's corners take
    // 48 bytes a triangle, and larger rounds fill the tables faster.
    uint64_t round = std::clamp<uint64_t>(corners / 12, merge_round_least, merge_round_triangles);
    return merging_writer_with(style, triangles, threads, memory, tables, (round + 4095) / 4096 * 4096);
}

std::unique_ptr<NffCollectingWriter> merging_writer_with(const NffStyle& style, int64_t triangles, unsigned threads,
                                                         NffTableMemory* memory, MergeTables tables, uint64_t round)
{
    switch (tables) {
    case MergeTables::few_shards:
        return std::make_unique<ParallelMergingWriter<uint32_t, 2>>(style, triangles, threads, memory, round);
    case MergeTables::narrow:
        return std::make_unique<ParallelMergingWriter<uint32_t, 10>>(style, triangles, threads, memory, round);
    case MergeTables::wide:
        break;
    }
    return std::make_unique<ParallelMergingWriter<uint64_t, 10>>(style, triangles, threads, memory, round);
}
