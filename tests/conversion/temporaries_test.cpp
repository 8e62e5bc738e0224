// The conversion run in this process, as the fuzz targets run it: every
// statement's temporary strings are released when it ends, so a conversion
// of hundreds of triangles leaves none behind in the temporary list.
#include <gtest/gtest.h>

#include "converter/converter.h"
#include "core/errors.h"
#include "files/file_numbers.h"
#include "fuzz/converter_start.h"
#include "platform/alert_box.h"
#include "strings/string_store.h"
#include "support/conversion.h"

namespace {

using namespace test_support;

std::vector<Triangle> triangles(int count)
{
    std::vector<Triangle> all;
    for (int i = 0; i < count; ++i) {
        float x = static_cast<float>(i);
        all.push_back(triangle({x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0.5f}));
    }
    return all;
}

TEST(conversion_in_process, leaves_no_temporary_string_behind)
{
    fuzz_support::conversion_runtime_start();
    file_numbers_reset();

    ScratchFolder folder;
    constexpr int count = 300;
    folder.write("MESH.STL", stl_bytes(triangles(count)));
    uint32_t before = temp_mark();
    converter_convert(string_from_cstr(folder.file("MESH.STL").c_str()),
                      string_from_cstr(folder.file("MESH.NFF").c_str()));
    uint32_t after = temp_mark();
    file_close(0, false);
    alert_box_set_answerer(nullptr);

    EXPECT_EQ(pending_error.load(), ErrorCode::none);
    std::string nff = folder.read("MESH.NFF");
    std::string last_polygon = "3 " + std::to_string(3 * count - 2) + " " + std::to_string(3 * count - 1) + " " +
                               std::to_string(3 * count) + "\r\n";
    ASSERT_GE(nff.size(), last_polygon.size());
    EXPECT_EQ(nff.substr(nff.size() - last_polygon.size()), last_polygon) << "the conversion did not finish";
    EXPECT_EQ(after, before) << after - before << " slots of temporaries are still taken after " << count
                             << " triangles";
}

}   // namespace
