// Handle lists: handles from 1, stable records, released handles reused last
// in first out and cleared, and lookups of handles that name nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/handle_list.h"

namespace {

// Exercises HandleList with a small record type: add hands out a handle, get or get_as turns it
// into a record pointer, and remove gives it back for reuse. Each test builds its own list, so the
// handle numbers it expects count from 1.
struct Record {
    int64_t a;
    int32_t b;
};

TEST(handle_list, issues_handles_from_one_with_records_that_never_move)
{
    HandleList list(sizeof(Record));
    std::vector<Record*> records;
    for (int32_t i = 1; i <= 200; ++i) {   // several blocks and index growths
        ASSERT_EQ(list.add(), i);
        auto* record = list.get_as<Record>(i);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->a, 0);
        record->a = i * 1000;
        record->b = i;
        // Kept for the second loop: a list that moved its records while growing would give other
        // addresses there.
        records.push_back(record);
    }
    for (int32_t i = 1; i <= 200; ++i) {
        EXPECT_EQ(list.get_as<Record>(i), records[i - 1]) << i;
        EXPECT_EQ(records[i - 1]->a, i * 1000);
    }
}

TEST(handle_list, reuses_released_handles_last_in_first_out_and_clears_them)
{
    HandleList list(sizeof(Record));
    for (int i = 0; i < 5; ++i)
        list.add();
    // Non-zero marks, so that the zeros read after reuse prove the clearing.
    list.get_as<Record>(2)->a = 22;
    list.get_as<Record>(4)->a = 44;
    EXPECT_EQ(list.remove(2), -1);
    EXPECT_EQ(list.remove(4), -1);
    EXPECT_EQ(list.get(2), nullptr);
    EXPECT_EQ(list.remove(2), 0);   // already released
    // 4 was released last and returns first, then 2; with both taken again, the next add goes past
    // the five issued and gives 6.
    EXPECT_EQ(list.add(), 4);
    EXPECT_EQ(list.add(), 2);
    EXPECT_EQ(list.get_as<Record>(4)->a, 0);
    EXPECT_EQ(list.get_as<Record>(2)->a, 0);
    EXPECT_EQ(list.add(), 6);
}

TEST(handle_list, handles_that_name_nothing)
{
    HandleList list(sizeof(Record));
    list.add();
    for (int32_t handle : {0, -1, 2, 1000, INT32_MIN}) {
        EXPECT_EQ(list.get(handle), nullptr) << handle;
        EXPECT_EQ(list.remove(handle), 0) << handle;
    }
    EXPECT_NE(list.get(1), nullptr);
}

}   // namespace
