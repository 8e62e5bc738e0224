// Test support: the error boxes a typed conversion can bring, as one table
// for the Linux program and the Windows one. Each case names what is made in
// the program's folder first, the two names typed, every box that follows
// (caption, text, answer) and how the program then ends. Header-only; include
// as "support/box_cases.h".
#pragma once

#include <string>
#include <vector>

#include "support/conversion.h"

namespace test_support {

// Which systems a case holds on.
enum BoxSystems : int { on_linux = 1, on_windows = 2, on_both = 3 };

// What is made in the program's folder (beside CUBE.STL) before it starts.
enum class BoxSetup {
    none,
    folder,        // a folder named SUB
    held_output,   // HELD.NFF, held open by another program that shares it with no one
};

struct ExpectedBox {
    const char* caption;
    const char* text;
    bool yes;   // the answer: Yes goes on, No ends the program
};

struct BoxCase {
    const char* name;
    int systems;
    BoxSetup setup;
    const char* stl;   // "{folder}" stands for the folder's full Windows name (Z:\...)
    const char* nff;
    std::vector<ExpectedBox> boxes;
    const char* nff_written;   // the output file once the program finished (after Yes to every box), or null
                               // when the last No ended it
};

// The NFF file of a conversion that read nothing: the header, the object name
// and both counts 0.
inline std::string empty_nff(const std::string& object)
{
    return nff_header() + crlf_lines({object, "0", "0"});
}

// clang-format off
inline const std::vector<BoxCase> box_cases = {
    {"a missing folder, Yes through every read", on_both, BoxSetup::none, "NOSUCH\\CUBE.STL", "OUT.NFF",
     {{"Unhandled Error #76", "Line:86\nPath not found\nContinue?", true},
      {"Unhandled Error #52", "Line:96\nBad file name or number\nContinue?", true},
      {"Unhandled Error #52", "Line:123\nBad file name or number\nContinue?", true}},
     "OUT.NFF"},
    {"a missing folder for the output", on_both, BoxSetup::none, "CUBE.STL", "NOSUCH/CUBE.NFF",
     {{"Unhandled Error #76", "Line:87\nPath not found\nContinue?", false}}, nullptr},
    {"a missing STL file", on_both, BoxSetup::none, "NOSUCH.STL", "OUT.NFF",
     {{"Unhandled Error #53", "Line:86\nFile not found\nContinue?", false}}, nullptr},
    {"a folder as the output", on_both, BoxSetup::folder, "CUBE.STL", "SUB",
     {{"Unhandled Error #70", "Line:87\nPermission denied\nContinue?", false}}, nullptr},
    {"a file another program holds open as the output", on_windows, BoxSetup::held_output, "CUBE.STL", "HELD.NFF",
     {{"Unhandled Error #70", "Line:87\nPermission denied\nContinue?", false}}, nullptr},
    {"a full disk", on_linux, BoxSetup::none, "CUBE.STL", "/dev/full",
     {{"Unhandled Error #75", "Line:99\nPath/File access error\nContinue?", false}}, nullptr},
    {"a full disk", on_windows, BoxSetup::none, "CUBE.STL", "Z:\\dev\\full",
     {{"Unhandled Error #75", "Line:99\nPath/File access error\nContinue?", false}}, nullptr},
    {"a name Windows refuses", on_windows, BoxSetup::none, "CUBE.STL", "A<B.NFF",
     {{"Unhandled Error #53", "Line:87\nFile not found\nContinue?", false}}, nullptr},
    {"a serial port", on_both, BoxSetup::none, "CUBE.STL", "COM1:",
     {{"Unhandled Error #68", "Line:87\nDevice unavailable\nContinue?", false}}, nullptr},
    {"a serial port without its number", on_both, BoxSetup::none, "CUBE.STL", "COM:",
     {{"Unhandled Error #64", "Line:87\nBad file name\nContinue?", false}}, nullptr},
    {"the STL file in another letter case", on_both, BoxSetup::none, "CUBE.STL", "cube.stl",
     {{"Unhandled Error #55", "Line:87\nFile already open\nContinue?", false}}, nullptr},
    {"the STL file through the current folder", on_both, BoxSetup::none, "CUBE.STL", ".\\CUBE.STL",
     {{"Unhandled Error #55", "Line:87\nFile already open\nContinue?", false}}, nullptr},
    {"the STL file with a trailing dot", on_both, BoxSetup::none, "CUBE.STL", "CUBE.STL.",
     {{"Unhandled Error #55", "Line:87\nFile already open\nContinue?", false}}, nullptr},
    {"the STL file through a drive letter", on_windows, BoxSetup::none, "CUBE.STL", "{folder}\\CUBE.STL",
     {{"Unhandled Error #55", "Line:87\nFile already open\nContinue?", true},
      {"Unhandled Error #52", "Line:99\nBad file name or number\nContinue?", false}}, nullptr},
};
// clang-format on

// The name with "{folder}" replaced by the folder's name.
inline std::string box_case_name(const std::string& name, const std::string& folder)
{
    std::string result = name;
    size_t at = result.find("{folder}");
    if (at != std::string::npos)
        result.replace(at, 8, folder);
    return result;
}

}   // namespace test_support
