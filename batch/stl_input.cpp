// STL input: kind detection by the leading "solid" and the size the count
// field implies, and the ASCII grammar as a line-by-line state machine.
#include "batch/stl_input.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "batch/nff_format.h"
#include "batch/quote.h"

namespace {

constexpr size_t read_block = 1 << 18;
constexpr size_t longest_line = 1 << 20;   // a longer line is an error, not a reason to grow
constexpr size_t longest_number = 64;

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

// The blank-separated words of a line, at most max of them kept (the count
// is of all).
struct Words {
    std::string_view word[6];
    size_t count = 0;
};

Words split(std::string_view line)
{
    Words words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i]))
            ++i;
        if (i == line.size())
            break;
        size_t start = i;
        while (i < line.size() && !is_blank(line[i]))
            ++i;
        if (words.count < 6)
            words.word[words.count] = line.substr(start, i - start);
        ++words.count;
    }
    return words;
}

enum class Number : int32_t { ok, not_number, out_of_range };

// A single-precision number in any C notation, all of the word. A finite
// text beyond the largest single is out of range; one below the smallest
// subnormal rounds to zero, as strtof gives it.
Number parse_number(std::string_view word, float* value)
{
    if (word.empty() || word.size() > longest_number)
        return Number::not_number;
    char text[longest_number + 1];
    std::memcpy(text, word.data(), word.size());
    text[word.size()] = '\0';
    char* end = nullptr;
    errno = 0;
    *value = std::strtof(text, &end);
    if (end != text + word.size())
        return Number::not_number;
    if (errno == ERANGE && std::isinf(*value))
        return Number::out_of_range;
    return Number::ok;
}

constexpr char byte_order_mark[] = "\xEF\xBB\xBF";

// An echoed word in quotes, its control characters escaped, cut at 40 bytes.
std::string quoted(std::string_view word)
{
    std::string out(1, '\'');
    out += escaped_text(word.substr(0, 40));
    out += word.size() > 40 ? "...'" : "'";
    return out;
}

}   // namespace

bool stl_count_field(ByteSource& source, int32_t* count, std::string* error)
{
    return source.read(80, count, 4, error);
}

bool stl_starts_as_text(const char* start, size_t present)
{
    size_t i = 0;
    if (present >= 3 && std::memcmp(start, byte_order_mark, 3) == 0)
        i = 3;
    while (i < present && (is_blank(start[i]) || start[i] == '\n'))
        ++i;
    if (i + 5 > present || !same_word(std::string_view(start + i, 5), "solid"))
        return false;
    return i + 5 == present || is_blank(start[i + 5]) || start[i + 5] == '\n';
}

StlKind stl_kind(ByteSource& source, std::string* error, bool* ok, bool byte_order_mark_read)
{
    char start[64];
    *ok = source.read(0, start, sizeof start, error);
    if (!*ok)
        return StlKind::binary;
    size_t i = 0;
    uint64_t present = std::min<uint64_t>(source.size(), sizeof start);
    if (byte_order_mark_read && present >= 3 && std::memcmp(start, byte_order_mark, 3) == 0)
        i = 3;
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
    return records >= uint64_t(count) ? 0 : count - static_cast<int64_t>(records);
}

AsciiStlParser::AsciiStlParser(ByteSource& source) : source_(source), buffer_(read_block) {}

bool AsciiStlParser::fail(const std::string& message, std::string* error)
{
    *error = "line " + std::to_string(line_number_) + ": " + message;
    failed_ = true;
    return false;
}

// The next line into line_ without its line feed; false at the end of the file.
bool AsciiStlParser::next_line(std::string* error)
{
    for (;;) {
        const char* data = buffer_.data();
        const void* feed = std::memchr(data + begin_, '\n', end_ - begin_);
        if (feed != nullptr || (source_done_ && begin_ < end_)) {
            size_t stop = feed != nullptr ? static_cast<size_t>(static_cast<const char*>(feed) - data) : end_;
            line_.assign(data + begin_, stop - begin_);
            begin_ = feed != nullptr ? stop + 1 : end_;
            if (++line_number_ == 1 && line_.rfind(byte_order_mark, 0) == 0)
                line_.erase(0, 3);
            return true;
        }
        if (source_done_)
            return false;
        if (end_ - begin_ >= longest_line) {
            ++line_number_;
            return fail("line too long", error);
        }
        // Keep the unfinished line, then fill the rest of the buffer.
        std::memmove(buffer_.data(), data + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        if (buffer_.size() - end_ < read_block)
            buffer_.resize(end_ + read_block);
        uint64_t left = source_.size() > offset_ ? source_.size() - offset_ : 0;
        size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer_.size() - end_, left));
        if (wanted != 0 && !source_.read(offset_, buffer_.data() + end_, wanted, error)) {
            failed_ = true;
            return false;
        }
        // A source that learns its size at its end may have given fewer bytes.
        uint64_t size = source_.size();
        size_t got = offset_ + wanted <= size ? wanted : static_cast<size_t>(size > offset_ ? size - offset_ : 0);
        offset_ += got;
        end_ += got;
        if (got == 0)
            source_done_ = true;
    }
}

bool AsciiStlParser::parse_line(std::vector<char>& records, bool* facet_done, std::string* error)
{
    Words w = split(line_);
    if (w.count == 0)
        return true;
    std::string_view key = w.word[0];
    auto numbers = [&](size_t first, float* out) {
        for (size_t k = 0; k < 3; ++k) {
            Number number = parse_number(w.word[first + k], &out[k]);
            if (number == Number::not_number)
                return fail("not a number: " + quoted(w.word[first + k]), error);
            if (number == Number::out_of_range)
                return fail("a number beyond single precision's range: " + quoted(w.word[first + k]), error);
        }
        return true;
    };
    switch (state_) {
    case State::outside:
        if (!same_word(key, "solid"))
            return fail("expected 'solid', found " + quoted(key), error);
        state_ = State::solid;
        solids_seen_ = true;
        return true;
    case State::solid:
        if (same_word(key, "endsolid")) {
            state_ = State::outside;
            return true;
        }
        if (!same_word(key, "facet"))
            return fail("expected 'facet' or 'endsolid', found " + quoted(key), error);
        if (w.count != 5 || !same_word(w.word[1], "normal"))
            return fail("expected 'facet normal' and three numbers", error);
        if (!numbers(2, facet_))
            return false;
        state_ = State::facet;
        return true;
    case State::facet:
        if (w.count != 2 || !same_word(key, "outer") || !same_word(w.word[1], "loop"))
            return fail("expected 'outer loop', found " + quoted(key), error);
        state_ = State::loop;
        vertices_ = 0;
        return true;
    case State::loop:
        if (same_word(key, "endloop") && w.count == 1) {
            if (vertices_ != 3)
                return fail("a facet needs three vertices, this one has " + std::to_string(vertices_), error);
            state_ = State::loop_done;
            return true;
        }
        if (!same_word(key, "vertex"))
            return fail("expected 'vertex' or 'endloop', found " + quoted(key), error);
        if (w.count != 4)
            return fail("expected 'vertex' and three numbers", error);
        if (vertices_ == 3)
            return fail("a facet has more than three vertices", error);
        if (!numbers(1, &facet_[3 + 3 * vertices_]))
            return false;
        ++vertices_;
        return true;
    case State::loop_done:
        if (!same_word(key, "endfacet") || w.count != 1)
            return fail("expected 'endfacet', found " + quoted(key), error);
        records.resize(records.size() + stl_record_size, 0);
        std::memcpy(records.data() + records.size() - stl_record_size, facet_, sizeof facet_);
        state_ = State::solid;
        *facet_done = true;
        return true;
    }
    return true;
}

size_t AsciiStlParser::next(std::vector<char>& records, size_t max, std::string* error)
{
    size_t facets = 0;
    while (facets < max && !failed_) {
        if (!next_line(error)) {
            if (!failed_ && (state_ != State::outside || !solids_seen_))
                fail("the file ends inside a solid", error);
            return facets;
        }
        bool facet_done = false;
        if (!parse_line(records, &facet_done, error))
            return 0;
        if (facet_done)
            ++facets;
    }
    return facets;
}

bool ascii_stl_count(ByteSource& source, int32_t* count, std::string* error)
{
    AsciiStlParser parser(source);
    std::vector<char> records;
    int64_t facets = 0;
    for (;;) {
        records.clear();
        size_t got = parser.next(records, 4096, error);
        if (parser.failed())
            return false;
        if (got == 0)
            break;
        facets += static_cast<int64_t>(got);
        if (facets > INT32_MAX) {
            *error = "more facets than a count field holds";
            return false;
        }
    }
    *count = static_cast<int32_t>(facets);
    return true;
}

std::string stl_grouped(uint64_t value)
{
    std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string stl_short_message(uint64_t count, uint64_t size, bool stream)
{
    return "the count field says " + stl_grouped(count) + " triangles (" +
           stl_grouped(stl_head_size + stl_record_size * count) + " bytes) but the " +
           (stream ? "input ended after " : "file has ") + stl_grouped(size) +
           " bytes; --as-window converts it with zeros past its end, as the window does";
}

std::string stl_count_message(uint64_t count)
{
    return "the count field says " + stl_grouped(count) + " triangles, more than the " + stl_grouped(INT32_MAX) +
           " that are converted";
}

namespace {

std::string trailing_warning(uint64_t bytes, uint64_t count)
{
    return "warning: " + stl_grouped(bytes) + " bytes after the count field's " + stl_grouped(count) +
           " triangles were not converted";
}

std::string missing_warning(int64_t present, int64_t count)
{
    return "warning: the file holds " + std::to_string(present) + " of the " + std::to_string(count) +
           " triangles its count field gives; the rest is written as zeros";
}

// The windowed program's reading: ASCII by the old rule, a binary file
// converted with zeros past its end.
bool examine_as_window(ByteSource& source, StlFacts* facts, std::string* error)
{
    bool read = true;
    facts->kind = stl_kind(source, error, &read);
    if (!read)
        return false;
    if (facts->kind == StlKind::ascii)
        return ascii_stl_count(source, &facts->count, error);
    if (!stl_count_field(source, &facts->count, error))
        return false;
    int64_t missing = stl_triangles_past_end(source.size(), facts->count);
    if (missing > 0)
        facts->warnings.push_back(missing_warning(facts->count - missing, facts->count));
    uint64_t needed = stl_head_size + stl_record_size * static_cast<uint64_t>(nff_triangles(facts->count));
    if (source.size() > needed && source.size() >= stl_head_size)
        facts->warnings.push_back(
            trailing_warning(source.size() - needed, static_cast<uint64_t>(nff_triangles(facts->count))));
    return true;
}

}   // namespace

bool stl_examine(ByteSource& source, bool as_window, StlFacts* facts, std::string* error)
{
    if (as_window)
        return examine_as_window(source, facts, error);
    uint64_t size = source.size();
    char start[64];
    if (size < stl_head_size) {
        // Too short for a binary head; an empty ASCII solid is shorter still.
        std::string ascii_error;
        int32_t facets = 0;
        bool text = source.read(0, start, sizeof start, error) && stl_starts_as_text(start, size);
        if (text && ascii_stl_count(source, &facets, &ascii_error)) {
            facts->kind = StlKind::ascii;
            facts->count = facets;
            return true;
        }
        *error = "not an STL file (" + stl_grouped(size) + (size == 1 ? " byte)" : " bytes)");
        if (text)
            *error += "; not ASCII: " + ascii_error;
        return false;
    }
    uint32_t count = 0;
    if (!source.read(0, start, sizeof start, error) ||
        !stl_count_field(source, reinterpret_cast<int32_t*>(&count), error))
        return false;
    uint64_t needed = stl_head_size + stl_record_size * uint64_t{count};
    if (stl_starts_as_text(start, sizeof start) && size != needed) {
        std::string ascii_error;
        int32_t facets = 0;
        if (ascii_stl_count(source, &facets, &ascii_error)) {
            facts->kind = StlKind::ascii;
            facts->count = facets;
            return true;
        }
        if (size < needed) {
            *error = "not binary: " + stl_grouped(size) + " bytes, the count field says " + stl_grouped(count) +
                     " triangles; not ASCII: " + ascii_error;
            return false;
        }
    }
    facts->kind = StlKind::binary;
    if (size < needed) {
        *error = stl_short_message(count, size, false);
        return false;
    }
    if (count > uint32_t{INT32_MAX}) {
        *error = stl_count_message(count);
        return false;
    }
    facts->count = static_cast<int32_t>(count);
    if (size > needed)
        facts->warnings.push_back(trailing_warning(size - needed, count));
    return true;
}

StreamRecords::StreamRecords(int descriptor, int64_t count, bool zeros_past_end)
    : descriptor_(descriptor), count_(count), zeros_past_end_(zeros_past_end), offset_(stl_head_size)
{
}

size_t StreamRecords::next(std::vector<char>& records, size_t max, std::string* error)
{
    size_t wanted = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(max), count_ - done_));
    size_t at = records.size();
    records.resize(at + wanted * stl_record_size, 0);
    char* out = records.data() + at;
    size_t got = 0;
    while (!ended_ && got < wanted * stl_record_size) {
        ssize_t done = ::read(descriptor_, out + got, wanted * stl_record_size - got);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0) {
            *error = error_text(errno);
            failed_ = true;
            return 0;
        }
        if (done == 0)
            ended_ = true;
        got += static_cast<size_t>(done);
    }
    offset_ += got;
    present_ += (got + stl_record_size - 1) / stl_record_size;
    if (got < wanted * stl_record_size && !zeros_past_end_) {
        *error = stl_short_message(static_cast<uint64_t>(count_), offset_, true);
        failed_ = true;
        return 0;
    }
    done_ += static_cast<int64_t>(wanted);
    return wanted;
}

bool StreamRecords::finish(std::vector<std::string>* warnings, std::string* error)
{
    uint64_t rest = 0;
    char buffer[1 << 16];
    while (!ended_) {
        ssize_t done = ::read(descriptor_, buffer, sizeof buffer);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0) {
            *error = error_text(errno);
            return false;
        }
        if (done == 0)
            ended_ = true;
        rest += static_cast<uint64_t>(done);
    }
    if (rest > 0)
        warnings->push_back(trailing_warning(rest, static_cast<uint64_t>(count_)));
    if (static_cast<int64_t>(present_) < count_)
        warnings->push_back(missing_warning(static_cast<int64_t>(present_), count_));
    return true;
}
