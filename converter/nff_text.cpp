// Trimmed value texts of the conversion: the NFF rules name the part to keep,
// the string operations take it.
#include "converter/nff_text.h"

#include <string_view>

#include "strings/num_text.h"
#include "strings/string_ops.h"

StringDesc* trimmed_text(StringDesc* s)
{
    std::string_view all(reinterpret_cast<const char*>(s->chars), static_cast<size_t>(s->len));
    std::string_view kept = nff_trimmed(all);
    return string_mid(s, static_cast<int32_t>(kept.data() - all.data()) + 1, static_cast<int32_t>(kept.size()), true);
}

StringDesc* single_text(float value)
{
    return trimmed_text(num_text_single(value));
}

StringDesc* double_text(double value)
{
    return trimmed_text(num_text_double(value));
}
