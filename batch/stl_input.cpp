// STL input: kind detection by the leading "solid" and the size the count
// field implies.
#include "batch/stl_input.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "batch/nff_format.h"

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool same_word(std::string_view word, std::string_view keyword)
{
    if (word.size() != keyword.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != keyword[i])
            return false;
    }
    return true;
}

}   // namespace

bool stl_count_field(ByteSource& source, int32_t* count, std::string* error)
{
    return source.read(80, count, 4, error);
}

StlKind stl_kind(ByteSource& source, std::string* error, bool* ok)
{
    char start[64];
    *ok = source.read(0, start, sizeof start, error);
    if (!*ok)
        return StlKind::binary;
    size_t i = 0;
    uint64_t present = std::min<uint64_t>(source.size(), sizeof start);
    if (present >= 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0)
        i = 3;   // a UTF-8 byte-order mark
    while (i < present && (is_blank(start[i]) || start[i] == '\n'))
        ++i;
    if (i + 5 > present || !same_word(std::string_view(start + i, 5), "solid"))
        return StlKind::binary;
    if (i + 5 < present && !is_blank(start[i + 5]) && start[i + 5] != '\n')
        return StlKind::binary;
    uint32_t count = 0;
    *ok = source.read(80, &count, 4, error);
    if (source.size() >= stl_head_size && source.size() == stl_head_size + stl_record_size * uint64_t{count})
        return StlKind::binary;   // a binary header that happens to start with "solid"
    return StlKind::ascii;
}

int64_t stl_triangles_past_end(uint64_t size, int32_t count)
{
    if (count <= 0)
        return 0;
    // Triangles with at least one byte in the file; a cut last record counts as present.
    uint64_t records = size <= stl_head_size ? 0 : (size - stl_head_size + stl_record_size - 1) / stl_record_size;
    // Rounded up, so a record cut short is not missing. With a count of 5, 184 bytes hold 2
    // records and 3 are missing; 185 bytes touch a third and 2 are missing.
    return records >= uint64_t(count) ? 0 : count - static_cast<int64_t>(records);
}
