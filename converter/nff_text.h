// The fixed texts of the banner and the NFF file, and the value texts the
// converter writes: trimmed number texts and the vertex count.
#pragma once

#include <cstdint>

#include "strings/string_store.h"

// "Software by Tobin Farrel", a blank and the author's contact address.
const char* banner_author_line();
// The NFF title line: "nff  // Tobin Farrel software ", the contact address,
// then "     :  STL to Neutral (NFF) Polygon Utility".
const char* nff_title_line();

// Three times the triangle count in 32-bit two's-complement arithmetic, widened.
int64_t vertex_count(int32_t triangle_count);

// The text of a coordinate and of a vertex number with blanks trimmed on both
// sides (registered temporaries).
StringDesc* single_text(float value);
StringDesc* double_text(double value);
