// Handle lists: index table, record blocks and the released-handle stack.
#include "display/handle_list.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/errors.h"

namespace {

// Issues integer handles for fixed-size records and finds a record again by its handle. An
// addition first takes a number from the stack of released handles, and otherwise carves the next
// record from the newest block and enters it in the index table. Behind each record stands a word
// that holds the record's own handle while it is in use and 0 after release, which is what a
// lookup compares. An addition takes the released-stack mutex while holding its own, so that lock
// order must be kept.
constexpr int32_t first_block_records = 16;

}   // namespace

// Rounding the record to 4 bytes aligns the handle word behind it, and rounding the stride to 8
// aligns the next record: 10 bytes become 12, with a stride of 16.
HandleList::HandleList(size_t record_size)
    : record_size_((record_size + 3) & ~size_t{3}), stride_((record_size_ + 4 + 7) & ~size_t{7})
{
}

HandleList::~HandleList()
{
    for (int32_t i = 0; i < block_count_; ++i)
        std::free(blocks_[i]);
    std::free(blocks_);
    std::free(index_.load());
    std::free(retired_index_);
    std::free(released_);
    std::free(retired_released_);
}

// A new index table of twice the size; the old one stays readable until the next growth.
bool HandleList::index_grow()
{
    int32_t capacity = index_capacity_ * 2 + first_block_records;
    auto* grown = static_cast<uint8_t**>(std::calloc(static_cast<size_t>(capacity), sizeof(uint8_t*)));
    if (grown == nullptr)
        return false;
    uint8_t** old = index_.load();
    if (old != nullptr)
        std::memcpy(grown, old, static_cast<size_t>(index_capacity_) * sizeof(uint8_t*));
    std::free(retired_index_);
    retired_index_ = old;
    index_capacity_ = capacity;
    // Stored after the copy and with release order, so a lookup that loads the new table also sees
    // the old entries in it.
    index_.store(grown, std::memory_order_release);
    return true;
}

// A new block of twice the last one's records plus one.
bool HandleList::block_grow()
{
    // Blocks hold 16, 33, 67 records and so on. calloc leaves every handle word 0, which matches
    // no handle.
    int32_t records = last_block_records_ == 0 ? first_block_records : last_block_records_ * 2 + 1;
    auto* block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(records), stride_));
    if (block == nullptr) {
        alert_text("list_add: failed to allocate new buffer, structure size:");
        alert_number(static_cast<int32_t>(record_size_));
        return false;
    }
    if (block_count_ == block_capacity_) {
        int32_t capacity = block_capacity_ * 2 + 8;
        auto* grown = static_cast<uint8_t**>(std::realloc(blocks_, static_cast<size_t>(capacity) * sizeof(uint8_t*)));
        if (grown == nullptr) {
            std::free(block);
            return false;
        }
        // realloc may move this array of block pointers but not the blocks themselves, so record
        // pointers stay valid.
        blocks_ = grown;
        block_capacity_ = capacity;
    }
    blocks_[block_count_++] = block;
    block_next_ = block;
    block_left_ = records;
    last_block_records_ = records;
    return true;
}

int32_t HandleList::reuse_released()
{
    std::lock_guard<std::mutex> hold(released_mutex_);
    if (released_count_ == 0)
        return 0;
    int32_t handle = released_[--released_count_];
    uint8_t* record = index_.load()[handle - 1];
    // Cleared before the handle word is stored, so a lookup that sees the handle in use again also
    // sees a zeroed record.
    std::memset(record, 0, record_size_);
    std::atomic_ref<uint32_t>(*handle_word(record)).store(static_cast<uint32_t>(handle), std::memory_order_release);
    return handle;
}

int32_t HandleList::add()
{
    std::lock_guard<std::mutex> hold(add_mutex_);
    if (int32_t handle = reuse_released(); handle != 0)
        return handle;
    int32_t handle = issued_.load() + 1;
    if (handle > index_capacity_ && !index_grow())
        return 0;
    if (block_left_ == 0 && !block_grow())
        return 0;
    uint8_t* record = block_next_;
    block_next_ += stride_;
    --block_left_;
    // The word and the index entry are written before issued_ is raised: once get finds a handle
    // within issued_, its entry must already be there.
    std::atomic_ref<uint32_t>(*handle_word(record)).store(static_cast<uint32_t>(handle), std::memory_order_release);
    index_.load()[handle - 1] = record;
    issued_.store(handle, std::memory_order_release);
    return handle;
}

int32_t HandleList::remove(int32_t handle)
{
    uint8_t* record = static_cast<uint8_t*>(get(handle));
    if (record == nullptr)
        return 0;
    std::lock_guard<std::mutex> hold(released_mutex_);
    std::atomic_ref<uint32_t> word(*handle_word(record));
    uint32_t expected = static_cast<uint32_t>(handle);
    // Two threads may both pass the lookup above; the exchange lets just one of them go on, so a
    // handle is not pushed twice.
    if (!word.compare_exchange_strong(expected, 0))
        return 0;   // released meanwhile by another thread
    if (released_count_ == released_capacity_) {
        int32_t capacity = released_capacity_ * 2 + first_block_records;
        auto* grown = static_cast<int32_t*>(std::malloc(static_cast<size_t>(capacity) * sizeof(int32_t)));
        if (grown == nullptr)
            return -1;   // released; the handle is simply not reused
        if (released_ != nullptr)
            std::memcpy(grown, released_, static_cast<size_t>(released_count_) * sizeof(int32_t));
        std::free(retired_released_);
        retired_released_ = released_;
        released_ = grown;
        released_capacity_ = capacity;
    }
    released_[released_count_++] = handle;
    return -1;
}

void* HandleList::get(int32_t handle) const
{
    // The bound also covers a list with nothing issued, whose index table is still null.
    if (handle < 1 || handle > issued_.load(std::memory_order_acquire))
        return nullptr;
    uint8_t* record = index_.load(std::memory_order_acquire)[handle - 1];
    uint32_t word = std::atomic_ref<uint32_t>(*handle_word(record)).load(std::memory_order_acquire);
    return word == static_cast<uint32_t>(handle) ? record : nullptr;
}
