// Bytes kept for a second look, in memory while small, then in an unnamed
// temporary file, so memory stays bounded for any size: the binary records
// of a parsed ASCII file until its facet count (the head's vertex count) is
// known, or the bytes of a stream.
#pragma once

#include <memory>
#include <string>

#include "batch/input/ascii_parser.h"
#include "batch/input/byte_source.h"

class RecordSpool : public AsciiRecordSink {
public:
    RecordSpool() = default;
    ~RecordSpool() override;
    RecordSpool(const RecordSpool&) = delete;
    RecordSpool& operator=(const RecordSpool&) = delete;

    bool take(const char* records, size_t facets, std::string* error) override;
    bool append(const char* bytes, size_t count, std::string* error);
    // The bytes kept (record i at offset 50 i).
    ByteSource& source();
    uint64_t size() const { return size_; }
    // The error of a write that failed ("the spool in /tmp: No space left on
    // device"), or "": a failure of the spool, not of what it was given.
    const std::string& failure() const { return failure_; }

private:
    bool write_all(const char* bytes, size_t count, std::string* error);

    std::string memory_;
    int descriptor_ = -1;
    uint64_t size_ = 0;
    std::unique_ptr<ByteSource> source_;
    std::string failure_;
};
