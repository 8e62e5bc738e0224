// Reading STL files: telling ASCII from binary, the strict checks, the binary
// count field and binary records read from a stream (ascii_parser.h reads
// the text).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/input/byte_source.h"

enum class StlKind : int32_t { binary = 0, ascii = 1 };

// ASCII when the file starts with "solid" (after blanks, any case) and its
// size is not 84 + 50 times the count field; binary otherwise. With
// byte_order_mark a UTF-8 byte-order mark before the blanks is passed over.
StlKind stl_kind(ByteSource& source, std::string* error, bool* ok, bool byte_order_mark = false);

// Whether bytes (the start of a file) begin with "solid" as an ASCII file
// does, after a UTF-8 byte-order mark and blanks.
bool stl_starts_as_text(const char* bytes, size_t size);

// Whether bytes (the start of a file) hold nothing but a UTF-8 byte-order
// mark and blanks: text or not, the bytes after them tell.
bool stl_only_blanks(const char* bytes, size_t size);

// The count field at bytes 80 to 83, zeros past the end of the file.
bool stl_count_field(ByteSource& source, int32_t* count, std::string* error);

// How many of the count field's triangles lie wholly past the end of a
// binary file of size bytes (0 for a count of 0 or less). They are converted
// as zeros, as the windowed program reads them.
int64_t stl_triangles_past_end(uint64_t size, int32_t count);

// Yields the triangles of a file in order as 50-byte binary records.
class RecordReader {
public:
    virtual ~RecordReader() = default;
    // Appends up to max records to records; returns how many. 0 at the end
    // or on an error (failed() tells), with the message in error.
    virtual size_t next(std::vector<char>& records, size_t max, std::string* error) = 0;
    virtual bool failed() const = 0;
    // The input bytes read so far.
    virtual uint64_t offset() const = 0;
};

// What a file holds and what to say about it.
struct StlFacts {
    StlKind kind = StlKind::binary;
    int32_t count = 0;   // triangles to convert (ASCII: the facets)
    std::vector<std::string> warnings;
};

// Tells the kind and count of a file. Strict (as_window false): a file
// shorter than a binary head, a binary file shorter than its count field
// says and text that is neither a complete ASCII file nor a binary file
// whose size fits its count are errors; a byte-order mark before "solid"
// means text; bytes past the last counted triangle are a warning. With
// as_window, a short binary file is converted with zeros past its end and a
// warning, as the windowed program reads it.
// read_ascii reads the whole file as ASCII text once, keeping its records
// where the caller wants them: the facet count, or false with "line N: ..."
// in its error.
// With count_from_size (strict only) a binary file's triangles are the
// whole records its size holds, with a warning where the count field says
// otherwise or bytes of a record are left; without it a count field of 0
// before whole records is an error saying how many follow.
using AsciiReading = std::function<bool(int32_t* facets, std::string* error)>;
bool stl_examine(ByteSource& source, bool as_window, StlFacts* facts, std::string* error,
                 const AsciiReading& read_ascii, bool count_from_size = false);

// The error for a count field of 0 before records whole records
// (bytes after the head), naming the option that converts them.
std::string stl_zero_count_message(uint64_t records, uint64_t bytes);

// The error for a binary file of size bytes shorter than count triangles
// need ("the input ended after" for a stream), with the hint of
// --as-window when the file may be a cut STL file (at least a 16th of that
// size), else saying it is none.
std::string stl_short_message(uint64_t count, uint64_t size, bool stream);

// The error for a file whose start (up to 84 bytes) shows it to be gzip
// data, a zip archive or UTF-16 text, saying how to convert what it holds;
// "" for any other start.
std::string stl_format_message(std::string_view start, std::string_view name);

// The error for a count field above the largest count converted.
std::string stl_count_message(uint64_t count);

// A number with its thousands grouped by commas ("807,415,840").
std::string stl_grouped(uint64_t value);

// The records of a binary file read once from a stream after its head.
class StreamRecords : public RecordReader {
public:
    // zeros_past_end: a stream that ends early gives zeros for the rest (and
    // a warning from finish); otherwise it is an error, as is a count of 0
    // before whole records in a stream that ends.
    StreamRecords(int descriptor, int64_t count, bool zeros_past_end);
    size_t next(std::vector<char>& records, size_t max, std::string* error) override;
    bool failed() const override { return failed_; }
    uint64_t offset() const override { return offset_; }
    // Reads the rest of the stream after the last record: the warnings for
    // bytes past it or records that were missing.
    bool finish(std::vector<std::string>* warnings, std::string* error);

private:
    int descriptor_;
    int64_t count_;
    int64_t done_ = 0;
    bool zeros_past_end_;
    bool ended_ = false;
    bool failed_ = false;
    uint64_t offset_;        // bytes read, the head included
    uint64_t present_ = 0;   // records with at least one byte in the stream
};
