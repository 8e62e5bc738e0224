// The banner's author line, the NFF title line and the vertex count.
#include "converter/nff_lines.h"

#ifndef STL2NFF_CONTACT
#define STL2NFF_CONTACT ""
#endif

namespace {

constexpr char author_line[] = "Software by Tobin Farrel " STL2NFF_CONTACT;
constexpr char title_line[] =
    "nff  // Tobin Farrel software " STL2NFF_CONTACT "     :  STL to Neutral (NFF) Polygon Utility";

}   // namespace

const char* banner_author_line()
{
    return author_line;
}

const char* nff_title_line()
{
    return title_line;
}

int64_t vertex_count(int32_t triangle_count)
{
    uint32_t product = 3u * static_cast<uint32_t>(triangle_count);   // wraps like the 32-bit multiply
    return static_cast<int32_t>(product);
}
