// The string store: heap slack and the used mark, the temporary list and its
// marks, hand-over, fixed-length targets, growth in place, relocation,
// compaction and heap growth, the low-memory area, variable blocks, a random
// stress run against a plain model, and the out-of-memory exits.
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/emulated_memory.h"
#include "store_fixture.h"

namespace {

using Store = StoreTest;

class StoreDeath : public StoreTest {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");   // other tests and the sanitizers start threads
        StoreTest::SetUp();
    }
};

// Works for heap strings only; low-memory strings and fixed views lie outside the heap block.
// Offsets stay comparable when the block itself moves, which raw pointers do not.
size_t offset_of(const StringDesc* d)
{
    return static_cast<size_t>(d->chars - string_store.heap_base);
}

TEST_F(Store, new_strings_take_their_length_plus_slack)
{
    struct Case {
        int32_t len;
        size_t consumed;
        int32_t stored_len;
    };
    // Each string takes its length plus 32 bytes, so even an empty one moves the mark by 32. A
    // negative length counts as 0, INT32_MIN included.
    const Case cases[] = {{0, 32, 0}, {1, 33, 1}, {100, 132, 100}, {-5, 32, 0}, {INT32_MIN, 32, 0}};
    for (const Case& c : cases) {
        size_t before = string_store.heap_used;
        StringDesc* d = string_new(c.len, false);
        EXPECT_EQ(string_store.heap_used - before, c.consumed) << c.len;
        EXPECT_EQ(d->len, c.stored_len) << c.len;
        EXPECT_EQ(offset_of(d), before) << c.len;
    }
}

// Each new string starts at the used mark, and the mark falls when the end of the list becomes
// free. Freeing c drops two slots at once, since b's hole now lies at the end too, and the mark
// returns to 42, where b began.
TEST_F(Store, freeing_the_last_strings_moves_the_used_mark_back)
{
    StringDesc* a = make_var("0123456789");   // 0..10, slack to 42
    StringDesc* b = make_var("abcde");        // 42..47
    StringDesc* c = make_var("xyz");          // 79..82
    EXPECT_EQ(string_store.heap_used, 114u);
    string_free(b);   // a hole in the middle: the mark stays
    EXPECT_EQ(string_store.heap_used, 114u);
    string_free(c);   // the trailing hole and b's hole go: a is last
    EXPECT_EQ(string_store.heap_list.count, 1u);
    EXPECT_EQ(string_store.heap_used, 42u);
    string_free(a);
    EXPECT_EQ(string_store.heap_list.count, 0u);
    EXPECT_EQ(string_store.heap_used, 0u);
}

TEST_F(Store, released_descriptors_are_reused_last_in_first_out)
{
    StringDesc* a = string_new(3, true);
    StringDesc* b = string_new(3, true);
    string_free(a);
    string_free(b);
    StringDesc* c = string_new(1, false);
    // c takes over the descriptor b had as a temporary, so its flag and list index must be
    // cleared; an index left over would tie a variable to a temporary slot.
    EXPECT_EQ(c, b);
    EXPECT_EQ(c->is_temp, 0) << "a reused descriptor starts cleared";
    EXPECT_EQ(c->temp_index, 0u);
    EXPECT_EQ(string_new(1, false), a);
}

TEST_F(Store, temp_release_to_frees_down_to_the_mark_and_skips_freed_slots)
{
    uint32_t mark = temp_mark();
    EXPECT_EQ(mark, 1u) << "slot 0 is never used";
    StringDesc* a = make_temp("first");
    StringDesc* b = make_temp("second");
    StringDesc* c = make_temp("third");
    EXPECT_EQ(a->temp_index, 1u);
    EXPECT_EQ(c->temp_index, 3u);
    EXPECT_EQ(temp_mark(), 4u);

    // c above it still holds slot 3, so the count stays. Moving c down would change its index and
    // make marks taken earlier wrong.
    string_free(b);   // a freed slot inside the range
    EXPECT_EQ(string_store.temp_list.slots[2], freed_slot);
    EXPECT_EQ(temp_mark(), 4u);

    EXPECT_EQ(temp_release_to(4, 77), 77) << "mark equal to the count: nothing happens";
    EXPECT_EQ(temp_mark(), 4u);
    EXPECT_EQ(string_store.heap_list.slots[c->list_index], c);

    // Frees slots 3 and 1 and passes over slot 2. Releasing b again there would put its descriptor
    // on the free list twice, and two later strings could share it; the free count of 3 below
    // rules that out. The second argument just comes back as the result.
    EXPECT_EQ(temp_release_to(mark, -9), -9);
    EXPECT_EQ(temp_mark(), mark);
    EXPECT_EQ(string_store.heap_list.count, 0u);
    EXPECT_EQ(string_store.heap_used, 0u);
    EXPECT_EQ(string_store.free_count, 3u) << "each descriptor released once";

    // Freeing the top temporaries by hand walks the count down over freed slots.
    StringDesc* d = make_temp("d");
    StringDesc* e = make_temp("e");
    StringDesc* f = make_temp("f");
    // e lies below f, so the count stays at 4. Freeing f then drops slots 3 and 2 together, which
    // gives 2.
    string_free(e);
    EXPECT_EQ(temp_mark(), 4u);
    string_free(f);
    EXPECT_EQ(temp_mark(), 2u);
    string_free(d);
    EXPECT_EQ(temp_mark(), 1u);
    EXPECT_EQ(temp_release_to(0, 5), 5) << "a mark below the first slot stops there";
    EXPECT_EQ(temp_mark(), 1u);
}

TEST_F(Store, read_only_views_own_no_space)
{
    static const char literal[] = "literal";
    struct Case {
        StringDesc* view;
        int32_t len;
    };
    size_t used = string_store.heap_used;
    const Case cases[] = {
        {string_from_cstr(nullptr), 0},     {string_from_cstr(""), 0},           {string_from_cstr(literal), 7},
        {string_from_bytes(literal, 3), 3}, {string_from_bytes(literal, -3), 0}, {string_from_bytes(nullptr, 4), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.view->len, c.len);
        EXPECT_EQ(c.view->is_readonly, 1);
        EXPECT_EQ(c.view->is_temp, 1);
    }
    EXPECT_EQ(cases[2].view->chars, reinterpret_cast<const uint8_t*>(literal)) << "viewed in place";
    EXPECT_EQ(string_store.heap_used, used);
    EXPECT_EQ(string_store.heap_list.count, 0u);
    temp_release_to(1, 0);
    EXPECT_EQ(temp_mark(), 1u);
}

// Three strings sit in heap slots 0, 1 and 2. The assignment gives var the bytes and slot 2 of
// temp and leaves slot 0 as a hole. List order thus still matches address order, which would break
// had var kept slot 0 with the higher address.
TEST_F(Store, assigning_a_temporary_hands_over_its_space)
{
    StringDesc* var = make_var("old");
    uint32_t var_slot = var->list_index;
    StringDesc* below = make_temp("keep");   // a temporary below keeps the count up
    StringDesc* temp = make_temp("new value");
    uint8_t* temp_chars = temp->chars;
    uint32_t temp_slot = temp->list_index;
    uint32_t temp_index = temp->temp_index;
    size_t used = string_store.heap_used;

    EXPECT_EQ(string_assign(var, temp), var);
    EXPECT_EQ(text_of(var), "new value");
    EXPECT_EQ(var->chars, temp_chars) << "no bytes copied";
    EXPECT_EQ(string_store.heap_list.slots[var_slot], freed_slot) << "the old space is a hole";
    EXPECT_EQ(string_store.heap_list.slots[temp_slot], var);
    EXPECT_EQ(var->list_index, temp_slot);
    EXPECT_EQ(string_store.temp_list.slots[temp_index], freed_slot);
    EXPECT_EQ(temp_mark(), temp_index) << "the top slot is dropped";
    EXPECT_EQ(string_store.heap_used, used);
    EXPECT_EQ(var->is_temp, 0);

    temp_release_to(1, 0);   // the statement's release leaves the variable alone
    EXPECT_EQ(text_of(var), "new value");
    EXPECT_EQ(string_store.heap_list.slots[var->list_index], var);
    EXPECT_EQ(string_store.heap_list.slots[below->list_index], freed_slot);
}

TEST_F(Store, assign_copies_non_temporary_sources_and_frees_other_temporaries)
{
    StringDesc* var = make_var("0123456789");
    uint8_t* chars = var->chars;
    StringDesc* other = make_var("abc");
    string_assign(var, other);   // a variable source is copied, never taken
    EXPECT_EQ(text_of(var), "abc");
    EXPECT_EQ(text_of(other), "abc");
    EXPECT_EQ(var->chars, chars) << "a shorter value is copied over the old one";

    string_assign(var, string_from_cstr("literal"));
    EXPECT_EQ(text_of(var), "literal");
    EXPECT_EQ(temp_mark(), 1u) << "the read-only temporary was freed";

    string_assign(var, var);
    EXPECT_EQ(text_of(var), "literal") << "assigning a string to itself keeps it";
}

// The target keeps its length and its address: a short source is filled up with blanks and a long
// one is cut. It can therefore not take over a temporary's space, so the bytes are copied and the
// temporary is freed.
TEST_F(Store, fixed_length_targets_are_padded_or_cut)
{
    struct Case {
        const char* source;
        const char* stored;
    };
    const Case cases[] = {
        {"ABCDEF", "ABCD"}, {"AB", "AB  "}, {"", "    "}, {"WXYZ", "WXYZ"}, {"Q", "Q   "},
    };
    auto* memory = static_cast<char*>(var_alloc(4));
    StringDesc* fixed = string_fixed_view(memory, 4, false);
    for (const Case& c : cases) {
        // The stars make stale bytes visible: if AB were stored without padding, two of them would
        // remain.
        std::memset(memory, '*', 4);
        string_assign(fixed, make_temp(c.source));
        EXPECT_EQ(std::string(memory, 4), c.stored) << c.source;
        EXPECT_EQ(fixed->len, 4);
        EXPECT_EQ(fixed->chars, reinterpret_cast<uint8_t*>(memory));
    }
    EXPECT_EQ(temp_mark(), 1u) << "every temporary source was consumed";
    EXPECT_EQ(string_store.heap_list.count, 0u);

    StringDesc* var = make_var("");
    // var must get heap space of its own, or a later write to memory would change it. The text is
    // what the last case above left there.
    string_assign(var, string_fixed_view(memory, 4, true));   // a fixed source is copied
    EXPECT_EQ(text_of(var), "Q   ");
    EXPECT_NE(var->chars, reinterpret_cast<uint8_t*>(memory));
}

// The string takes 3 + 32 = 35 bytes at first and then needs 40. No other string follows, so it
// may run on past the mark, which moves to 40 with no slack added.
TEST_F(Store, growing_a_last_string_stays_in_place)
{
    StringDesc* var = make_var("abc");
    uint8_t* chars = var->chars;
    std::string longer(40, 'x');   // past its slack, but the heap behind is free
    string_assign(var, string_from_cstr(longer.c_str()));
    EXPECT_EQ(text_of(var), longer);
    EXPECT_EQ(var->chars, chars);
    EXPECT_EQ(string_store.heap_used, 40u) << "the used mark ends at the string";
}

TEST_F(Store, growing_within_the_slack_stays_in_place_else_relocates)
{
    StringDesc* a = make_var("12345");   // 0..5, next string at 37
    StringDesc* b = make_var("next");
    uint8_t* chars = a->chars;
    // The next string starts at 5 + 32 = 37, so 37 bytes is the largest length that fits and 38
    // the first that must relocate.
    std::string fits(37, 'f');
    string_assign(a, string_from_bytes(fits.data(), 37));
    EXPECT_EQ(a->chars, chars) << "ends exactly where the next string starts";
    EXPECT_EQ(text_of(b), "next");

    std::string too_long(38, 'g');
    uint32_t old_slot = a->list_index;
    // This is 37 + 4 + 32 = 73, so the 38 bytes end at 111. The old place becomes a hole and the
    // string gets a new slot at the end, which keeps the list in address order.
    size_t used = string_store.heap_used;
    string_assign(a, string_from_bytes(too_long.data(), 38));
    EXPECT_EQ(text_of(a), too_long);
    EXPECT_EQ(offset_of(a), used) << "relocated to the used mark";
    EXPECT_EQ(string_store.heap_used, used + 38) << "a relocated string gets no slack";
    EXPECT_EQ(string_store.heap_list.slots[old_slot], freed_slot);
    EXPECT_EQ(string_store.heap_list.slots[a->list_index], a);
    EXPECT_EQ(text_of(b), "next");
}

TEST_F(Store, growing_a_string_followed_only_by_holes_cuts_the_list)
{
    StringDesc* first = make_var("first");
    StringDesc* temp = make_temp("xy");
    StringDesc* var = make_var("z");
    // first lies at offset 0, temp at 37 and var at 71. After the hand-over var holds the place at
    // 37, and the count stays at 3 although slot 2 is only a hole.
    string_assign(var, temp);   // var takes slot 1; its own slot 2 becomes a hole
    ASSERT_EQ(var->list_index, 1u);
    ASSERT_EQ(string_store.heap_list.count, 3u);
    uint8_t* chars = var->chars;

    // 37 + 60 = 97 runs past 71, where the hole begins. No live string lies behind var, so it may
    // grow there, but the hole has to leave the list, as its old place now belongs to var.
    std::string longer(60, 'L');   // overruns the hole's old space: all free
    string_assign(var, string_from_cstr(longer.c_str()));
    EXPECT_EQ(text_of(var), longer);
    EXPECT_EQ(var->chars, chars) << "grown in place";
    EXPECT_EQ(string_store.heap_list.count, 2u) << "cut back to the variable's slot + 1";
    EXPECT_EQ(string_store.heap_used, offset_of(var) + 60);
    EXPECT_EQ(text_of(first), "first");

    StringDesc* after = make_var("after");
    EXPECT_GE(offset_of(after), offset_of(var) + 60) << "new strings come behind it";
}

TEST_F(Store, compaction_moves_strings_down_and_keeps_their_contents)
{
    std::vector<StringDesc*> strings;
    std::vector<std::string> model;
    for (int i = 0; i < 200; ++i) {
        model.push_back(std::string(static_cast<size_t>(1000 + i), static_cast<char>('A' + i % 26)));
        strings.push_back(make_var(model.back()));
    }
    // The even ones go, the very first included, so the first live string must end up at the heap
    // base. The last string stays, which keeps the used mark high with all the holes below it.
    for (size_t i = 0; i < strings.size(); i += 2)   // holes between every pair
        string_free(strings[i]);
    size_t used = string_store.heap_used;
    size_t size = string_store.heap_size;
    uint8_t* lowest = strings[1]->chars;

    // Does not fit behind the used mark: compaction, but no growth.
    int32_t big = static_cast<int32_t>(size - used + 100);
    // The length is 100 bytes more than the room behind the mark. The freed strings alone held
    // 109900 bytes, so closing the holes is enough.
    StringDesc* d = string_new(big, false);
    EXPECT_EQ(string_store.heap_size, size);
    EXPECT_LT(strings[1]->chars, lowest) << "the first live string moved down";
    EXPECT_EQ(strings[1]->chars, string_store.heap_base);
    for (size_t i = 1; i < strings.size(); i += 2)
        EXPECT_EQ(text_of(strings[i]), model[i]) << i;
    EXPECT_GE(offset_of(d), offset_of(strings.back()) + static_cast<size_t>(strings.back()->len));
}

TEST_F(Store, heap_growth_rebases_every_live_string)
{
    std::vector<StringDesc*> strings;
    std::vector<std::string> model;
    for (int i = 0; i < 100; ++i) {
        model.push_back(std::string(static_cast<size_t>(3000 + i), static_cast<char>('a' + i % 26)));
        strings.push_back(make_var(model.back()));
    }
    string_free(strings[10]);
    size_t size = string_store.heap_size;
    uint8_t* base = string_store.heap_base;
    StringDesc* big = string_new(static_cast<int32_t>(size), true);   // cannot fit without growth
    EXPECT_GE(string_store.heap_size, 2 * size + size);
    EXPECT_NE(string_store.heap_base, base);
    for (size_t i = 0; i < strings.size(); ++i) {
        if (i == 10)
            continue;
        // Asserted before the text is read: a pointer still aimed at the old block could otherwise
        // be read after that block was given up.
        ASSERT_GE(strings[i]->chars, string_store.heap_base) << i;
        ASSERT_LE(offset_of(strings[i]) + static_cast<size_t>(strings[i]->len), string_store.heap_used) << i;
        EXPECT_EQ(text_of(strings[i]), model[i]) << i;
    }
    std::memset(big->chars, 0, static_cast<size_t>(big->len));   // inside the new block
}

// Variables and temporaries alternate, so 140000 strings enter the heap list and the release
// leaves holes between the variables. It must free exactly the temporaries, which needs each index
// to be right after the lists have grown.
TEST_F(Store, lists_grow_past_their_first_capacity)
{
    uint32_t mark = temp_mark();
    std::vector<StringDesc*> vars;
    for (int i = 0; i < 70000; ++i) {
        vars.push_back(make_var(std::to_string(i)));
        make_temp("t");   // temporaries too: the list grows, slots stay marks
    }
    EXPECT_EQ(temp_mark(), mark + 70000);
    EXPECT_GT(string_store.temp_list.capacity, list_start_capacity);
    for (size_t i = 0; i < vars.size(); i += 7)
        EXPECT_EQ(text_of(vars[i]), std::to_string(i));
    for (size_t i = 0; i < vars.size(); ++i)
        EXPECT_EQ(string_store.heap_list.slots[vars[i]->list_index], vars[i]);
    temp_release_to(mark, 0);
    EXPECT_EQ(temp_mark(), mark);
    for (size_t i = 0; i < vars.size(); i += 3)
        EXPECT_EQ(text_of(vars[i]), std::to_string(i));
}

TEST_F(Store, heap_list_compaction_renumbers_slots)
{
    std::vector<StringDesc*> all;
    std::vector<StringDesc*> kept;
    for (uint32_t i = 0; i <= list_start_capacity; ++i) {   // fill every slot, free most
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'v');
        all.push_back(make_var(name));
        if (i % 4 == 0)
            kept.push_back(all.back());
    }
    // The last string has to stay: with a live string on top, the count cannot walk down over the
    // holes, so the list remains full and the next string forces the compaction.
    for (uint32_t i = 0; i < list_start_capacity; ++i)   // the last one stays too
        if (i % 4 != 0)
            string_free(all[i]);
    StringDesc* last = string_store.heap_list.slots[string_store.heap_list.count - 1];
    ASSERT_EQ(string_store.heap_list.count, list_start_capacity + 1);
    StringDesc* fresh = make_var("fresh");   // the full list is compacted first
    EXPECT_EQ(string_store.heap_list.capacity, list_start_capacity) << "a quarter full: no growth";
    // The kept strings, the last one and fresh. The sum needs list_start_capacity not to be a
    // multiple of 4, or the last string would be in kept too.
    EXPECT_EQ(string_store.heap_list.count, kept.size() + 2);
    for (uint32_t i = 0; i < string_store.heap_list.count; ++i)
        EXPECT_EQ(string_store.heap_list.slots[i]->list_index, i);
    EXPECT_EQ(string_store.heap_list.slots[kept.size()], last);
    EXPECT_EQ(text_of(kept[5]), "v20");
    EXPECT_EQ(text_of(fresh), "fresh");
}

// Text grows up from offset 256, and the 4-byte headers grow down from below the 8 reserved bytes:
// 65528 - 4 = 65524, then 65520. The empty string takes no byte, so the blank starts at the same
// offset 256 and the used mark ends at 257.
TEST_F(Store, start_up_makes_the_two_permanent_strings_in_low_memory)
{
    const uint8_t* area = emulated_memory + lowmem_area_address;
    StringDesc* empty = string_empty_permanent();
    StringDesc* blank = string_blank_permanent();
    EXPECT_EQ(text_of(empty), "");
    EXPECT_EQ(text_of(blank), " ");
    EXPECT_EQ(empty->in_lowmem, 1);
    EXPECT_EQ(blank->in_lowmem, 1);
    EXPECT_EQ(blank->chars, area + 256);
    EXPECT_EQ(empty->lowmem_header_offset, 65524);
    EXPECT_EQ(blank->lowmem_header_offset, 65520);
    // Each header is two 16-bit numbers with the low byte first: the length, then the offset from
    // the start of the area, so the bytes 0, 1 read as 0 + 1 * 256.
    const uint8_t header_empty[] = {0, 0, 0, 1};   // length 0, offset 256
    const uint8_t header_blank[] = {1, 0, 0, 1};   // length 1, offset 256
    EXPECT_EQ(std::memcmp(area + 65524, header_empty, 4), 0);
    EXPECT_EQ(std::memcmp(area + 65520, header_blank, 4), 0);
    const uint8_t zeros[8] = {};
    EXPECT_EQ(std::memcmp(area + 65528, zeros, 8), 0) << "the reserved top bytes";
    EXPECT_EQ(string_store.lowmem_top, 65520u);
    EXPECT_EQ(string_store.lowmem_used, 257u);
}

TEST_F(Store, low_memory_strings_keep_their_headers_current)
{
    const uint8_t* area = emulated_memory + lowmem_area_address;
    // There is no slack in low memory: s takes 257 to 259, and t starts at 260 and ends before
    // 262, the new used mark. That is where s goes when it outgrows its three bytes.
    StringDesc* s = string_new_lowmem(3, false);
    std::memcpy(s->chars, "abc", 3);
    StringDesc* t = string_new_lowmem(2, false);
    std::memcpy(t->chars, "de", 2);
    auto header = [&](const StringDesc* d) {
        const uint8_t* h = area + d->lowmem_header_offset;
        return std::pair<int, int>(h[0] | h[1] << 8, h[2] | h[3] << 8);
    };
    EXPECT_EQ(header(s), std::make_pair(3, 257));
    string_assign(s, string_from_cstr("longer text"));   // t follows: relocated
    EXPECT_EQ(text_of(s), "longer text");
    EXPECT_EQ(header(s), std::make_pair(11, static_cast<int>(s->chars - area)));
    EXPECT_EQ(s->chars - area, 262);
    string_assign(t, string_from_cstr("x"));
    EXPECT_EQ(header(t), std::make_pair(1, 260));

    auto* fixed_memory = emulated_memory + lowmem_area_address + 1000;
    // A header is made because the memory lies in the area and the last argument is false. The two
    // checks at the end each change one of these and expect none.
    StringDesc* fixed = string_fixed_view(fixed_memory, 6, false);   // inside the area: a header
    ASSERT_NE(fixed->lowmem_header, nullptr);
    string_assign(fixed, string_from_cstr("ab"));
    EXPECT_EQ(header(fixed), std::make_pair(6, 1000));
    EXPECT_EQ(std::memcmp(fixed_memory, "ab    ", 6), 0);
    EXPECT_EQ(string_fixed_view(fixed_memory, 6, true)->lowmem_header, nullptr);
    EXPECT_EQ(string_fixed_view(var_alloc(6), 6, false)->lowmem_header, nullptr);
}

TEST_F(Store, low_memory_compaction_packs_strings_and_rewrites_headers)
{
    const uint8_t* area = emulated_memory + lowmem_area_address;
    std::vector<StringDesc*> strings;
    std::vector<std::string> model;
    for (int i = 0; string_store.lowmem_used + 1000 + 8 <= string_store.lowmem_top; ++i) {
        strings.push_back(string_new_lowmem(1000, false));
        model.push_back(std::string(1000, static_cast<char>('a' + i % 26)));
        // The letters repeat after 26 strings, so the first byte also carries i % 10: strings 0
        // and 26 start with 0 and 6, and a mix-up during the move would show.
        model.back()[0] = static_cast<char>('0' + i % 10);
        std::memcpy(strings.back()->chars, model.back().data(), 1000);
    }
    ASSERT_GT(strings.size(), 50u);
    for (size_t i = 0; i < strings.size(); i += 2)
        string_free(strings[i]);
    StringDesc* big = string_new_lowmem(5000, false);   // fits only once the holes are closed
    EXPECT_EQ(big->len, 5000);
    std::vector<StringDesc*> live = {string_empty_permanent(), string_blank_permanent()};
    for (size_t i = 1; i < strings.size(); i += 2) {
        EXPECT_EQ(text_of(strings[i]), model[i]) << i;
        live.push_back(strings[i]);
    }
    live.push_back(big);
    for (const StringDesc* d : live) {
        const uint8_t* h = area + d->lowmem_header_offset;
        EXPECT_EQ(h[0] | h[1] << 8, d->len);
        EXPECT_EQ(h[2] | h[3] << 8, d->chars - area);
    }
    EXPECT_EQ(strings[1]->chars, area + 257) << "packed behind the blank";
    EXPECT_EQ(string_blank_permanent()->chars[0], ' ');
}

TEST_F(StoreDeath, a_full_low_memory_area_ends_the_program)
{
    // 70000 bytes are more than the whole area, so compaction cannot help. The statement runs in a
    // child process, which keeps the answerer away from the other tests. The pattern is a regular
    // expression, hence the escaped brackets and bar, and the exit code is 0 in spite of the
    // error.
    EXPECT_EXIT(
        {
            alert_box_set_answerer(box_to_stderr);
            string_new_lowmem(70000, false);
        },
        ::testing::ExitedWithCode(0), "\\[Critical Error #13\\|Out of memory\\]");
}

// The 3-byte piece must not spoil the alignment of the next one, which still starts on a multiple
// of 16. The later pieces are written in full, so that memory shorter than asked for can show up.
TEST_F(Store, var_alloc_gives_aligned_memory_and_new_blocks)
{
    auto* a = static_cast<uint8_t*>(var_alloc(3));
    auto* b = static_cast<uint8_t*>(var_alloc(8));
    EXPECT_GE(b, a + 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    auto* big = static_cast<uint8_t*>(var_alloc(3 * 1048576));   // larger than the block
    std::memset(big, 1, 3 * 1048576);
    auto* after = static_cast<uint8_t*>(var_alloc(100));
    std::memset(after, 2, 100);
    EXPECT_TRUE(after >= big + 3 * 1048576 || after + 100 <= big);
}

// A random mix of making, assigning, growing and freeing, checked against a
// plain model of every variable's contents and the heap's layout.
class StoreStress : public StoreTest {
protected:
    // An end may equal the next start, since a string can fill its slack exactly. A failed ASSERT
    // leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as
    // well.
    void check_layout()
    {
        std::vector<const StringDesc*> live;
        const DescList& list = string_store.heap_list;
        for (uint32_t i = 0; i < list.count; ++i) {
            const StringDesc* d = list.slots[i];
            if (d == freed_slot)
                continue;
            ASSERT_EQ(d->list_index, i);
            live.push_back(d);
        }
        for (size_t i = 0; i < live.size(); ++i) {
            size_t start = offset_of(live[i]);
            size_t end = start + static_cast<size_t>(live[i]->len);
            ASSERT_LE(end, string_store.heap_used);
            if (i + 1 < live.size()) {
                ASSERT_LE(end, offset_of(live[i + 1])) << "list order is address order, no overlap";
            }
        }
    }
};

TEST_F(StoreStress, random_operations_keep_every_variable_intact)
{
    // The fixed seed repeats the same run, so a failing step can be reached again.
    std::mt19937 random(20261220);
    constexpr int variables = 400;
    std::vector<StringDesc*> vars(variables, nullptr);
    std::vector<std::string> model(variables);
    std::vector<char*> fixed_memory(16);
    std::vector<StringDesc*> fixed(16);
    std::vector<std::string> fixed_model(16);
    for (size_t i = 0; i < fixed.size(); ++i) {
        fixed_memory[i] = static_cast<char*>(var_alloc(10));
        std::memset(fixed_memory[i], ' ', 10);
        fixed[i] = string_fixed_view(fixed_memory[i], 10, false);
        fixed_model[i] = std::string(10, ' ');
    }
    // About one text in sixteen may be up to 40000 bytes long, which drives the heap into
    // compaction and growth. The characters run from ! to z, so none is a blank that could pass
    // for padding.
    auto random_text = [&](size_t max_len) {
        size_t len = std::uniform_int_distribution<size_t>(0, max_len)(random);
        if (random() % 16 == 0)
            len = std::uniform_int_distribution<size_t>(0, 40000)(random);
        std::string text(len, ' ');
        for (char& c : text)
            c = static_cast<char>('!' + random() % 90);
        return text;
    };
    uint32_t mark = temp_mark();
    for (int step = 0; step < 60000; ++step) {
        size_t v = random() % variables;
        if (vars[v] == nullptr) {
            vars[v] = string_new(0, false);
            model[v].clear();
        }
        std::string text;
        switch (random() % 8) {
        case 0:   // a temporary result: handed over
            text = random_text(300);
            string_assign(vars[v], make_temp(text));
            model[v] = text;
            break;
        case 1: {   // appending a little: grows in place or relocates
            std::string grown = model[v] + random_text(20);
            // The view is of a local string and not of the variable's own bytes, so those can be
            // moved or overwritten during the assignment.
            string_assign(vars[v], string_from_bytes(grown.data(), static_cast<int32_t>(grown.size())));
            model[v] = grown;
            break;
        }
        case 2: {   // from another variable
            // w can equal v, so assigning a variable to itself is covered as well.
            size_t w = random() % variables;
            if (vars[w] != nullptr) {
                string_assign(vars[v], vars[w]);
                model[v] = model[w];
            }
            break;
        }
        case 3:   // shrink
            text = model[v].substr(0, model[v].size() / 2);
            string_assign(vars[v], string_from_bytes(text.data(), static_cast<int32_t>(text.size())));
            model[v] = text;
            break;
        case 4:
            string_free(vars[v]);
            // The descriptor may be reused by the next new string, so the old pointer must not be
            // kept.
            vars[v] = nullptr;
            break;
        case 5: {   // a fixed-length variable from a temporary or another variable
            size_t f = random() % fixed.size();
            if (random() % 2 != 0) {
                text = random_text(16);
                string_assign(fixed[f], make_temp(text));
            } else {
                text = model[v];
                string_assign(fixed[f], vars[v]);
            }
            // resize does to the model what the store does to the target: a text of 16 is cut to
            // 10, and one of 3 gets seven blanks.
            text.resize(10, ' ');
            fixed_model[f] = text;
            break;
        }
        // These pile up until a step takes the default branch, so hand-overs also happen with live
        // temporaries below them.
        case 6:   // temporaries left for the statement's release
            for (int i = 0; i < 5; ++i)
                make_temp(random_text(50));
            break;
        default:   // the end of a statement
            temp_release_to(mark, 0);
            break;
        }
        if (step % 1000 == 0) {
            ASSERT_NO_FATAL_FAILURE(check_layout()) << "step " << step;
            for (int i = 0; i < variables; ++i) {
                if (vars[i] != nullptr) {
                    ASSERT_EQ(text_of(vars[i]), model[i]) << "variable " << i << " at step " << step;
                }
            }
        }
    }
    temp_release_to(mark, 0);
    ASSERT_NO_FATAL_FAILURE(check_layout());
    for (int i = 0; i < variables; ++i) {
        if (vars[i] != nullptr) {
            EXPECT_EQ(text_of(vars[i]), model[i]) << i;
        }
    }
    for (size_t f = 0; f < fixed.size(); ++f)
        EXPECT_EQ(std::string(fixed_memory[f], 10), fixed_model[f]) << f;
    // Without growth the run would not have tested the move to a new block.
    EXPECT_GT(string_store.heap_size, heap_start_size) << "the run grew the heap";
    EXPECT_EQ(temp_mark(), mark);
}

// ---------------------------------------------------------------------------
// Out of memory

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizer = true;
#else
constexpr bool sanitizer = false;
#endif

TEST_F(StoreDeath, no_variable_block_ends_the_program)
{
    // No allocator can supply half of SIZE_MAX, yet the value leaves room to add or round up
    // without wrapping to a small size.
    EXPECT_EXIT(
        {
            alert_box_set_answerer(box_to_stderr);
            var_alloc(SIZE_MAX / 2);
        },
        ::testing::ExitedWithCode(0), "\\[Critical Error #4\\|Out of memory\\]");
}

TEST_F(StoreDeath, a_heap_that_cannot_grow_ends_the_program)
{
    if (sanitizer)
        GTEST_SKIP() << "an address space limit does not suit a sanitizer's shadow memory";
    // The limit is set inside the child process, so it does not hold for the other tests. The
    // string asks for almost 2 GiB against a limit of 512 MiB, and only the soft limit is lowered.
    EXPECT_EXIT(
        {
            alert_box_set_answerer(box_to_stderr);
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = 512ull << 20;   // far less than the string asked for
            setrlimit(RLIMIT_AS, &limit);
            string_new(INT32_MAX, true);
        },
        ::testing::ExitedWithCode(0), "\\[Critical Error #12\\|Out of memory\\]");
}

}   // namespace
