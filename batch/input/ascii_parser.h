// ASCII STL text read once, in chunks cut at line boundaries: each chunk is
// parsed on its own (on any thread) into 50-byte binary records, and the
// chunks are joined in file order, so a malformed file's message still names
// its exact line.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/input/byte_source.h"

// The blanks between the words of a line (its end aside).
bool ascii_blank(char c);
// Whether word is keyword (given in lower case), the word's letter case ignored.
bool ascii_keyword(std::string_view word, std::string_view keyword);

// A single-precision number in any C notation (decimal, exponent, hexadecimal,
// inf, nan, a sign), all of the word, rounded as strtof rounds. False when the
// word is not a number, or when it is a finite number beyond single
// precision's range (then *out_of_range is true).
bool ascii_number(std::string_view word, float* value, bool* out_of_range);

// Where the parser is between two lines.
struct AsciiState {
    enum class Where : int32_t { outside, solid, facet, loop, loop_done } where = Where::outside;
    bool solids_seen = false;
    bool after_facet = false;   // inside a solid, a whole facet was its last statement
    float facet[12] = {};       // the normal and the corners parsed so far
    int vertices = 0;
};

// The text, read once from its start.
class TextInput {
public:
    virtual ~TextInput() = default;
    // Reads up to max bytes at out; *got 0 at the end. False with the reason on a failed read.
    virtual bool read(char* out, size_t max, size_t* got, std::string* error) = 0;
    // The bytes the text has, where known in advance (a file); 0 where not (a pipe).
    virtual uint64_t size() const { return 0; }
};

// A ByteSource's bytes from its start.
class SourceText : public TextInput {
public:
    explicit SourceText(ByteSource& source) : source_(source) {}
    bool read(char* out, size_t max, size_t* got, std::string* error) override;
    uint64_t size() const override { return source_.size(); }

private:
    ByteSource& source_;
    uint64_t offset_ = 0;
};

// Takes the records of the facets in file order.
class AsciiRecordSink {
public:
    virtual ~AsciiRecordSink() = default;
    virtual bool take(const char* records, size_t facets, std::string* error) = 0;
};

// What a parse found beside the records it handed on.
struct AsciiParsed {
    uint64_t facets = 0;
    // The text ended inside a solid, after a whole facet, with no
    // "endsolid": taken as if one followed.
    bool unended = false;
};

// Parses all of the text on up to threads threads, handing the records
// to sink in file order. False with "line N: ..." in error for a malformed
// file (one that ends inside a facet among them), or the system's words
// for a failed read. A UTF-8 byte-order mark before the text is skipped.
bool ascii_parse(TextInput& input, unsigned threads, AsciiRecordSink& sink, AsciiParsed* parsed,
                 std::atomic<uint64_t>* bytes_done, std::string* error);

// The warning for a text that ended without its "endsolid".
std::string ascii_unended_warning();
