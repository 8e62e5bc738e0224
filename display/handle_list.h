// Handle lists: fixed-size records named by integer handles from 1, in blocks
// that never move, with a stack of released handles reused last-in first-out.
// Additions and releases are serialised by two mutexes; lookups take no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

class HandleList {
public:
    explicit HandleList(size_t record_size);
    ~HandleList();
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;

    // A new handle whose record is cleared to zero; 0 when no memory could be had.
    int32_t add();
    // -1 when the handle was in use and is now released, 0 otherwise.
    int32_t remove(int32_t handle);
    // The record, or null for a handle below 1, beyond those issued, or released.
    void* get(int32_t handle) const;

    template <typename Record>
    Record* get_as(int32_t handle) const
    {
        return static_cast<Record*>(get(handle));
    }
    size_t record_size() const { return record_size_; }

private:
    uint32_t* handle_word(uint8_t* record) const { return reinterpret_cast<uint32_t*>(record + record_size_); }
    bool index_grow();
    bool block_grow();
    int32_t reuse_released();

    size_t record_size_;
    size_t stride_;                           // record, its handle word, padding
    std::atomic<uint8_t**> index_{nullptr};   // handle - 1 -> record
    std::atomic<int32_t> issued_{0};          // handles ever issued
    int32_t index_capacity_ = 0;
    uint8_t** retired_index_ = nullptr;   // freed at the next growth
    uint8_t** blocks_ = nullptr;          // every block, for the destructor
    int32_t block_count_ = 0;
    int32_t block_capacity_ = 0;
    uint8_t* block_next_ = nullptr;   // next unused record of the last block
    int32_t block_left_ = 0;
    int32_t last_block_records_ = 0;
    int32_t* released_ = nullptr;   // stack of released handles
    int32_t released_count_ = 0;
    int32_t released_capacity_ = 0;
    int32_t* retired_released_ = nullptr;
    std::mutex add_mutex_;
    std::mutex released_mutex_;
};
