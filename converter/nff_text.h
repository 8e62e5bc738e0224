// The value texts the converter writes: the runtime's number texts trimmed by
// the NFF rules (nff/nff_rules.h), as registered temporaries.
#pragma once

#include "nff/nff_rules.h"
#include "strings/string_store.h"

// The part of s between its leading and trailing blanks (s consumed when it
// is a temporary, as the string operations do).
StringDesc* trimmed_text(StringDesc* s);
// The text of a coordinate and of a vertex number, trimmed.
StringDesc* single_text(float value);
StringDesc* double_text(double value);
