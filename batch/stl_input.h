// Reading STL files: telling ASCII from binary, the binary count field, and
// a streaming ASCII parser that yields facets as 50-byte binary records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/byte_io.h"

enum class StlKind : int32_t { binary = 0, ascii = 1 };

// ASCII when the file starts with "solid" (after blanks, any case) and its
// size is not 84 + 50 times the count field; binary otherwise.
StlKind stl_kind(ByteSource& source, std::string* error, bool* ok);

// The count field at bytes 80 to 83, zeros past the end of the file.
bool stl_count_field(ByteSource& source, int32_t* count, std::string* error);

// How many of the count field's triangles lie wholly past the end of a
// binary file of size bytes (0 for a count of 0 or less). They are converted
// as zeros, as the windowed program reads them.
int64_t stl_triangles_past_end(uint64_t size, int32_t count);

// Parses "solid ... endsolid" text: facets with a normal and three vertices,
// numbers in any C float notation read as single precision, several solids,
// CR LF and blank lines. Reads the source in blocks.
class AsciiStlParser {
public:
    explicit AsciiStlParser(ByteSource& source);
    // Appends up to max facets as binary records (zero normal words kept as
    // parsed, zero attribute) to records; returns how many. 0 at the end or
    // on an error (failed() tells), with the message in error.
    size_t next(std::vector<char>& records, size_t max, std::string* error);
    bool failed() const { return failed_; }
    uint64_t offset() const { return offset_; }

private:
    enum class State : int32_t { outside, solid, facet, loop, loop_done };
    bool next_line(std::string* error);
    bool fail(const std::string& message, std::string* error);
    bool parse_line(std::vector<char>& records, bool* facet_done, std::string* error);

    ByteSource& source_;
    std::vector<char> buffer_;
    size_t begin_ = 0;   // the unread part of buffer_
    size_t end_ = 0;
    uint64_t offset_ = 0;   // the source offset after buffer_'s bytes
    bool source_done_ = false;
    bool failed_ = false;
    bool solids_seen_ = false;
    std::string line_;
    uint64_t line_number_ = 0;
    State state_ = State::outside;
    float facet_[12] = {};
    int vertices_ = 0;
};

// Counts the facets of an ASCII STL file, checking all of it.
bool ascii_stl_count(ByteSource& source, int32_t* count, std::string* error);
