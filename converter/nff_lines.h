// The fixed lines of the banner and the NFF file, and the vertex count the
// NFF file states: plain texts and numbers, with no runtime behind them.
#pragma once

#include <cstdint>

// "Software by Tobin Farrel", a blank and the author's contact address.
const char* banner_author_line();
// The NFF title line: "nff  // Tobin Farrel software ", the contact address,
// then "     :  STL to Neutral (NFF) Polygon Utility".
const char* nff_title_line();

// Three times the triangle count in 32-bit two's-complement arithmetic, widened.
int64_t vertex_count(int32_t triangle_count);
