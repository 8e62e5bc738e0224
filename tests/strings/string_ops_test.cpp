// String functions: clamped parts of a string, trims, upper case, joining,
// equality, which arguments are consumed or changed in place, and the read
// of one key from the key ring.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/emulated_memory.h"
#include "store_fixture.h"
#include "strings/string_ops.h"

namespace {

using StringOps = StoreTest;

// The three kinds of argument a function meets: a heap temporary (changed in
// place), a read-only temporary (copied, then freed) and a variable (copied,
// left alone).
enum class Kind { temp, literal, variable };
constexpr Kind kinds[] = {Kind::temp, Kind::literal, Kind::variable};

// The caller owns storage because a literal is only a view of its bytes: storage has to outlive
// the descriptor and stay unchanged while it is in use. The other two kinds copy the text and
// leave storage alone.
StringDesc* make(Kind kind, const std::string& text, std::string& storage)
{
    switch (kind) {
    case Kind::temp:
        return make_temp(text);
    case Kind::literal:
        storage = text;
        return string_from_bytes(storage.data(), static_cast<int32_t>(storage.size()));
    default:
        return make_var(text);
    }
}

// Positions count from 1. A start below 1 still uses up part of the count: 0,3 covers positions 0,
// 1 and 2, of which only 1 and 2 exist, so the result is HE. Without a given count the part runs
// to the end.
TEST_F(StringOps, mid_clamps_start_and_count)
{
    struct Case {
        int32_t start;
        int32_t count;
        bool count_given;
        const char* result;
    };
    // The INT32 rows catch 32-bit overflow. Start 2 plus INT32_MAX passes the top of the range,
    // yet the result must still be clipped to ELLO, while INT32_MIN plus INT32_MAX ends before
    // position 1 and gives nothing.
    const Case cases[] = {
        {2, 3, true, "ELL"},
        {0, 3, true, "HE"},
        {-1, 3, true, "H"},
        {4, 10, true, "LO"},
        {6, 1, true, ""},
        {3, 0, false, "LLO"},
        {9, 0, false, ""},
        {1, 5, true, "HELLO"},
        {1, 0, true, ""},
        {2, -4, true, ""},
        {0, 0, false, "HELLO"},
        {-5, 0, false, "HELLO"},
        {5, 1, true, "O"},
        {INT32_MIN, INT32_MAX, true, ""},
        {2, INT32_MAX, true, "ELLO"},
        {INT32_MAX, 0, false, ""},
        {1, INT32_MIN, true, ""},
    };
    for (const Case& c : cases) {
        for (Kind kind : kinds) {
            std::string storage;
            StringDesc* s = make(kind, "HELLO", storage);
            StringDesc* r = string_mid(s, c.start, c.count, c.count_given);
            EXPECT_EQ(text_of(r), c.result) << c.start << "," << c.count << " kind " << static_cast<int>(kind);
            if (kind == Kind::variable) {
                EXPECT_EQ(text_of(s), "HELLO") << "a variable is never changed";
            }
            // Slot 1 is the first one used, so releasing to mark 1 frees whatever temporaries are
            // left. A variable is not on that list and keeps its space.
            temp_release_to(1, 0);
        }
    }
}

TEST_F(StringOps, mid_of_a_file_name_gives_the_object_name)
{
    struct Case {
        const char* name;
        const char* object;
    };
    const Case cases[] = {{"CUBE.STL", "CUBE"}, {"A.STL", "A"}, {".STL", ""}, {"STL", ""}, {"", ""}};
    for (const Case& c : cases) {
        StringDesc* name = make_var(c.name);
        StringDesc* object = make_var("");
        // The count is the length less the four characters of the extension: 8 - 4 = 4 keeps CUBE,
        // while STL gives -1 and the empty name -4, which must both count as nothing. name is a
        // variable, so string_mid hands back a new temporary that the assignment consumes.
        string_assign(object, string_mid(name, 1, name->len - 4, true));
        EXPECT_EQ(text_of(object), c.object) << c.name;
        EXPECT_EQ(text_of(name), c.name);
        temp_release_to(1, 0);
    }
}

TEST_F(StringOps, right_keeps_the_last_characters)
{
    struct Case {
        int32_t count;
        const char* result;
    };
    // A count past the length gives the whole text, and a negative one gives nothing. INT32_MIN
    // would overflow if it were subtracted from the length.
    const Case cases[] = {{2, "LO"}, {0, ""}, {-3, ""}, {5, "HELLO"}, {99, "HELLO"}, {INT32_MIN, ""}};
    for (const Case& c : cases) {
        for (Kind kind : kinds) {
            std::string storage;
            StringDesc* r = string_right(make(kind, "HELLO", storage), c.count);
            EXPECT_EQ(text_of(r), c.result) << c.count;
            temp_release_to(1, 0);
        }
    }
}

TEST_F(StringOps, trims_remove_blanks_only)
{
    struct Case {
        const char* text;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {"", "", ""},
        {" ", "", ""},
        {"     ", "", ""},
        {"  ab c  ", "ab c  ", "  ab c"},
        {"abc", "abc", "abc"},
        {"\tab\t", "\tab\t", "\tab\t"},
        {" -42", "-42", " -42"},
        {"-42 ", "-42 ", "-42"},
    };
    for (const Case& c : cases) {
        for (Kind kind : kinds) {
            std::string storage;
            EXPECT_EQ(text_of(string_ltrim(make(kind, c.text, storage))), c.left) << "[" << c.text << "]";
            EXPECT_EQ(text_of(string_rtrim(make(kind, c.text, storage))), c.right) << "[" << c.text << "]";
            std::string both_storage;
            // The expected text is the left-trimmed one cut after its last non-blank: for ab c
            // with two blanks behind it that is index 3, so four characters stay. With nothing but
            // blanks find_last_not_of gives npos, and npos + 1 wraps to 0, which yields the empty
            // string.
            EXPECT_EQ(text_of(string_rtrim(string_ltrim(make(kind, c.text, both_storage)))),
                      std::string(c.left).substr(0, std::string(c.left).find_last_not_of(' ') + 1));
            temp_release_to(1, 0);
        }
    }
}

// The marks in the text are neighbours of the letter ranges: ` and { lie just outside a to z, @
// and [ just outside A to Z, so a range check that is off by one shows up. Bytes from 0x80 up must
// pass unchanged too.
TEST_F(StringOps, ucase_changes_the_ascii_letters_only)
{
    const std::string text = "abc xyz ABC 019 {`@[} \xe4\xf6\xfc\x80\xff";
    const std::string upper = "ABC XYZ ABC 019 {`@[} \xe4\xf6\xfc\x80\xff";
    for (Kind kind : kinds) {
        std::string storage;
        StringDesc* s = make(kind, text, storage);
        EXPECT_EQ(text_of(string_ucase(s)), upper);
        if (kind == Kind::literal) {
            EXPECT_EQ(storage, text) << "a read-only text is never written";
        }
        if (kind == Kind::variable) {
            EXPECT_EQ(text_of(s), text);
        }
        temp_release_to(1, 0);
    }
    StringDesc* empty = make_temp("");
    EXPECT_EQ(string_ucase(empty), empty);
}

// A modifiable temporary is changed where it lies and returned; anything else
// gives a new temporary, and a temporary argument is freed.
TEST_F(StringOps, arguments_are_consumed_or_changed_in_place)
{
    using Fn = StringDesc* (*)(StringDesc*);
    const Fn functions[] = {
        [](StringDesc* s) { return string_mid(s, 2, 2, true); }, [](StringDesc* s) { return string_right(s, 2); },
        [](StringDesc* s) { return string_ltrim(s); },           [](StringDesc* s) { return string_rtrim(s); },
        [](StringDesc* s) { return string_ucase(s); },
    };
    for (Fn fn : functions) {
        StringDesc* temp = make_temp("  abc  ");
        EXPECT_EQ(fn(temp), temp);
        // One temporary holds slot 1, so the mark is 2. A result made in a new temporary would
        // have raised it to 3.
        EXPECT_EQ(temp_mark(), 2u);
        temp_release_to(1, 0);

        std::string storage;
        StringDesc* literal = make(Kind::literal, "  abc  ", storage);
        uint32_t literal_slot = literal->temp_index;
        StringDesc* copy = fn(literal);
        // Freed descriptors are reused last in, first out, so this holds only if the copy is made
        // before the literal is released. The copy then sits one slot higher and keeps the count
        // above the literal's slot.
        EXPECT_NE(copy, literal);
        EXPECT_EQ(copy->is_temp, 1);
        EXPECT_EQ(string_store.temp_list.slots[literal_slot], freed_slot) << "the literal was freed";
        EXPECT_EQ(storage, "  abc  ");
        temp_release_to(1, 0);

        StringDesc* variable = make_var("  abc  ");
        StringDesc* result = fn(variable);
        EXPECT_NE(result, variable);
        EXPECT_EQ(text_of(variable), "  abc  ");
        EXPECT_EQ(variable->is_temp, 0);
        temp_release_to(1, 0);
        string_free(variable);
    }
}

TEST_F(StringOps, concat_joins_and_passes_empty_sides_through)
{
    StringDesc* empty_var = make_var("");
    StringDesc* temp = make_temp("tail");
    EXPECT_EQ(string_concat(empty_var, temp), temp) << "an empty left side returns the right one itself";
    StringDesc* other = make_temp("head");
    EXPECT_EQ(string_concat(other, empty_var), other);

    for (Kind left : kinds) {
        for (Kind right : kinds) {
            std::string left_storage;
            std::string right_storage;
            // temp and other from above are still on the list, so each round releases to its own
            // mark and not to 1.
            uint32_t mark = temp_mark();
            StringDesc* a = make(left, "ab", left_storage);
            StringDesc* b = make(right, "cde", right_storage);
            // The slots are noted first because string_concat frees temporary arguments. A
            // variable has index 0, which is not a real slot, so the loop below skips it.
            uint32_t a_slot = a->temp_index;
            uint32_t b_slot = b->temp_index;
            StringDesc* joined = string_concat(a, b);
            EXPECT_EQ(text_of(joined), "abcde");
            EXPECT_EQ(joined->is_temp, 1);
            for (uint32_t slot : {a_slot, b_slot}) {
                if (slot != 0) {
                    EXPECT_EQ(string_store.temp_list.slots[slot], freed_slot) << "a temporary argument is freed";
                }
            }
            if (left == Kind::variable) {
                EXPECT_EQ(text_of(a), "ab");
            }
            if (right == Kind::variable) {
                EXPECT_EQ(text_of(b), "cde");
            }
            temp_release_to(mark, 0);
        }
    }
    // Both sides are the same temporary, so its bytes have to be copied for both halves before it
    // is freed.
    StringDesc* twice = make_temp("xy");
    EXPECT_EQ(text_of(string_concat(twice, twice)), "xyxy");
}

TEST_F(StringOps, equality_compares_length_and_bytes)
{
    struct Case {
        std::string a;
        std::string b;
        int32_t equal;
    };
    // Equality answers -1 for true and 0 for false. The two texts with a zero byte in the middle
    // differ only behind it, so a comparison that stopped at the zero would call them equal.
    const Case cases[] = {
        {"", "", -1},
        {"abc", "abc", -1},
        {"abc", "abd", 0},
        {"abc", "abc ", 0},
        {std::string("a\0b", 3), std::string("a\0c", 3), 0},
        {"ABC", "abc", 0},
    };
    for (const Case& c : cases) {
        StringDesc* a = make_var(c.a);
        std::string storage = c.b;
        StringDesc* b = string_from_bytes(storage.data(), static_cast<int32_t>(storage.size()));
        EXPECT_EQ(string_equal(a, b), c.equal) << c.a << "|" << c.b;
        EXPECT_EQ(string_not_equal(a, b), c.equal == 0 ? -1 : 0);
        EXPECT_EQ(temp_mark(), 2u) << "the arguments are left for the statement's release";
        temp_release_to(1, 0);
    }
    // Different lengths are never equal, even when the shorter is a prefix of a view.
    StringDesc* whole = make_var("abcdef");
    EXPECT_EQ(string_equal(whole, string_from_bytes(whole->chars, 3)), 0);
}

// The key ring: head and tail offsets from 1024, slots of two bytes from 30 to 61.
class KeyRing : public StoreTest {
protected:
    // Writes character and code at the tail, then moves the tail two bytes on; from 60 it wraps to
    // 30. There is no check for a full ring: a sixteenth waiting key would bring the tail onto the
    // head, and the ring would look empty.
    void put(uint8_t character, uint8_t code)
    {
        uint8_t tail = emulated_memory[key_ring_tail_address];
        emulated_memory[key_ring_base + tail] = character;
        emulated_memory[key_ring_base + tail + 1] = code;
        tail = static_cast<uint8_t>(tail + 2);
        if (tail == key_ring_end_offset)
            tail = key_ring_first_offset;
        emulated_memory[key_ring_tail_address] = tail;
    }
    void SetUp() override
    {
        StoreTest::SetUp();
        emulated_memory[key_ring_head_address] = key_ring_first_offset;
        emulated_memory[key_ring_tail_address] = key_ring_first_offset;
    }
};

TEST_F(KeyRing, reads_characters_and_extended_keys_in_order)
{
    EXPECT_EQ(text_of(key_read_string()), "") << "nothing waiting: empty at once";
    put('a', 30);
    put(0, 72);   // extended key: 0 then the code
    put(13, 28);
    put(0, 0);   // a zero character with no code is one character
    EXPECT_EQ(text_of(key_read_string()), "a");
    EXPECT_EQ(text_of(key_read_string()), std::string("\0\x48", 2));
    EXPECT_EQ(text_of(key_read_string()), "\r");
    EXPECT_EQ(text_of(key_read_string()), std::string(1, '\0'));
    EXPECT_EQ(text_of(key_read_string()), "");
    EXPECT_EQ(emulated_memory[key_ring_head_address], emulated_memory[key_ring_tail_address]);
}

// Fifteen keys are one less than the sixteen slots, so the rounds start at offsets 30, 60 and 58,
// and the second and third round wrap at different keys. The head ends at 60, then 58, then 56.
TEST_F(KeyRing, the_head_wraps_at_the_end_of_the_ring)
{
    std::string typed;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 15; ++i) {   // 15 usable slots
            char c = static_cast<char>('A' + (round * 15 + i) % 26);
            put(static_cast<uint8_t>(c), 1);
            typed += c;
        }
        std::string read;
        for (int i = 0; i < 16; ++i)
            read += text_of(key_read_string());
        EXPECT_EQ(read, typed.substr(static_cast<size_t>(round) * 15));
        uint8_t head = emulated_memory[key_ring_head_address];
        EXPECT_TRUE(head >= 30 && head < 62 && head % 2 == 0) << int{head};
    }
    temp_release_to(1, 0);
    EXPECT_EQ(temp_mark(), 1u);
}

// The keyboard side fills the ring on its own thread: entry first, then the
// tail with release order; every key arrives once and in order.
TEST_F(KeyRing, keys_from_another_thread_arrive_in_order)
{
    constexpr int keys = 20000;
    std::thread keyboard([] {
        for (int i = 0; i < keys; ++i) {
            // Relaxed is enough here, as this thread is the only one that writes the tail while
            // the test runs.
            uint8_t tail = emulated_byte(key_ring_tail_address).load(std::memory_order_relaxed);
            uint8_t next = static_cast<uint8_t>(tail + 2 == key_ring_end_offset ? key_ring_first_offset : tail + 2);
            while (emulated_byte(key_ring_head_address).load(std::memory_order_acquire) == next)
                std::this_thread::yield();   // full: 15 keys waiting
            // The character stays within 1 to 250. A 0 with a code would be read as an extended
            // key of two bytes, and the check for length 1 below would fail.
            emulated_memory[key_ring_base + tail] = static_cast<uint8_t>(1 + i % 250);
            emulated_memory[key_ring_base + tail + 1] = static_cast<uint8_t>(i % 7);
            // Storing the tail last with release order makes both bytes of the entry visible to a
            // reader that sees the new tail through an acquire load.
            emulated_byte(key_ring_tail_address).store(next, std::memory_order_release);
        }
    });
    uint32_t mark = temp_mark();
    int received = 0;
    bool in_order = true;
    while (received < keys) {
        StringDesc* key = key_read_string();
        if (key->len == 1) {
            in_order = in_order && key->chars[0] == static_cast<uint8_t>(1 + received % 250);
            ++received;
        } else if (key->len != 0) {
            // A key of another length is a failure but still counts, or the loop would wait for a
            // key that does not come.
            in_order = false;
            ++received;
        }
        // An empty ring gives a temporary as well, so without this release each idle pass of the
        // loop would add to the temporary list.
        temp_release_to(mark, 0);
    }
    keyboard.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(text_of(key_read_string()), "");
}

TEST_F(KeyRing, a_pending_error_gives_an_empty_string_and_leaves_the_key)
{
    put('x', 45);
    raise_error(ErrorCode::file_not_found);
    StringDesc* r = key_read_string();
    EXPECT_EQ(r->len, 0);
    EXPECT_EQ(r->is_temp, 1);
    EXPECT_EQ(emulated_memory[key_ring_head_address], key_ring_first_offset);
    errors_reset();
    EXPECT_EQ(text_of(key_read_string()), "x");
}

}   // namespace
