// The chain restore through the whole program (the runner, no window): a refused
// file is reported in the error box of line 3, and after Yes the conversion
// runs in the folder the file named.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/chain_file.h"
#include "support/conversion.h"

namespace {

using namespace test_support;

TEST(chain_restore_run, a_refused_file_is_reported_after_line_three_and_the_conversion_goes_on)
{
    ScratchFolder folder;
    std::filesystem::create_directory(folder.file("work"));
    folder.write("work/CUBE.STL", one_triangle_stl());
    ChainFile(folder.file("work")).mode(4).screen_end().variables_end().write(folder.file(chain_file_name));

    RunResult run = run_program(folder.path(), {"--arg", "model", "--arg", chain_tag + chain_file_name, "--answer",
                                                "yes", "--line", "CUBE.STL", "--line", "CUBE.NFF", "--end-key"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.boxes, std::vector<std::string>{"Unhandled Error #5|Line:3\\nIllegal function call\\nContinue?"});
    EXPECT_FALSE(folder.exists(chain_file_name));
    EXPECT_EQ(folder.read("work/CUBE.NFF"), one_triangle_nff());
    ASSERT_GE(run.rows.size(), 2u);
    EXPECT_EQ(run.rows[1], "Software by Tobin Farrel");   // the screen was left as it was
}

}   // namespace
