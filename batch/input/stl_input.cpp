// STL input: kind detection by the leading "solid" and the size the count
// field implies, the strict checks and their messages, and binary records
// read from a stream.
#include "batch/input/stl_input.h"

#include <cstring>
#include <string_view>

#include "batch/base/quote.h"
#include "batch/input/ascii_parser.h"
#include "batch/input/stl_format.h"
#include "nff/nff_rules.h"
#include "platform/file_io.h"
#include "platform/host_error.h"

namespace {

constexpr char byte_order_mark[] = "\xEF\xBB\xBF";
constexpr uint64_t trailing_looked_at = 1 << 20;   // bytes read after a stream's records, at most
constexpr int trailing_wait_ms = 100;              // the wait for each further piece of them
constexpr uint64_t plausible_cut = 16;             // a cut file holds at least a 16th of what its count needs

}   // namespace

bool stl_count_field(ByteSource& source, int32_t* count, std::string* error)
{
    return source.read(80, count, 4, error);
}

namespace {

bool text_blank(char c)
{
    return ascii_blank(c) || c == '\n';
}

// The bytes after a byte-order mark at the start of a file of present bytes.
size_t after_byte_order_mark(const char* start, size_t present)
{
    return present >= 3 && std::memcmp(start, byte_order_mark, 3) == 0 ? 3 : 0;
}

// Whether the file's first bytes after a UTF-8 byte-order mark and any number
// of blanks are the word "solid", alone or before a blank: the same rule
// whatever the file's size and however many blanks lead.
bool source_starts_as_text(ByteSource& source, bool* text, std::string* error)
{
    uint64_t size = source.size();
    char chunk[4096];
    if (!source.read(0, chunk, 3, error))
        return false;
    uint64_t at = after_byte_order_mark(chunk, static_cast<size_t>(std::min<uint64_t>(size, 3)));
    for (bool blanks = true; blanks;) {
        if (at >= size) {   // nothing but blanks
            *text = false;
            return true;
        }
        size_t present = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, size - at));
        if (!source.read(at, chunk, present, error))
            return false;
        size_t i = 0;
        while (i < present && text_blank(chunk[i]))
            ++i;
        at += i;
        blanks = i == present;
    }
    char word[6];
    if (!source.read(at, word, sizeof word, error))
        return false;
    *text = stl_starts_as_text(word, static_cast<size_t>(std::min<uint64_t>(sizeof word, size - at)));
    return true;
}

}   // namespace

bool stl_starts_as_text(const char* start, size_t present)
{
    size_t i = after_byte_order_mark(start, present);
    while (i < present && text_blank(start[i]))
        ++i;
    if (i + 5 > present || !ascii_keyword(std::string_view(start + i, 5), "solid"))
        return false;
    return i + 5 == present || text_blank(start[i + 5]);
}

bool stl_only_blanks(const char* start, size_t present)
{
    size_t i = after_byte_order_mark(start, present);
    while (i < present && text_blank(start[i]))
        ++i;
    return i == present;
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
    while (i < present && (ascii_blank(start[i]) || start[i] == '\n'))
        ++i;
    if (i + 5 > present || !ascii_keyword(std::string_view(start + i, 5), "solid"))
        return StlKind::binary;
    if (i + 5 < present && !ascii_blank(start[i + 5]) && start[i + 5] != '\n')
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
    uint64_t needed = stl_head_size + stl_record_size * count;
    std::string message = "the count field says " + stl_grouped(count) + " triangles (" + stl_grouped(needed) +
                          " bytes) but the " + (stream ? "input ended after " : "file has ") + stl_grouped(size) +
                          " bytes";
    // A cut STL file is some part of its size; any other file is not, and
    // converting it with zeros could fill the disk.
    if (needed / plausible_cut <= size)
        return message + "; --as-window converts it with zeros past its end, as the window does";
    return "not an STL file: " + message;
}

namespace {

// A name as a shell command takes it: in single quotes where it holds more
// than a shell passes as it is, or as messages quote it when it holds a
// character that is not printable.
std::string shell_word(std::string_view name)
{
    std::string shown = quote_name(name);
    if (shown != name || name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                                "._/+,:@%-") == std::string_view::npos)
        return shown;
    std::string quoted(1, '\'');
    for (char c : name) {
        if (c == '\'')
            quoted.append("'\\''");
        else
            quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

}   // namespace

std::string stl_format_message(std::string_view start, std::string_view name)
{
    auto starts = [&start](std::string_view magic) { return start.substr(0, magic.size()) == magic; };
    std::string shown = shell_word(name);
    if (starts("\x1f\x8b"))
        return "gzip-compressed: gunzip -c " + shown + " | stl2nff-batch - OUT";
    if (starts("PK\x03\x04"))
        return "a zip archive: unzip -p " + shown + " | stl2nff-batch - OUT";
    if (starts("\xff\xfe") || starts("\xfe\xff") || starts(std::string_view("s\0o\0l\0i\0d\0", 10)) ||
        starts(std::string_view("\0s\0o\0l\0i\0d", 10)))
        return "UTF-16 text: iconv -f UTF-16 -t UTF-8 " + shown + " | stl2nff-batch - OUT";
    return "";
}

std::string stl_zero_count_message(uint64_t records, uint64_t bytes)
{
    return "the count field says 0 triangles but " + stl_grouped(records) +
           (records == 1 ? " whole record follows (" : " whole records follow (") + stl_grouped(bytes) +
           " bytes); --count-from-size converts " + (records == 1 ? "it" : "them");
}

std::string stl_count_message(uint64_t count)
{
    return "the count field says " + stl_grouped(count) + " triangles, more than the " + stl_grouped(INT32_MAX) +
           " that are converted";
}

namespace {

constexpr char count_from_size_option[] = "--count-from-size";

// at_least: a stream that went on past the bytes looked at. Whole records
// among the bytes are counted, with the option that converts them.
std::string trailing_warning(uint64_t bytes, uint64_t count, bool at_least = false)
{
    std::string warning = "warning: " + stl_grouped(bytes) + (at_least ? " or more" : "") +
                          " bytes after the count field's " + stl_grouped(count) + " triangles were not converted";
    uint64_t records = bytes / stl_record_size;
    if (records == 0 || at_least)
        return warning;
    return warning + ": " + stl_grouped(records) + (records == 1 ? " whole record; " : " whole records; ") +
           count_from_size_option + " converts " + (records == 1 ? "it" : "them");
}

// A binary file converted by the whole records its size holds: what is said
// where its count field says otherwise, or bytes of a record are left.
void count_from_size_warnings(uint64_t size, uint32_t count_field, uint64_t records, std::vector<std::string>* warnings)
{
    if (count_field != records)
        warnings->push_back("warning: the count field says " + stl_grouped(count_field) + " triangles; the " +
                            stl_grouped(records) + (records == 1 ? " whole record" : " whole records") +
                            " the file holds were converted (" + count_from_size_option + ")");
    uint64_t left = size - stl_head_size - stl_record_size * records;
    if (left != 0)
        warnings->push_back("warning: the last " + stl_grouped(left) + (left == 1 ? " byte" : " bytes") +
                            ", less than a record, were not converted");
}

std::string missing_warning(int64_t present, int64_t count)
{
    return "warning: the file holds " + std::to_string(present) + " of the " + std::to_string(count) +
           " triangles its count field gives; the rest is written as zeros";
}

// The windowed program's reading: ASCII by the old rule, a binary file
// converted with zeros past its end.
bool examine_as_window(ByteSource& source, StlFacts* facts, std::string* error, const AsciiReading& read_ascii)
{
    bool read = true;
    facts->kind = stl_kind(source, error, &read);
    if (!read)
        return false;
    if (facts->kind == StlKind::ascii)
        return read_ascii(&facts->count, error);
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

bool stl_examine(ByteSource& source, bool as_window, StlFacts* facts, std::string* error,
                 const AsciiReading& read_ascii, bool count_from_size)
{
    if (as_window)
        return examine_as_window(source, facts, error, read_ascii);
    uint64_t size = source.size();
    bool text = false;
    if (!source_starts_as_text(source, &text, error))
        return false;
    if (size < stl_head_size) {
        // Too short for a binary head; an empty ASCII solid is shorter still.
        std::string ascii_error;
        int32_t facets = 0;
        if (text && read_ascii(&facets, &ascii_error)) {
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
    if (!stl_count_field(source, reinterpret_cast<int32_t*>(&count), error))
        return false;
    uint64_t needed = stl_head_size + stl_record_size * uint64_t{count};
    if (text && size != needed) {
        std::string ascii_error;
        int32_t facets = 0;
        if (read_ascii(&facets, &ascii_error)) {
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
    uint64_t records = (size - stl_head_size) / stl_record_size;
    if (count_from_size) {
        if (records > uint64_t{INT32_MAX}) {
            *error = stl_count_message(records);
            return false;
        }
        facts->count = static_cast<int32_t>(records);
        count_from_size_warnings(size, count, records, &facts->warnings);
        return true;
    }
    if (size < needed) {
        *error = stl_short_message(count, size, false);
        return false;
    }
    if (count == 0 && records != 0) {
        *error = stl_zero_count_message(records, size - stl_head_size);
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
        int64_t done = host_file_read(descriptor_, out + got, static_cast<int64_t>(wanted * stl_record_size - got));
        if (done < 0) {
            *error = host_error_text(done);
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
    // What is there after the records, up to a bound: an endless stream
    // (/dev/zero) ends, and a writer that keeps its pipe open holds nothing back.
    uint64_t rest = 0;
    char buffer[1 << 16];
    while (!ended_ && rest < trailing_looked_at) {
        int ready = host_wait_readable(descriptor_, trailing_wait_ms);
        if (ready < 0) {
            *error = host_error_text(ready);
            return false;
        }
        if (ready == 0)
            break;
        int64_t done = host_file_read(
            descriptor_, buffer, static_cast<int64_t>(std::min<uint64_t>(sizeof buffer, trailing_looked_at - rest)));
        if (done < 0) {
            *error = host_error_text(done);
            return false;
        }
        if (done == 0)
            ended_ = true;
        rest += static_cast<uint64_t>(done);
    }
    if (count_ == 0 && ended_ && rest >= stl_record_size && !zeros_past_end_) {
        *error = stl_zero_count_message(rest / stl_record_size, rest);
        return false;
    }
    if (rest > 0)
        warnings->push_back(trailing_warning(rest, static_cast<uint64_t>(count_), !ended_));
    if (static_cast<int64_t>(present_) < count_)
        warnings->push_back(missing_warning(static_cast<int64_t>(present_), count_));
    return true;
}
