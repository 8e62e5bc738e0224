// Trimmed value texts of the conversion.
#include "converter/nff_text.h"

#include "strings/num_text.h"
#include "strings/string_ops.h"

StringDesc* single_text(float value)
{
    return string_rtrim(string_ltrim(num_text_single(value)));
}

StringDesc* double_text(double value)
{
    return string_rtrim(string_ltrim(num_text_double(value)));
}
