// Positioned binary transfer: file_get at 1-based positions with zeros past
// the end, its checks of number, mode, access and position, random records,
// file_read_raw, and the transfer descriptors.
#include <array>
#include <vector>

#include "files/transfer.h"
#include "files_support.h"

namespace files_test {
namespace {

// Each byte holds its own 0-based offset, so a read at 1-based position p must deliver p - 1
// first. This is unique up to 256 bytes; beyond that the values repeat.
std::string counting_bytes(int n)
{
    std::string bytes;
    for (int i = 0; i < n; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

class Transfer : public FilesTest {
protected:
    // Four bytes read into a variable that starts as AA AA AA AA.
    std::array<uint8_t, 4> get(int32_t number, int64_t position, bool given = true, int32_t length = 4)
    {
        // The variable has four bytes, so length must not exceed 4. The 0xAA fill tells a read
        // that delivered zeros from one that wrote nothing.
        std::array<uint8_t, 4> variable;
        variable.fill(0xAA);
        TransferDesc descriptor;
        // transfer_desc_fill returns the descriptor it was handed, which allows the nested call.
        // With given false the position is ignored.
        file_get(number, position, transfer_desc_fill(variable.data(), length, &descriptor), given);
        return variable;
    }
    void open(const std::string& name, int32_t mode, int32_t number, int32_t access = 0, int64_t length = 0)
    {
        // The parameter order differs from file_open, which takes access before number. A length
        // of 0 counts as not given; the random file is the one that passes a length.
        file_open(text(name), mode, access, 0, number, length, length != 0);
        ASSERT_EQ(pending_error, ErrorCode::none);
    }
    const ::OsFile* record(int32_t number) { return os_file_record(file_number_record(number)); }
};

using Bytes = std::array<uint8_t, 4>;
// Must stay equal to the fill value in get(), or the refusal checks lose their meaning.
constexpr Bytes untouched = {0xAA, 0xAA, 0xAA, 0xAA};

struct GetCase {
    int file_size;
    int64_t position;
    Bytes delivered;
    uint8_t at_eof;
    // A 0-based offset, unlike the 1-based position asked for: four bytes read at position 81 end
    // at 84.
    int64_t position_after;
    uint32_t error;
};

// A read cut short stops at the last real byte and sets at_eof: with 82 bytes, position 81
// delivers two bytes and two zeros and ends at 82. A start beyond the end keeps the offset sought,
// 199 for position 200. Positions below 1 raise 63 and leave both the variable and the offset
// alone.
TEST_F(Transfer, reads_at_positions_with_zeros_past_the_end)
{
    // clang-format off
    const GetCase cases[] = {
        {100, 81,  {80, 81, 82, 83}, 0, 84, 0},
        {100, 1,   {0, 1, 2, 3},     0, 4,  0},
        {82,  81,  {80, 81, 0, 0},   1, 82, 0},
        {0,   81,  {0, 0, 0, 0},     1, 80, 0},   // an empty file gives zeros
        {100, 200, {0, 0, 0, 0},     1, 199, 0},
        {100, 0,   untouched,        0, 0,  63},
        {100, -5,  untouched,        0, 0,  63},
    };
    // clang-format on
    for (const GetCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.file_size << " position " << c.position);
        write_file(path("stl"), counting_bytes(c.file_size));
        open("stl", 2, 12);
        EXPECT_EQ(get(12, c.position), c.delivered);
        EXPECT_EQ(take_error(), c.error);
        EXPECT_EQ(record(12)->at_eof, c.at_eof);
        EXPECT_EQ(record(12)->position, c.position_after);
        file_close(12, true);
    }
}

TEST_F(Transfer, reads_without_a_position_follow_on_each_other)
{
    write_file(path("stl"), counting_bytes(10));
    open("stl", 2, 12);
    EXPECT_EQ(get(12, 3), Bytes({2, 3, 4, 5}));
    // The 999 must have no effect: the first read covered offsets 2 to 5, so this one goes on at 6
    // and uses up the ten bytes.
    EXPECT_EQ(get(12, 999, false), Bytes({6, 7, 8, 9}));
    EXPECT_EQ(get(12, 0, false), Bytes({0, 0, 0, 0}));
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(get(12, 1, true, -3), untouched) << "a negative length moves nothing";
    EXPECT_EQ(take_error(), 0u);
    // The read before the last one ran past the end; going back to position 1 clears the flag,
    // even though no bytes move.
    EXPECT_EQ(record(12)->at_eof, 0);
}

struct RefusedGet {
    const char* label;
    int32_t mode;
    int32_t access;
    int32_t number;
    uint32_t error;
};

// Number 5 is open in every round, so the cases with 6, -5 and 0 show that the number itself is
// refused, and that -5 is not taken for 5.
TEST_F(Transfer, refuses_files_it_cannot_read_and_leaves_the_variable)
{
    // clang-format off
    const RefusedGet cases[] = {
        {"output file",      4, 0,  5, 54},
        {"append file",      5, 0,  5, 54},
        {"input file",       3, 0,  5, 54},
        {"write-only binary",2, 3,  5, 75},
        {"not open",         2, 0,  6, 52},
        {"negative number",  2, 0, -5, 52},
        {"number 0",         2, 0,  0, 52},
    };
    // clang-format on
    for (const RefusedGet& c : cases) {
        SCOPED_TRACE(c.label);
        write_file(path("file"), "abcd");
        open("file", c.mode, 5, c.access);
        EXPECT_EQ(get(c.number, 1), untouched);
        EXPECT_EQ(take_error(), c.error);
        file_close(5, true);
    }
    get(5, 1);
    EXPECT_EQ(take_error(), 52u) << "a closed number";
}

TEST_F(Transfer, nothing_is_read_while_an_error_is_pending)
{
    write_file(path("file"), "abcd");
    open("file", 2, 1);
    raise_error(ErrorCode::disk_full);
    EXPECT_EQ(get(1, 1), untouched);
    // The earlier error must survive the call, not be cleared or replaced.
    EXPECT_EQ(pending_error, ErrorCode::disk_full);
}

// For a random file the position counts records: record n starts at offset (n - 1) * 8, so record
// 2 begins at 8. A read of four bytes still advances to the next record, 16. The 40 bytes hold
// five records, so record 6 gives zeros and the offset stays at 40.
TEST_F(Transfer, random_files_read_whole_records)
{
    write_file(path("records"), counting_bytes(40));
    open("records", 1, 3, 0, 8);
    EXPECT_EQ(get(3, 2), Bytes({8, 9, 10, 11}));
    EXPECT_EQ(record(3)->position, 16) << "a short read moves on to the next record";
    EXPECT_EQ(get(3, 0, false), Bytes({16, 17, 18, 19}));
    EXPECT_EQ(record(3)->position, 24);
    EXPECT_EQ(get(3, 5), Bytes({32, 33, 34, 35}));
    EXPECT_EQ(get(3, 6), Bytes({0, 0, 0, 0}));
    EXPECT_EQ(record(3)->position, 40) << "past the end nothing moves on";
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(get(3, 0), untouched);
    EXPECT_EQ(take_error(), 63u);

    // Nine bytes do not fit a record of eight: the read is refused whole with 59, rather than
    // delivering the first eight.
    std::vector<uint8_t> long_variable(9, 0xAA);
    TransferDesc descriptor;
    file_get(3, 1, transfer_desc_fill(long_variable.data(), 9, &descriptor), true);
    EXPECT_EQ(take_error(), 59u);
    EXPECT_EQ(long_variable, std::vector<uint8_t>(9, 0xAA));
}

TEST_F(Transfer, raw_reads_take_any_readable_file)
{
    write_file(path("chain"), "0123456789");
    open("chain", 3, 1);   // input: no mode check here
    std::array<char, 4> bytes{};
    // Raw offsets are 0-based, so 2 starts at "2". An offset of -1 continues where the last read
    // stopped: 5 after this one, then 9, where one byte is left and zeros fill the rest.
    file_read_raw(1, 2, bytes.data(), 3);
    EXPECT_EQ(std::string(bytes.data(), 3), "234");
    file_read_raw(1, -1, bytes.data(), 4);
    EXPECT_EQ(std::string(bytes.data(), 4), "5678");
    file_read_raw(1, -1, bytes.data(), 4);
    EXPECT_EQ(std::string(bytes.data(), 4), std::string("9\0\0\0", 4));
    EXPECT_EQ(take_error(), 0u);

    struct {
        int32_t number, offset, count;
        uint32_t error;
    } const refused[] = {{2, 0, 1, 52}, {1, -2, 1, 5}, {1, 0, -1, 5}, {3, 0, 1, 75}};
    file_open(text("out"), 4, 0, 0, 3, 0, false);
    for (const auto& c : refused) {
        file_read_raw(c.number, c.offset, bytes.data(), c.count);
        EXPECT_EQ(take_error(), c.error) << c.number << " " << c.offset << " " << c.count;
    }
}

// The low half comes first, the high half second. Negative lengths become 0. The addresses are
// plain numbers here; nothing reads through them.
TEST_F(Transfer, descriptors_combine_the_address_halves)
{
    TransferDesc descriptor;
    EXPECT_EQ(transfer_desc_fill(0x89abcdefu, 0x01234567u, 12, &descriptor), &descriptor);
    EXPECT_EQ(descriptor.address, 0x0123456789abcdefull);
    EXPECT_EQ(descriptor.length, 12);
    transfer_desc_fill(0u, 0u, -7, &descriptor);
    EXPECT_EQ(descriptor.length, 0);

    TransferDesc* kept = transfer_desc_new(0x1000u, 0x2u, -1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->address, 0x200001000ull);
    EXPECT_EQ(kept->length, 0);
    // A second call must hand out another descriptor, so that one still in use is not overwritten.
    EXPECT_NE(transfer_desc_new(0u, 0u, 4), kept);
}

}   // namespace
}   // namespace files_test
