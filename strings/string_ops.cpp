// String functions: concatenation, parts, trims, upper case, equality and the
// read of one key. A temporary argument is consumed: changed in place and
// returned, or freed once its result is made.
#include "strings/string_ops.h"

#include <cstring>
#include <thread>

#include "core/emulated_memory.h"
#include "core/errors.h"

namespace {

// A temporary that owns heap space can be cut or changed where it lies.
bool modifiable(const StringDesc* s)
{
    return s->is_temp != 0 && s->is_fixed == 0 && s->is_readonly == 0 && s->in_lowmem == 0;
}

// The count bytes of s from offset start (0-based), in place when s allows it,
// else as a new temporary (s freed when it is one).
StringDesc* part_of(StringDesc* s, int32_t start, int32_t count)
{
    if (modifiable(s)) {
        s->chars += start;
        s->len = count;
        return s;
    }
    StringDesc* result = string_new(count, true);   // may move s: read it afterwards
    std::memcpy(result->chars, s->chars + start, static_cast<size_t>(count));
    if (s->is_temp != 0)
        string_free(s);
    return result;
}

bool same_text(const StringDesc* a, const StringDesc* b)
{
    return a->len == b->len && (a->len == 0 || std::memcmp(a->chars, b->chars, static_cast<size_t>(a->len)) == 0);
}

}   // namespace

StringDesc* string_concat(StringDesc* a, StringDesc* b)
{
    if (b->len == 0)   // b, if a temporary, goes with the statement's release
        return a;
    if (a->len == 0)
        return b;
    int64_t total = int64_t{a->len} + b->len;
    if (total > INT32_MAX) {
        raise_error(ErrorCode::string_heap_full);
        return a;
    }
    StringDesc* result = string_new(static_cast<int32_t>(total), true);
    std::memcpy(result->chars, a->chars, static_cast<size_t>(a->len));
    std::memcpy(result->chars + a->len, b->chars, static_cast<size_t>(b->len));
    if (a->is_temp != 0)
        string_free(a);
    if (b->is_temp != 0 && b != a)
        string_free(b);
    return result;
}

StringDesc* string_mid(StringDesc* s, int32_t start, int32_t count, bool count_given)
{
    int64_t first = start;
    int64_t length = count;
    int64_t size = s->len;
    if (count_given) {
        if (first <= 0) {
            length -= 1 - first;
            first = 1;
        }
        if (length <= 0 || first > size)
            length = 0;
        else if (first + length > size)
            length = size - first + 1;
    } else {
        if (first <= 0)
            first = 1;
        length = size - first + 1;
        if (length <= 0)
            length = 0;
    }
    if (length == 0)
        first = 1;
    if (first == 1 && length == size)
        return s;
    return part_of(s, static_cast<int32_t>(first - 1), static_cast<int32_t>(length));
}

StringDesc* string_right(StringDesc* s, int32_t count)
{
    int32_t kept = count < 0 ? 0 : (count > s->len ? s->len : count);
    if (kept == s->len)
        return s;
    return part_of(s, s->len - kept, kept);
}

StringDesc* string_ltrim(StringDesc* s)
{
    if (s->len == 0 || s->chars[0] != ' ')
        return s;
    int32_t blanks = 1;
    while (blanks < s->len && s->chars[blanks] == ' ')
        ++blanks;
    return part_of(s, blanks, s->len - blanks);
}

StringDesc* string_rtrim(StringDesc* s)
{
    if (s->len == 0 || s->chars[s->len - 1] != ' ')
        return s;
    int32_t kept = s->len - 1;
    while (kept > 0 && s->chars[kept - 1] == ' ')
        --kept;
    return part_of(s, 0, kept);
}

StringDesc* string_ucase(StringDesc* s)
{
    if (s->len == 0)
        return s;
    StringDesc* result = s;
    if (!modifiable(s)) {
        result = string_new(s->len, true);
        std::memcpy(result->chars, s->chars, static_cast<size_t>(s->len));
        if (s->is_temp != 0)
            string_free(s);
    }
    for (int32_t i = 0; i < result->len; ++i) {
        uint8_t c = result->chars[i];
        if (c >= 'a' && c <= 'z')
            result->chars[i] = static_cast<uint8_t>(c & ~0x20);
    }
    return result;
}

int32_t string_equal(const StringDesc* a, const StringDesc* b)
{
    return same_text(a, b) ? -1 : 0;
}

int32_t string_not_equal(const StringDesc* a, const StringDesc* b)
{
    return same_text(a, b) ? 0 : -1;
}

StringDesc* key_read_string()
{
    if (pending_error.load() != ErrorCode::none)
        return string_new(0, true);
    std::this_thread::yield();
    StringDesc* result = string_new(2, true);
    uint8_t head = emulated_byte(key_ring_head_address).load(std::memory_order_relaxed);   // ours alone to move
    uint8_t tail = emulated_byte(key_ring_tail_address).load(std::memory_order_acquire);
    if (head == tail) {
        result->len = 0;
        return result;
    }
    uint8_t character = emulated_memory[key_ring_base + head];
    uint8_t code = emulated_memory[key_ring_base + head + 1];
    result->chars[0] = character;
    result->chars[1] = code;
    if (character != 0 || code == 0)
        result->len = 1;
    head = static_cast<uint8_t>(head + 2);
    if (head == key_ring_end_offset)
        head = key_ring_first_offset;
    emulated_byte(key_ring_head_address).store(head, std::memory_order_release);
    return result;
}
