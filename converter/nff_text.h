// The value texts the converter writes: trimmed number texts; with the fixed
// lines and the vertex count of nff_lines.h.
#pragma once

#include "converter/nff_lines.h"
#include "strings/string_store.h"

// The text of a coordinate and of a vertex number with blanks trimmed on both
// sides (registered temporaries).
StringDesc* single_text(float value);
StringDesc* double_text(double value);
