// String store: descriptor supply, the string heap with its list and
// compaction, the low-memory string area, TempStringList, string_assign with
// its hand-over of a temporary's space, and the variable blocks.
#include "strings/string_store.h"

#include <cstdlib>
#include <cstring>

#include "core/emulated_memory.h"
#include "core/errors.h"
#include "strings/store_state.h"

StringStore string_store;

uint8_t* lowmem_area()
{
    return emulated_memory + lowmem_area_address;
}

namespace {

// Out-of-memory codes of the store.

constexpr size_t var_block_link = 16;   // bytes before a variable block's memory

StringStore& S = string_store;

bool owns_space(const StringDesc* d)
{
    return d->is_fixed == 0 && d->is_readonly == 0;
}

DescList& list_of(const StringDesc* d)
{
    return d->in_lowmem != 0 ? S.lowmem_list : S.heap_list;
}

// ---------------------------------------------------------------------------
// Descriptor supply

void take_descriptor_block()
{
    auto* block = static_cast<DescriptorBlock*>(std::calloc(1, sizeof(DescriptorBlock)));
    if (block == nullptr) {   // no code of its own: the descriptor supply's
        raise_error(ErrorCode::descriptor_stack_full);
        return;
    }
    block->previous = S.block;
    S.block = block;
    S.block_used = 0;
}

StringDesc* desc_alloc()
{
    if (S.free_count != 0) {
        StringDesc* d = S.free_stack[--S.free_count];
        *d = StringDesc{};
        return d;
    }
    if (S.block_used == descriptors_per_block)
        take_descriptor_block();
    return &S.block->descs[S.block_used++];   // never handed out: still zero
}

void desc_release(StringDesc* d)
{
    if (S.free_count == S.free_capacity) {   // stack full: double it
        uint32_t capacity = S.free_capacity * 2;
        auto* grown = static_cast<StringDesc**>(std::realloc(S.free_stack, sizeof(StringDesc*) * capacity));
        if (grown == nullptr) {
            raise_error(ErrorCode::descriptor_stack_full);
            return;
        }
        S.free_stack = grown;
        S.free_capacity = capacity;
    }
    S.free_stack[S.free_count++] = d;
}

// ---------------------------------------------------------------------------
// Lists

// Doubles the capacity value; the array holds capacity + 1 slots, the new
// ones zero.
void grow_list(DescList& list, ErrorCode error)
{
    uint32_t capacity = list.capacity * 2;
    auto* grown = static_cast<StringDesc**>(std::realloc(list.slots, sizeof(StringDesc*) * (size_t{capacity} + 1)));
    if (grown == nullptr) {
        raise_error(error);
        return;
    }
    std::memset(grown + list.capacity + 1, 0, sizeof(StringDesc*) * (capacity - list.capacity));
    list.slots = grown;
    list.capacity = capacity;
}

// Closes the holes of the heap or low-memory list, keeping the order, and
// grows the array when it is still at least half full.
void compact_list(DescList& list, ErrorCode error)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        StringDesc* d = list.slots[i];
        if (d == freed_slot)
            continue;
        list.slots[kept] = d;
        d->list_index = kept;
        ++kept;
    }
    list.count = kept;
    if (kept >= list.capacity / 2)
        grow_list(list, error);
}

void list_append(DescList& list, StringDesc* d, ErrorCode error)
{
    if (list.count > list.capacity)   // every slot taken?
        compact_list(list, error);
    list.slots[list.count] = d;
    d->list_index = list.count;
    ++list.count;
}

void temp_register(StringDesc* d)
{
    DescList& temps = S.temp_list;
    if (temps.count > temps.capacity)   // slot numbers are marks: grow, never compact
        grow_list(temps, ErrorCode::temp_list_full);
    temps.slots[temps.count] = d;
    d->temp_index = temps.count;
    d->is_temp = 1;
    ++temps.count;
}

// ---------------------------------------------------------------------------
// The string heap

// Moves the new block's live strings by the distance the block moved.
void move_heap(size_t size)
{
    auto* block = static_cast<uint8_t*>(std::malloc(size));
    if (block == nullptr) {
        raise_error(ErrorCode::string_heap_full);
        return;
    }
    std::memcpy(block, S.heap_base, S.heap_used);   // every live string ends at or before used
    for (uint32_t i = 0; i < S.heap_list.count; ++i) {
        StringDesc* d = S.heap_list.slots[i];
        if (d != freed_slot)
            d->chars = block + (d->chars - S.heap_base);
    }
    std::free(S.heap_base);
    S.heap_base = block;
    S.heap_size = size;
}

// Packs the live strings towards the base, then grows the heap unless the
// requirement n fits with room to spare.
void heap_compact(size_t n)
{
    if (S.heap_list.count > 0) {
        size_t cursor = 0;
        for (uint32_t i = 0; i < S.heap_list.count; ++i) {
            StringDesc* d = S.heap_list.slots[i];
            if (d == freed_slot)
                continue;
            size_t at = static_cast<size_t>(d->chars - S.heap_base);
            if (at > cursor + string_slack) {   // a gap of the slack or less stays
                std::memmove(S.heap_base + cursor, d->chars, static_cast<size_t>(d->len));
                d->chars = S.heap_base + cursor;
                at = cursor;
            }
            cursor = at + static_cast<size_t>(d->len);
        }
        S.heap_used = cursor;
    }
    if (n + 2 * S.heap_used + string_slack < S.heap_size)
        return;
    if (n > SIZE_MAX / 4 - 2 * S.heap_size) {
        raise_error(ErrorCode::string_heap_full);
        return;
    }
    move_heap(n + 2 * S.heap_size);
}

// Drops trailing holes from the heap list and puts the used mark behind the
// last live string and its slack (0 when none is left).
void heap_trim_end()
{
    DescList& list = S.heap_list;
    while (list.count > 0 && list.slots[list.count - 1] == freed_slot)
        --list.count;
    if (list.count == 0) {
        S.heap_used = 0;
        return;
    }
    const StringDesc* last = list.slots[list.count - 1];
    size_t end = static_cast<size_t>(last->chars - S.heap_base) + static_cast<size_t>(last->len) + string_slack;
    S.heap_used = end < S.heap_size ? end : S.heap_size;
}

// ---------------------------------------------------------------------------
// The low-memory string area

void write_header(StringDesc* d)
{
    uint16_t length = static_cast<uint16_t>(d->len);
    uint16_t offset = static_cast<uint16_t>(d->chars - lowmem_area());
    d->lowmem_header[0] = static_cast<uint8_t>(length & 0xFF);
    d->lowmem_header[1] = static_cast<uint8_t>(length >> 8);
    d->lowmem_header[2] = static_cast<uint8_t>(offset & 0xFF);
    d->lowmem_header[3] = static_cast<uint8_t>(offset >> 8);
}

// Takes a 4-byte header from the top of the area for d.
void take_header(StringDesc* d, ErrorCode error)
{
    if (S.lowmem_top < 4 || S.lowmem_top - 4 < S.lowmem_used) {   // would overlap string data
        raise_error(error);
        return;
    }
    S.lowmem_top -= 4;
    d->lowmem_header_offset = static_cast<uint16_t>(S.lowmem_top);
    d->lowmem_header = lowmem_area() + S.lowmem_top;
    write_header(d);
}

void lowmem_compact(uint32_t n)
{
    uint8_t* area = lowmem_area();
    uint32_t cursor = lowmem_data_start;
    for (uint32_t i = 0; i < S.lowmem_list.count; ++i) {
        StringDesc* d = S.lowmem_list.slots[i];
        if (d == freed_slot)
            continue;
        if (d->chars != area + cursor) {
            std::memmove(area + cursor, d->chars, static_cast<size_t>(d->len));
            d->chars = area + cursor;
            if (d->lowmem_header != nullptr)
                write_header(d);
        }
        cursor += static_cast<uint32_t>(d->len);
    }
    S.lowmem_used = cursor;
    if (size_t{S.lowmem_used} + n > S.lowmem_top)
        raise_error(ErrorCode::lowmem_area_full);
}

// ---------------------------------------------------------------------------
// Assignment

// The target takes the temporary source's character space and list slot;
// the target's own space becomes a hole.
void hand_over(StringDesc* target, StringDesc* source)
{
    DescList& list = list_of(target);
    list.slots[target->list_index] = freed_slot;
    list.slots[source->list_index] = target;
    target->list_index = source->list_index;
    DescList& temps = S.temp_list;
    temps.slots[source->temp_index] = freed_slot;
    if (source->temp_index == temps.count - 1)
        --temps.count;
    target->chars = source->chars;
    target->len = source->len;
    desc_release(source);
}

// Gives the target new room at the end of its store and copies the source there.
void relocate(StringDesc* target, const StringDesc* source)
{
    size_t length = static_cast<size_t>(source->len);
    if (target->in_lowmem != 0) {
        S.lowmem_list.slots[target->list_index] = freed_slot;
        if (S.lowmem_used + length > S.lowmem_top)
            lowmem_compact(static_cast<uint32_t>(length));
        list_append(S.lowmem_list, target, ErrorCode::lowmem_list_full);
        target->chars = lowmem_area() + S.lowmem_used;
        S.lowmem_used += static_cast<uint32_t>(length);
    } else {
        S.heap_list.slots[target->list_index] = freed_slot;
        if (S.heap_used + length > S.heap_size)
            heap_compact(length);
        list_append(S.heap_list, target, ErrorCode::heap_list_full);
        target->chars = S.heap_base + S.heap_used;
        S.heap_used += length;
    }
    std::memmove(target->chars, source->chars, length);   // source read after any move
    target->len = source->len;
}

// A source longer than the target: in place when the room behind the target
// is free, else relocated.
void assign_longer(StringDesc* target, const StringDesc* source)
{
    bool lowmem = target->in_lowmem != 0;
    DescList& list = lowmem ? S.lowmem_list : S.heap_list;
    uint8_t* base = lowmem ? lowmem_area() : S.heap_base;
    size_t limit = lowmem ? S.lowmem_top : S.heap_size;
    size_t new_end = static_cast<size_t>(target->chars - base) + static_cast<size_t>(source->len);
    uint32_t slot = target->list_index;
    bool in_place = false;
    bool is_end = false;   // nothing live behind the target
    if (slot + 1 == list.count) {
        in_place = new_end <= limit;
        is_end = true;
    } else {
        const StringDesc* next = nullptr;
        for (uint32_t i = slot + 1; i < list.count && next == nullptr; ++i) {
            const StringDesc* d = list.slots[i];
            if (d != freed_slot && !(d == source && source->is_temp != 0))
                next = d;
        }
        if (next != nullptr) {
            in_place = new_end <= static_cast<size_t>(next->chars - base);
        } else {
            in_place = new_end <= limit;
            is_end = true;
            if (in_place)   // cut only when staying: a relocation keeps the later slots rebased
                list.count = slot + 1;
        }
    }
    if (!in_place) {
        relocate(target, source);
        return;
    }
    std::memmove(target->chars, source->chars, static_cast<size_t>(source->len));
    target->len = source->len;
    if (is_end) {
        if (lowmem)
            S.lowmem_used = static_cast<uint32_t>(new_end);
        else
            S.heap_used = new_end;
    }
}

void assign_fixed(StringDesc* target, const StringDesc* source)
{
    size_t size = static_cast<size_t>(target->len);
    size_t copied = static_cast<size_t>(source->len) < size ? static_cast<size_t>(source->len) : size;
    std::memmove(target->chars, source->chars, copied);
    std::memset(target->chars + copied, ' ', size - copied);
}

// ---------------------------------------------------------------------------
// Set-up

void release_all()
{
    while (S.block != nullptr) {
        DescriptorBlock* previous = S.block->previous;
        std::free(S.block);
        S.block = previous;
    }
    while (S.var_block != nullptr) {
        uint8_t* previous = nullptr;
        std::memcpy(&previous, S.var_block, sizeof previous);
        std::free(S.var_block);
        S.var_block = previous;
    }
    std::free(S.free_stack);
    std::free(S.heap_base);
    std::free(S.heap_list.slots);
    std::free(S.lowmem_list.slots);
    std::free(S.temp_list.slots);
}

void make_list(DescList& list, ErrorCode error)
{
    list.capacity = list_start_capacity;
    list.count = 0;
    list.slots = static_cast<StringDesc**>(std::calloc(size_t{list.capacity} + 1, sizeof(StringDesc*)));
    if (list.slots == nullptr)
        raise_error(error);
}

// A new variable block of size bytes behind its link to the previous block.
void take_var_block(size_t size)
{
    auto* block = static_cast<uint8_t*>(std::malloc(var_block_link + size));
    if (block == nullptr) {
        raise_error(ErrorCode::variable_block_full);
        return;
    }
    std::memcpy(block, &S.var_block, sizeof S.var_block);
    S.var_block = block;
    S.var_block_size = size;
    S.var_next = var_block_link;
    S.var_end = var_block_link + size;
}

}   // namespace

void string_store_init()
{
    release_all();
    S = StringStore{};
    take_descriptor_block();
    S.free_capacity = descriptors_per_block;
    S.free_stack = static_cast<StringDesc**>(std::malloc(sizeof(StringDesc*) * S.free_capacity));
    if (S.free_stack == nullptr)
        raise_error(ErrorCode::descriptor_stack_full);
    make_list(S.heap_list, ErrorCode::heap_list_full);
    make_list(S.lowmem_list, ErrorCode::lowmem_list_full);
    make_list(S.temp_list, ErrorCode::temp_list_full);
    S.temp_list.count = 1;   // slot 0 is never used
    S.heap_size = heap_start_size;
    S.heap_base = static_cast<uint8_t*>(std::malloc(S.heap_size));
    if (S.heap_base == nullptr)
        raise_error(ErrorCode::string_heap_full);
    S.lowmem_used = lowmem_data_start;
    S.lowmem_top = lowmem_area_size;
    S.var_block_size = var_block_start_size;
}

void string_store_startup()
{
    take_var_block(var_block_start_size);
    emulated_memory_clear();
    S.lowmem_top = lowmem_area_size - 8;   // the reserved top bytes, cleared with the block
    S.empty_permanent = string_new_lowmem(0, false);
    S.blank_permanent = string_new_lowmem(1, false);
    S.blank_permanent->chars[0] = ' ';
}

StringDesc* string_new(int32_t len, bool register_temp)
{
    if (len < 0)   // never a negative length: it would move the used mark backwards
        len = 0;
    size_t length = static_cast<size_t>(len);
    if (S.heap_used + length + string_slack > S.heap_size)   // no room for the string and its slack?
        heap_compact(length + string_slack);
    StringDesc* d = desc_alloc();
    d->len = len;
    d->chars = S.heap_base + S.heap_used;
    S.heap_used += length + string_slack;
    list_append(S.heap_list, d, ErrorCode::heap_list_full);
    if (register_temp)
        temp_register(d);
    return d;
}

StringDesc* string_new_lowmem(int32_t len, bool register_temp)
{
    if (len < 0)
        len = 0;
    uint32_t length = static_cast<uint32_t>(len);
    if (size_t{S.lowmem_used} + length > S.lowmem_top)
        lowmem_compact(length);
    StringDesc* d = desc_alloc();
    d->len = len;
    d->chars = lowmem_area() + S.lowmem_used;
    d->in_lowmem = 1;
    S.lowmem_used += length;
    list_append(S.lowmem_list, d, ErrorCode::lowmem_list_full);
    if (register_temp)
        temp_register(d);
    else
        take_header(d, ErrorCode::lowmem_header_overlap);
    return d;
}

StringDesc* string_from_bytes(const void* bytes, int32_t len)
{
    StringDesc* d = desc_alloc();
    d->chars = static_cast<uint8_t*>(const_cast<void*>(bytes));
    d->len = bytes != nullptr && len > 0 ? len : 0;
    d->is_readonly = 1;
    temp_register(d);
    return d;
}

StringDesc* string_from_cstr(const char* text)
{
    int32_t len = text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
    return string_from_bytes(text, len);
}

StringDesc* string_fixed_view(void* address, int32_t len, bool register_temp)
{
    StringDesc* d = desc_alloc();
    d->chars = static_cast<uint8_t*>(address);
    d->len = len > 0 ? len : 0;
    d->is_fixed = 1;
    if (register_temp) {
        temp_register(d);
        return d;
    }
    const uint8_t* area = lowmem_area();
    const auto* at = static_cast<const uint8_t*>(address);
    if (at > area && at < area + lowmem_area_size)   // strictly inside the area
        take_header(d, ErrorCode::fixed_header_overlap);
    return d;
}

StringDesc* string_assign(StringDesc* target, StringDesc* source)
{
    if (target == source)   // a string assigned to itself stays as it is
        return target;
    bool consumed = false;
    if (target->is_fixed != 0) {
        assign_fixed(target, source);
    } else if (source->is_temp != 0 && owns_space(source) && owns_space(target) &&
               source->in_lowmem == target->in_lowmem) {
        hand_over(target, source);
        consumed = true;
    } else if (source->len <= target->len) {
        std::memmove(target->chars, source->chars, static_cast<size_t>(source->len));
        target->len = source->len;
    } else {
        assign_longer(target, source);
    }
    if (!consumed && source->is_temp != 0)
        string_free(source);
    if (target->lowmem_header != nullptr)
        write_header(target);
    return target;
}

void string_free(StringDesc* s)
{
    if (s->temp_index != 0) {
        DescList& temps = S.temp_list;
        temps.slots[s->temp_index] = freed_slot;
        while (temps.slots[temps.count - 1] == freed_slot)   // slot 0 holds null and stops the walk
            --temps.count;
    }
    if (owns_space(s)) {
        if (s->in_lowmem != 0) {
            DescList& list = S.lowmem_list;
            list.slots[s->list_index] = freed_slot;
            if (s->list_index + 1 == list.count)
                --list.count;
        } else {
            S.heap_list.slots[s->list_index] = freed_slot;
            heap_trim_end();
        }
    }
    desc_release(s);
}

uint32_t temp_mark()
{
    return S.temp_list.count;
}

int64_t temp_release_to(uint32_t mark, int64_t value)
{
    DescList& temps = S.temp_list;
    if (mark < 1)   // slot 0 is never released: it stops the walk in string_free
        mark = 1;
    while (temps.count > mark) {
        --temps.count;
        StringDesc* d = temps.slots[temps.count];
        if (d != freed_slot)
            string_free(d);
    }
    return value;
}

void* var_alloc(size_t n)
{
    if (n > SIZE_MAX / 4 - 2 * S.var_block_size) {   // no block of that size can exist
        raise_error(ErrorCode::variable_block_full);
        return nullptr;
    }
    n = (n + 15) & ~size_t{15};   // every variable suitably aligned for any type
    if (S.var_block != nullptr && S.var_next + n < S.var_end) {
        S.var_next += n;
        return S.var_block + S.var_next - n;
    }
    take_var_block(n + 2 * S.var_block_size);
    S.var_next = var_block_link + n;
    return S.var_block + var_block_link;
}

StringDesc* string_empty_permanent()
{
    return S.empty_permanent;
}

StringDesc* string_blank_permanent()
{
    return S.blank_permanent;
}
