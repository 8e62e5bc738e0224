// The single text of every one of the 2^32 float bit patterns and the double
// and vertex-number texts of many doubles chosen around their roundings, byte
// for byte against the routines they replaced (num_chars_reference.h), and
// the lossless coordinate text of every float judged by reading texts back
// (lossless_oracle.h), on every processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "nff/nff_rules.h"
#include "nff/number_texts.h"
#include "strings/lossless_oracle.h"
#include "strings/num_chars.h"
#include "strings/num_chars_reference.h"

namespace {

// ---- running over many values on every processor ---------------------------

// The values that fail a check, as indexes; at most a few kept, all counted.
struct Failures {
    std::atomic<uint64_t> count{0};
    std::mutex kept_lock;
    std::vector<uint64_t> kept;

    void add(uint64_t index)
    {
        if (count.fetch_add(1) < 8) {
            std::lock_guard<std::mutex> hold(kept_lock);
            kept.push_back(index);
        }
    }
};

// Calls check(index) for every index below count, in chunks handed out to a
// thread per processor; check returns false for a failing index.
template <typename Check>
void check_in_parallel(uint64_t count, Check check, Failures& failures)
{
    constexpr uint64_t chunk = uint64_t{1} << 20;
    std::atomic<uint64_t> next{0};
    auto work = [&] {
        for (uint64_t start = next.fetch_add(chunk); start < count; start = next.fetch_add(chunk)) {
            uint64_t end = std::min(count, start + chunk);
            for (uint64_t i = start; i < end; ++i) {
                if (!check(i))
                    failures.add(i);
            }
        }
    };
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (std::thread& t : pool)
        t.join();
}

// A well-mixed 64-bit value from an index, the same on every run.
uint64_t mixed(uint64_t index)
{
    uint64_t z = index + 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

float float_of(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, 4);
    return x;
}

double double_of(uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, 8);
    return x;
}

// A text made into a buffer of its own, compared byte for byte.
struct Text {
    char bytes[64];
    size_t length = 0;

    bool operator==(const Text& other) const
    {
        return length == other.length && std::memcmp(bytes, other.bytes, length) == 0;
    }
    std::string str() const { return std::string(bytes, length); }
};

// The text that write makes of x, write returning its length or its end.
template <typename Real, typename Write>
Text text_of(Write write, Real x)
{
    Text text;
    auto result = write(x, text.bytes);
    if constexpr (std::is_pointer_v<decltype(result)>)
        text.length = static_cast<size_t>(result - text.bytes);
    else
        text.length = result;
    return text;
}

Text trimmed(const Text& text)
{
    std::string_view kept = nff_trimmed(std::string_view(text.bytes, text.length));
    Text result;
    std::memcpy(result.bytes, kept.data(), kept.size());
    result.length = kept.size();
    return result;
}

// Two texts as one: the first, a "|", the second.
Text both(const Text& first, const Text& second)
{
    Text result = first;
    result.bytes[first.length] = '|';
    std::memcpy(result.bytes + first.length + 1, second.bytes, second.length);
    result.length = first.length + 1 + second.length;
    return result;
}

// Expects now(x) and before(x) to be the same text for x = value(i), for
// every i below count, on every processor; names the first few that differ.
template <typename Value, typename Now, typename Before>
void expect_same_texts(uint64_t count, Value value, Now now, Before before)
{
    Failures failures;
    check_in_parallel(
        count, [&](uint64_t i) { return now(value(i)) == before(value(i)); }, failures);
    EXPECT_EQ(failures.count.load(), 0u);
    for (uint64_t i : failures.kept) {
        ADD_FAILURE() << "case " << std::hex << i << ": \"" << now(value(i)).str() << "\", the reference \""
                      << before(value(i)).str() << "\"";
    }
}

float every_float(uint64_t i)
{
    return float_of(static_cast<uint32_t>(i));
}

// ---- the tests -------------------------------------------------------------

TEST(num_chars_single, every_float_has_the_reference_text_with_and_without_its_blank)
{
    expect_same_texts(
        uint64_t{1} << 32, every_float,
        [](float x) {
            auto coordinate = [](float y, char* out) { return nff_coordinate_text(y, false, out); };
            return both(text_of(num_chars_single, x), text_of(coordinate, x));
        },
        [](float x) {
            Text reference = text_of(num_chars_reference::single_text, x);
            return both(reference, trimmed(reference));
        });
}

// A double for index i, from one of six families: any bit pattern; a single
// widened; a value next to a decimal half at the sixteenth or at the
// fifteenth significant digit; a value of sixteen whole digits (where a
// sixteenth "9" falls back to fifteen digits); a short decimal.
double double_case(uint64_t i)
{
    uint64_t r = mixed(i);
    double sign = (r >> 63) != 0 ? -1.0 : 1.0;
    int shift = static_cast<int>((r >> 48) % 71) - 40;
    double x = 0;
    switch (i % 6) {
    case 0:
        return double_of(r);
    case 1:
        return float_of(static_cast<uint32_t>(r));
    case 2:
        x = (1e15 + static_cast<double>(r % 9000000000000000u) + 0.5) * std::pow(10.0, shift);
        break;
    case 3:
        x = (1e14 + static_cast<double>(r % 900000000000000u) + 0.5) * std::pow(10.0, shift);
        break;
    case 4:
        x = 1e15 + static_cast<double>(r % 9000000000000000u) + static_cast<double>((r >> 56) % 4) / 4;
        break;
    default:
        x = static_cast<double>(r % 1000000000u >> ((r >> 40) % 30)) * std::pow(10.0, shift / 2);
        break;
    }
    for (int step = static_cast<int>((r >> 58) % 5) - 2; step != 0; step += step < 0 ? 1 : -1)
        x = std::nextafter(x, step < 0 ? 0.0 : INFINITY);
    return sign * x;
}

TEST(num_chars_double, doubles_around_its_roundings_have_the_reference_text)
{
    expect_same_texts(
        uint64_t{6} << 24, double_case, [](double x) { return text_of(num_chars_double, x); },
        [](double x) { return text_of(num_chars_reference::double_text, x); });
}

// Vertex numbers: every whole number below 2^26, then whole numbers up to
// 2^53 and a few that are not whole.
double vertex_number_case(uint64_t i)
{
    constexpr uint64_t counted = uint64_t{1} << 26;
    if (i < counted)
        return static_cast<double>(i);
    uint64_t r = mixed(i);
    if (i % 4 == 0)
        return double_case(r);
    return static_cast<double>(r >> (11 + (r & 31)));
}

TEST(nff_vertex_number_text, whole_numbers_have_the_trimmed_reference_text)
{
    expect_same_texts(
        uint64_t{1} << 27, vertex_number_case, [](double x) { return text_of(nff_vertex_number_text, x); },
        [](double x) { return trimmed(text_of(num_chars_reference::double_text, x)); });
}

// The lossless text of every finite float judged by reading texts back
// (lossless_oracle.h makes no digits of its own); an infinity or a NaN has
// the seven-digit text.
TEST(nff_coordinate_text, every_float_has_the_shortest_nearest_lossless_text)
{
    auto lossless = [](float y, char* out) { return nff_coordinate_text(y, true, out); };
    auto right = [&](float x) {
        Text text = text_of(lossless, x);
        if (!std::isfinite(x))
            return text == trimmed(text_of(num_chars_reference::single_text, x));
        return lossless_oracle::judge(x, std::string_view(text.bytes, text.length)) == lossless_oracle::Rule::right;
    };
    Failures failures;
    check_in_parallel(
        uint64_t{1} << 32, [&](uint64_t i) { return right(every_float(i)); }, failures);
    EXPECT_EQ(failures.count.load(), 0u);
    for (uint64_t i : failures.kept) {
        float x = every_float(i);
        Text text = text_of(lossless, x);
        if (!std::isfinite(x)) {
            ADD_FAILURE() << "bits " << std::hex << i << ": \"" << text.str() << "\", the seven-digit text \""
                          << trimmed(text_of(num_chars_reference::single_text, x)).str() << "\"";
            continue;
        }
        std::string detail;
        lossless_oracle::Rule rule = lossless_oracle::judge(x, std::string_view(text.bytes, text.length), &detail);
        ADD_FAILURE() << "bits " << std::hex << i << ": \"" << text.str() << "\" " << lossless_oracle::rule_name(rule)
                      << " " << detail;
    }
}

}   // namespace
