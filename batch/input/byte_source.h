// Where a conversion reads: an STL file's bytes at explicit offsets (zeros
// past the end), over a file descriptor or over memory, and the file seen
// unchanged after its reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Bytes at offsets; a read past the end gives zeros for the missing part.
// Reads may come from several threads at once.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Fills count bytes from offset; false with the failure's text in error.
    virtual bool read(uint64_t offset, void* out, size_t count, std::string* error) = 0;
};

// With shrink_is_error, a read that ends before the size taken at the start
// (the file cut while it is read) fails, naming both sizes; otherwise the
// missing part is zeros too.
class FileSource : public ByteSource {
public:
    FileSource(int descriptor, uint64_t size, bool shrink_is_error = false)
        : descriptor_(descriptor), size_(size), shrink_is_error_(shrink_is_error)
    {
    }
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void* out, size_t count, std::string* error) override;

private:
    int descriptor_;
    uint64_t size_;
    bool shrink_is_error_;
};

struct HostFileInfo;

// Whether the open file is as at_start (what the host layer said of it
// before it was read) says: the same size, modification and change times.
// False with the reason otherwise: the shrink's message naming both sizes
// for a smaller file, "the file changed while it was converted" for any
// other change, or a failed look.
bool file_unchanged(int descriptor, const HostFileInfo& at_start, std::string* error);

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, void* out, size_t count, std::string* error) override;

private:
    std::string_view bytes_;
};
