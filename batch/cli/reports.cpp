// Reports in input order, each JSON line written whole or its failure kept
// for the exit status, and JSON strings that hold any name.
#include "batch/cli/reports.h"

#include <cerrno>
#include <cstdio>

#include "batch/base/quote.h"
#include "batch/output/output_file.h"
#include "platform/file_io.h"
#include "platform/host_error.h"
#include "platform/process_host.h"

// Releases messages and report lines in file order, though files may report in a different order.
// The first unfinished file prints at once; a later one waits in its slot until finished() moves
// the position on to it. One mutex guards the slots, the position and the output error, and the
// print helpers run with it already held. A file for which finished() is not called holds back
// every file after it. The free functions turn names into JSON text.
void OrderedReports::message(size_t file, const std::string& name, const std::string& reason)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (file == first_unfinished_)
        progress_.message(name, reason);
    else
        held_[file].messages.emplace_back(name, reason);
}

void OrderedReports::output_line(size_t file, std::string line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    held_[file].output = std::move(line);
    if (file == first_unfinished_)
        print_output(held_[file]);
}

void OrderedReports::finished(size_t file)
{
    std::lock_guard<std::mutex> lock(mutex_);
    held_[file].finished = true;
    // The file that is first unfinished now prints what it has held, its
    // line too when it has given it before this; what it gives later is
    // printed as it comes.
    while (first_unfinished_ < held_.size() && held_[first_unfinished_].finished) {
        // With three files finished in the order 2, 1, 0, the last call moves the position 1, 2,
        // 3, and 3 must not index the vector.
        if (++first_unfinished_ == held_.size())
            break;
        Held& next = held_[first_unfinished_];
        print_messages(next);
        print_output(next);
    }
}

void OrderedReports::print_messages(Held& held)
{
    for (const auto& [name, reason] : held.messages)
        progress_.message(name, reason);
    held.messages = {};
}

int OrderedReports::output_error()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return output_error_;
}

void OrderedReports::print_output(Held& held)
{
    std::string line = std::move(held.output);
    // Emptied before the checks below, so that a line is written at most once and is also dropped
    // after a failure.
    held.output = {};
    if (line.empty() || output_error_ != 0)
        return;
    // Standard output closed at the start stands on /dev/null: no reader.
    if (host_standard_closed(host_standard_output)) {
        output_error_ = EBADF;
        return;
    }
    for (size_t at = 0; at < line.size();) {
        int64_t done = host_file_write(host_standard_output, line.data() + at, static_cast<int64_t>(line.size() - at));
        if (done < 0 && host_error_number(done) == EPIPE)
            output_end_by_signal(host_broken_pipe_signal);
        if (done <= 0) {
            // A write of 0 bytes carries no error number and would repeat forever, so it counts as
            // EIO.
            output_error_ = done < 0 ? host_error_number(done) : EIO;
            return;
        }
        at += static_cast<size_t>(done);
    }
}

std::string json_string(std::string_view text)
{
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        size_t length = utf8_length(text, at);
        auto byte = static_cast<unsigned char>(text[at]);
        if (length == 0) {
            out += "\\ufffd";
            // Moves on by one byte only, so two stray bytes give two replacement characters.
            ++at;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out + "\"";
}

std::string json_bytes_if_lost(std::string_view text)
{
    size_t at = 0;
    for (size_t length = 0; at < text.size() && (length = utf8_length(text, at)) != 0;)
        at += length;
    if (at == text.size())
        return "";
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (char c : text) {
        // The cast keeps bytes from 0x80 up from giving a negative index.
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}
