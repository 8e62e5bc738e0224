// Where a conversion's NFF bytes go, in order: a sink over a file descriptor
// that collects small writes, or one over memory.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// Takes the NFF bytes in order.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // False with the reason in error when the bytes could not be written.
    virtual bool write(const char* bytes, size_t count, std::string* error) = 0;
    // The pieces in order, as one write where the sink can; false with the
    // reason on failure. Here each is written in turn.
    virtual bool write_pieces(std::span<const std::string_view> pieces, std::string* error)
    {
        for (std::string_view piece : pieces)
            if (!write(piece.data(), piece.size(), error))
                return false;
        return true;
    }
    // The errno number of the latest write that failed, 0 when none did.
    virtual int failed_error_number() const { return 0; }
};

// Writes to a file descriptor in large pieces, collecting small writes.
class FileSink : public ByteSink {
public:
    // The room for the collected writes is taken here, on the thread that
    // makes the sink: whichever thread later writes to it allocates nothing.
    explicit FileSink(int descriptor);
    bool write(const char* bytes, size_t count, std::string* error) override;
    // What is collected, then the pieces, in as few system calls as the
    // system allows.
    bool write_pieces(std::span<const std::string_view> pieces, std::string* error) override;
    // Writes what is collected; false with the reason on failure.
    bool flush(std::string* error);
    int failed_error_number() const override { return failed_error_number_; }

private:
    int descriptor_;
    int failed_error_number_ = 0;
    std::string pending_;
};

class StringSink : public ByteSink {
public:
    bool write(const char* bytes, size_t count, std::string*) override
    {
        text.append(bytes, count);
        return true;
    }
    std::string text;
};
