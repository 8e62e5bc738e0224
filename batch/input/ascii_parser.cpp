// The ASCII grammar as a line-by-line state machine run over chunks of whole
// lines. A chunk cut just before a "facet" line is parsed ahead of time as if
// it started inside a solid; when the chunk before it turns out to end
// elsewhere (a malformed file), it is parsed again from the true state.
#include "batch/input/ascii_parser.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

#include "batch/base/parallel_loop.h"
#include "batch/base/quote.h"
#include "batch/input/stl_format.h"
#include "platform/memory_map.h"

namespace {

constexpr size_t chunk_size = size_t{1} << 19;     // new bytes read for a chunk
constexpr size_t longest_line = size_t{1} << 20;   // a longer line is an error, not a reason to grow
constexpr size_t longest_number = 64;
constexpr size_t facet_search = 32;   // lines looked at from a chunk's end for a "facet" line

using Where = AsciiState::Where;

// The blank-separated words of a line, the first six kept (the count is of all).
struct Words {
    std::string_view word[6];
    size_t count = 0;
};

void add_word(Words& words, std::string_view word)
{
    if (words.count < 6)
        words.word[words.count] = word;
    ++words.count;
}

// Whether word starts a new statement after the words of statement: any
// keyword but for the name after "solid" (ended by "facet" or "endsolid")
// or after "endsolid" (ended by "solid").
bool starts_statement(std::string_view word, const Words& statement)
{
    static constexpr std::string_view keywords[] = {"solid",   "facet",    "outer",   "vertex",
                                                    "endloop", "endfacet", "endsolid"};
    char first = static_cast<char>(word[0] | 0x20);   // a letter in lower case
    bool may_be_keyword = word.size() >= 5 && word.size() <= 8 &&
                          (first == 's' || first == 'f' || first == 'o' || first == 'v' || first == 'e');
    if (!may_be_keyword)   // a number, mostly: no keyword
        return false;
    if (ascii_keyword(statement.word[0], "solid"))
        return ascii_keyword(word, "facet") || ascii_keyword(word, "endsolid");
    if (ascii_keyword(statement.word[0], "endsolid"))
        return ascii_keyword(word, "solid");
    for (std::string_view keyword : keywords)
        if (ascii_keyword(word, keyword))
            return true;
    return false;
}

// Whether a word is NUL bytes only, as a file padded after its last solid ends.
bool padding(std::string_view word)
{
    return word.find_first_not_of('\0') == std::string_view::npos;
}

// Where the line at p ends: at a line feed (a CR before it is a blank of the
// line), or at a CR that no line feed follows; end when neither comes.
const char* line_end(const char* p, const char* end)
{
    const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = feed != nullptr ? feed : end;
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)));
    if (cr != nullptr && cr + 1 == stop && feed != nullptr)   // CR LF: the line feed ends it
        return stop;
    return cr != nullptr ? cr : stop;
}

// An echoed word in quotes, its control characters escaped, cut at 40 bytes.
std::string quoted(std::string_view word)
{
    std::string out(1, '\'');
    out += escaped_text(word.substr(0, 40));
    out += word.size() > 40 ? "...'" : "'";
    return out;
}

// strtof over a copy of the word that ends in a NUL; true when all of it is read.
bool strtof_word(std::string_view word, float* value)
{
    char text[longest_number + 1];
    std::memcpy(text, word.data(), word.size());
    text[word.size()] = '\0';
    char* end = nullptr;
    *value = std::strtof(text, &end);
    return end == text + word.size();
}

// Whether a word is one of the spellings of infinity (which is no overflow).
bool names_infinity(std::string_view unsigned_word)
{
    return ascii_keyword(unsigned_word, "inf") || ascii_keyword(unsigned_word, "infinity");
}

// One chunk of whole lines and what parsing it gave.
struct Chunk {
    std::vector<char> text;
    bool starts_at_facet = false;   // cut just before a "facet" line
    bool line_too_long = false;     // an overlong line follows the text
    bool last = false;              // the end of the input follows
    // What parsing gave, from the state the chunk was parsed from.
    bool parsed = false;
    AsciiState start;
    AsciiState end;
    std::vector<char> records;
    size_t facets = 0;
    uint64_t lines = 0;
    bool failed = false;
    uint64_t error_line = 0;   // counted from the chunk's first line, which is 1
    std::string error;
};

// Parses a chunk's lines from state; stops at the first malformed line.
class ChunkParser {
public:
    ChunkParser(Chunk& chunk, const AsciiState& state) : chunk_(chunk), state_(state) {}

    void run()
    {
        chunk_.start = state_;
        chunk_.records.clear();
        chunk_.facets = 0;
        chunk_.lines = 0;
        chunk_.failed = false;
        chunk_.records.reserve(chunk_.text.size() / 2);
        const char* p = chunk_.text.data();
        const char* end = p + chunk_.text.size();
        while (p < end) {
            const char* stop = line_end(p, end);
            ++chunk_.lines;
            if (static_cast<size_t>(stop - p) > longest_line) {
                fail("line too long");
                break;
            }
            if (!line(std::string_view(p, static_cast<size_t>(stop - p))))
                break;
            p = stop < end ? stop + 1 : end;
        }
        chunk_.end = state_;
        chunk_.parsed = true;
    }

private:
    bool fail(const std::string& message)
    {
        chunk_.failed = true;
        chunk_.error_line = chunk_.lines;
        chunk_.error = message;
        return false;
    }

    bool numbers(const Words& w, size_t first, float* out)
    {
        for (size_t k = 0; k < 3; ++k) {
            bool out_of_range = false;
            if (!ascii_number(w.word[first + k], &out[k], &out_of_range))
                return fail((out_of_range ? "a number beyond single precision's range: " : "not a number: ") +
                            quoted(w.word[first + k]));
        }
        return true;
    }

    void add_record()
    {
        size_t at = chunk_.records.size();
        chunk_.records.resize(at + stl_record_size);
        std::memcpy(chunk_.records.data() + at, state_.facet, sizeof state_.facet);
        std::memset(chunk_.records.data() + at + sizeof state_.facet, 0, stl_record_size - sizeof state_.facet);
        ++chunk_.facets;
    }

    // The statements of a line, each from a keyword to the next: a file
    // written all on one line reads as the file written a statement a line.
    bool line(std::string_view text)
    {
        Words statement;
        size_t i = 0;
        for (;;) {
            while (i < text.size() && ascii_blank(text[i]))
                ++i;
            if (i == text.size())
                break;
            size_t start = i;
            while (i < text.size() && !ascii_blank(text[i]))
                ++i;
            std::string_view word = text.substr(start, i - start);
            if (statement.count == 0 && state_.where == Where::outside && state_.solids_seen && padding(word))
                continue;
            if (statement.count != 0 && starts_statement(word, statement)) {
                if (!run_statement(statement))
                    return false;
                statement = Words();
            }
            add_word(statement, word);
        }
        return statement.count == 0 || run_statement(statement);
    }

    bool run_statement(const Words& w)
    {
        std::string_view key = w.word[0];
        switch (state_.where) {
        case Where::outside:
            if (!ascii_keyword(key, "solid"))
                return fail("expected 'solid', found " + quoted(key));
            state_.where = Where::solid;
            state_.solids_seen = true;
            state_.after_facet = false;
            return true;
        case Where::solid:
            if (ascii_keyword(key, "endsolid")) {
                state_.where = Where::outside;
                return true;
            }
            if (!ascii_keyword(key, "facet"))
                return fail("expected 'facet' or 'endsolid', found " + quoted(key));
            if (w.count != 5 || !ascii_keyword(w.word[1], "normal"))
                return fail("expected 'facet normal' and three numbers");
            if (!numbers(w, 2, state_.facet))
                return false;
            state_.where = Where::facet;
            return true;
        case Where::facet:
            if (w.count != 2 || !ascii_keyword(key, "outer") || !ascii_keyword(w.word[1], "loop"))
                return fail("expected 'outer loop', found " + quoted(key));
            state_.where = Where::loop;
            state_.vertices = 0;
            return true;
        case Where::loop:
            if (ascii_keyword(key, "endloop") && w.count == 1) {
                if (state_.vertices != 3)
                    return fail("a facet needs three vertices, this one has " + std::to_string(state_.vertices));
                state_.where = Where::loop_done;
                return true;
            }
            if (!ascii_keyword(key, "vertex"))
                return fail("expected 'vertex' or 'endloop', found " + quoted(key));
            if (w.count != 4)
                return fail("expected 'vertex' and three numbers");
            if (state_.vertices == 3)
                return fail("a facet has more than three vertices");
            if (!numbers(w, 1, &state_.facet[3 + 3 * state_.vertices]))
                return false;
            ++state_.vertices;
            return true;
        case Where::loop_done:
            if (!ascii_keyword(key, "endfacet") || w.count != 1)
                return fail("expected 'endfacet', found " + quoted(key));
            add_record();
            state_.where = Where::solid;
            state_.after_facet = true;
            return true;
        }
        return true;
    }

    Chunk& chunk_;
    AsciiState state_;
};

// The state a chunk is parsed from ahead of time: exact for the first one,
// inside a solid for one cut before a "facet" line.
bool assumed_start(const Chunk& chunk, bool first, AsciiState* state)
{
    *state = AsciiState();
    if (first)
        return true;
    if (!chunk.starts_at_facet)
        return false;
    state->where = Where::solid;
    state->solids_seen = true;
    return true;
}

// Whether a chunk parsed from start holds for a chunk that truly starts at
// state: inside a solid, the facet's numbers so far do not matter.
bool same_start(const AsciiState& start, const AsciiState& state)
{
    return start.where == state.where && start.solids_seen == state.solids_seen &&
           (state.where == Where::solid || state.where == Where::outside);
}

// Reads the source in order into chunks of whole lines, cut before a
// "facet" line where one is near the end.
class ChunkReader {
public:
    explicit ChunkReader(TextInput& input) : input_(input) {}

    // Fills chunk with the next lines; false on a failed read.
    bool next(Chunk& chunk, std::string* error)
    {
        chunk.text.swap(carry_);
        carry_.clear();
        chunk.starts_at_facet = next_starts_at_facet_;
        chunk.line_too_long = false;
        chunk.last = false;
        chunk.parsed = false;
        for (;;) {
            size_t got = 0;
            if (!read_more(chunk.text, &got, error))
                return false;
            if (first_ && chunk.text.size() >= 3 && std::memcmp(chunk.text.data(), "\xEF\xBB\xBF", 3) == 0)
                chunk.text.erase(chunk.text.begin(), chunk.text.begin() + 3);   // a UTF-8 byte-order mark
            first_ = false;
            if (got == 0) {
                chunk.last = true;
                done_ = true;
                return true;
            }
            if (cut(chunk))
                return true;
            if (chunk.text.size() >= longest_line) {   // no line feed in all of it
                chunk.text.clear();                    // all of it one line
                chunk.line_too_long = true;
                chunk.last = true;
                done_ = true;
                return true;
            }
        }
    }
    bool done() const { return done_; }

private:
    bool read_more(std::vector<char>& text, size_t* got, std::string* error)
    {
        size_t had = text.size();
        text.resize(had + chunk_size);
        *got = 0;
        // A pipe gives what it has: fill the chunk or reach the end.
        while (*got < chunk_size) {
            size_t piece = 0;
            if (!input_.read(text.data() + had + *got, chunk_size - *got, &piece, error))
                return false;
            if (piece == 0)
                break;
            *got += piece;
        }
        text.resize(had + *got);
        return true;
    }

    // Cuts the text before a "facet" line among its last lines, or after its
    // last line end; the rest is carried to the next chunk. False when the
    // text holds no line end.
    bool cut(Chunk& chunk)
    {
        const char* begin = chunk.text.data();
        const char* end = begin + chunk.text.size();
        const char* last_feed = host_last_byte(begin, '\n', chunk.text.size());
        if (last_feed == nullptr) {
            // Lines that end in a CR alone: cut after the last one that is
            // not the last byte read (a line feed may follow it).
            const char* last_cr = chunk.text.size() < 2 ? nullptr : host_last_byte(begin, '\r', chunk.text.size() - 1);
            if (last_cr == nullptr)
                return false;
            carry_.assign(last_cr + 1, end);
            chunk.text.resize(static_cast<size_t>(last_cr + 1 - begin));
            next_starts_at_facet_ = false;
            return true;
        }
        size_t at = static_cast<size_t>(last_feed + 1 - begin);
        next_starts_at_facet_ = false;
        const char* feed = last_feed;
        for (size_t k = 0; k < facet_search && feed != nullptr; ++k) {
            const char* line = feed + 1;
            if (line < end && starts_with_facet(line, end) && line != begin) {
                at = static_cast<size_t>(line - begin);
                next_starts_at_facet_ = true;
                break;
            }
            feed = feed == begin ? nullptr : host_last_byte(begin, '\n', static_cast<size_t>(feed - begin));
        }
        carry_.assign(chunk.text.begin() + static_cast<std::ptrdiff_t>(at), chunk.text.end());
        chunk.text.resize(at);
        return true;
    }

    static bool starts_with_facet(const char* line, const char* end)
    {
        while (line < end && ascii_blank(*line))
            ++line;
        if (end - line < 6 || !ascii_keyword(std::string_view(line, 5), "facet"))
            return false;
        return ascii_blank(line[5]) || line[5] == '\n';
    }

    TextInput& input_;
    std::vector<char> carry_;
    bool first_ = true;
    bool done_ = false;
    bool next_starts_at_facet_ = false;
};

// Joins parsed chunks in file order: checks each one's assumed start against
// the state the chunk before it ended in, gives messages their line numbers
// from the file's start, and hands the records on.
class ChunkJoiner {
public:
    ChunkJoiner(AsciiRecordSink& sink, std::string* error) : sink_(sink), error_(error) {}

    // False when the file is malformed or the sink failed: stop.
    bool join(Chunk& chunk)
    {
        if (!chunk.parsed || !same_start(chunk.start, state_))
            ChunkParser(chunk, state_).run();
        if (chunk.failed)
            return fail(first_line_ + chunk.error_line, chunk.error);
        if (chunk.facets != 0 && !sink_.take(chunk.records.data(), chunk.facets, error_))
            return false;
        facets_ += chunk.facets;
        first_line_ += chunk.lines;
        state_ = chunk.end;
        if (chunk.line_too_long)
            return fail(first_line_ + 1, "line too long");
        if (!chunk.last)
            return true;
        if (!state_.solids_seen)
            return fail(first_line_, "the file holds no solid");
        if (state_.where == Where::solid && !state_.after_facet)
            return fail(first_line_, "the file ends inside a solid");
        if (state_.where != Where::outside && state_.where != Where::solid)
            return fail(first_line_, "the file ends inside a facet");
        unended_ = state_.where == Where::solid;   // after a whole facet: as if "endsolid" followed
        return true;
    }
    uint64_t facets() const { return facets_; }
    bool unended() const { return unended_; }

private:
    bool fail(uint64_t line, const std::string& message)
    {
        *error_ = "line " + std::to_string(line) + ": " + message;
        return false;
    }

    AsciiRecordSink& sink_;
    std::string* error_;
    AsciiState state_;
    uint64_t first_line_ = 0;
    uint64_t facets_ = 0;
    bool unended_ = false;
};

// Workers parse the chunks of a ring ahead of time; the calling thread reads
// and joins them in order. A chunk is handed to one waiting worker.
class ParseRing {
public:
    // Fewer workers when the system gives fewer threads (or no memory for
    // one); with none, the calling thread parses every chunk.
    explicit ParseRing(unsigned workers) : ring_(workers + 2), workers_(workers + 1, [this](unsigned) { work(); }) {}
    ~ParseRing()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        workers_.join();
    }
    ParseRing(const ParseRing&) = delete;
    ParseRing& operator=(const ParseRing&) = delete;

    bool run(ChunkReader& reader, ChunkJoiner& joiner, std::atomic<uint64_t>* bytes_done, std::string* error)
    {
        size_t read = 0;
        size_t joined = 0;
        for (;;) {
            while (!reader.done() && read - joined < ring_.size()) {
                Slot& slot = ring_[read % ring_.size()];
                if (!reader.next(slot.chunk, error))
                    return false;
                bool ahead = assumed_start(slot.chunk, read == 0, &slot.from);
                if (ahead && workers_.started() == 0) {
                    ChunkParser(slot.chunk, slot.from).run();
                    ahead = false;
                }
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    slot.done = !ahead;
                    if (ahead)
                        queue_.push_back(&slot);
                }
                if (ahead)
                    work_ready_.notify_one();
                ++read;
            }
            if (joined == read)
                return true;
            Slot& slot = ring_[joined % ring_.size()];
            {
                std::unique_lock<std::mutex> lock(mutex_);
                chunk_done_.wait(lock, [&slot] { return slot.done; });
            }
            if (failure_.failed())
                throw std::bad_alloc();   // on the calling thread, which fails the file
            if (!joiner.join(slot.chunk))
                return false;
            if (bytes_done != nullptr)
                bytes_done->fetch_add(slot.chunk.text.size(), std::memory_order_relaxed);
            ++joined;
        }
    }

private:
    struct Slot {
        Chunk chunk;
        AsciiState from;
        bool done = false;
    };

    void work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            Slot* slot = queue_.front();
            queue_.pop_front();
            lock.unlock();
            // Memory running out fails the file: the joining thread sees it
            // once the chunk is done.
            run_guarded(failure_, [slot] { ChunkParser(slot->chunk, slot->from).run(); });
            lock.lock();
            slot->done = true;
            chunk_done_.notify_one();   // only the joining thread waits here
        }
    }

    std::vector<Slot> ring_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable chunk_done_;
    std::deque<Slot*> queue_;
    bool stopping_ = false;
    ThreadFailure failure_;   // before the workers, which record into it
    HelperThreads workers_;
};

}   // namespace

bool ascii_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool ascii_keyword(std::string_view word, std::string_view keyword)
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

bool ascii_number(std::string_view word, float* value, bool* out_of_range)
{
    *out_of_range = false;
    if (word.empty() || word.size() > longest_number)
        return false;
    bool negative = word[0] == '-';
    std::string_view rest = word.substr(word[0] == '-' || word[0] == '+' ? 1 : 0);
    if (rest.empty() || rest[0] == '-' || rest[0] == '+')
        return false;
    if (rest.find('(') != std::string_view::npos) {   // nan(chars): its payload as strtof gives it
        return strtof_word(word, value);
    }
    float x = 0;
    bool hexadecimal = rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
    if (hexadecimal) {
        // Rare in STL files, and from_chars here rounds some hexadecimal
        // subnormals differently from strtof: strtof reads them.
        if (!strtof_word(word, &x))
            return false;
        *out_of_range = std::isinf(x);
        *value = x;
        return !*out_of_range;
    }
    auto [end, status] = std::from_chars(rest.data(), rest.data() + rest.size(), x, std::chars_format::general);
    if (end != rest.data() + rest.size())
        return false;
    if (status == std::errc::result_out_of_range) {
        // Beyond the range either way: an underflow rounds to zero or a
        // subnormal and is taken so; an overflow is refused.
        if (!strtof_word(word, &x))
            return false;
        if (std::isinf(x)) {
            *out_of_range = true;
            return false;
        }
        *value = x;
        return true;
    }
    if (status != std::errc())
        return false;
    if (std::isinf(x) && !names_infinity(rest)) {
        *out_of_range = true;
        return false;
    }
    *value = negative ? -x : x;
    return true;
}

bool SourceText::read(char* out, size_t max, size_t* got, std::string* error)
{
    uint64_t left = source_.size() > offset_ ? source_.size() - offset_ : 0;
    *got = static_cast<size_t>(std::min<uint64_t>(max, left));
    if (*got != 0 && !source_.read(offset_, out, *got, error))
        return false;
    offset_ += *got;
    return true;
}

bool ascii_parse(TextInput& input, unsigned threads, AsciiRecordSink& sink, AsciiParsed* result,
                 std::atomic<uint64_t>* bytes_done, std::string* error)
{
    ChunkReader reader(input);
    ChunkJoiner joiner(sink, error);
    bool parsed = true;
    if (threads <= 1 || (input.size() != 0 && input.size() <= chunk_size)) {
        Chunk chunk;
        while (parsed && !reader.done()) {
            parsed = reader.next(chunk, error) && joiner.join(chunk);
            if (parsed && bytes_done != nullptr)
                bytes_done->fetch_add(chunk.text.size(), std::memory_order_relaxed);
        }
    } else {
        ParseRing ring(threads - 1);
        parsed = ring.run(reader, joiner, bytes_done, error);
    }
    result->facets = joiner.facets();
    result->unended = parsed && joiner.unended();
    return parsed;
}

std::string ascii_unended_warning()
{
    return "warning: the file ends without 'endsolid' after its last facet; converted as if it followed";
}
