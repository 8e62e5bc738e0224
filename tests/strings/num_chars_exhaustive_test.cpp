// The single text and the lossless coordinate text of every one of the 2^32
// float bit patterns, and the double and vertex-number texts of many doubles
// chosen around their roundings, byte for byte against the routines they
// replaced (num_chars_reference.h), on every processor.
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
#include <vector>

#include "nff/nff_rules.h"
#include "nff/number_texts.h"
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

std::string single_now(float x)
{
    char text[num_chars_room_single];
    return std::string(text, num_chars_single(x, text));
}

std::string single_before(float x)
{
    char text[num_chars_room_single];
    return std::string(text, num_chars_reference::single_text(x, text));
}

std::string double_now(double x)
{
    char text[num_chars_room_double];
    return std::string(text, num_chars_double(x, text));
}

std::string double_before(double x)
{
    char text[num_chars_room_double];
    return std::string(text, num_chars_reference::double_text(x, text));
}

// ---- the tests -------------------------------------------------------------

TEST(num_chars_single, every_float_has_the_reference_text_with_and_without_its_blank)
{
    Failures failures;
    check_in_parallel(
        uint64_t{1} << 32,
        [](uint64_t i) {
            float x = float_of(static_cast<uint32_t>(i));
            char now[num_chars_room_single];
            char before[num_chars_room_single];
            size_t n = num_chars_single(x, now);
            size_t reference_length = num_chars_reference::single_text(x, before);
            if (n != reference_length || std::memcmp(now, before, n) != 0)
                return false;
            char* end = nff_coordinate_text(x, false, now);   // the same, its sign position's blank trimmed
            std::string_view trimmed = nff_trimmed(std::string_view(before, reference_length));
            return std::string_view(now, static_cast<size_t>(end - now)) == trimmed;
        },
        failures);
    EXPECT_EQ(failures.count.load(), 0u);
    for (uint64_t i : failures.kept) {
        float x = float_of(static_cast<uint32_t>(i));
        char trimmed[nff_coordinate_room];
        ADD_FAILURE() << "bits " << std::hex << i << ": \"" << single_now(x) << "\" (trimmed \""
                      << std::string(trimmed, nff_coordinate_text(x, false, trimmed)) << "\"), the reference \""
                      << single_before(x) << "\"";
    }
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
    Failures failures;
    check_in_parallel(
        uint64_t{6} << 24,
        [](uint64_t i) {
            double x = double_case(i);
            char now[num_chars_room_double];
            char before[num_chars_room_double];
            size_t n = num_chars_double(x, now);
            return n == num_chars_reference::double_text(x, before) && std::memcmp(now, before, n) == 0;
        },
        failures);
    EXPECT_EQ(failures.count.load(), 0u);
    for (uint64_t i : failures.kept) {
        double x = double_case(i);
        ADD_FAILURE() << "case " << i << ": \"" << double_now(x) << "\", the reference \"" << double_before(x) << "\"";
    }
}

// The trimmed double text, as the vertex numbers were made.
std::string vertex_number_before(double x)
{
    char text[num_chars_room_double];
    return std::string(nff_trimmed(std::string_view(text, num_chars_reference::double_text(x, text))));
}

std::string vertex_number_now(double x)
{
    char text[nff_vertex_number_room];
    return std::string(text, nff_vertex_number_text(x, text));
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
    Failures failures;
    check_in_parallel(
        uint64_t{1} << 27,
        [](uint64_t i) {
            double x = vertex_number_case(i);
            return vertex_number_now(x) == vertex_number_before(x);
        },
        failures);
    EXPECT_EQ(failures.count.load(), 0u);
    for (uint64_t i : failures.kept) {
        double x = vertex_number_case(i);
        ADD_FAILURE() << "case " << i << ": \"" << vertex_number_now(x) << "\", the reference \""
                      << vertex_number_before(x) << "\"";
    }
}

TEST(nff_coordinate_text, every_float_has_the_reference_lossless_text)
{
    Failures failures;
    check_in_parallel(
        uint64_t{1} << 32,
        [](uint64_t i) {
            float x = float_of(static_cast<uint32_t>(i));
            if (!std::isfinite(x))
                return true;   // the seven-digit text, compared above
            char now[nff_coordinate_room];
            char before[nff_coordinate_room];
            char* end = nff_coordinate_text(x, true, now);
            char* reference_end = num_chars_reference::lossless_text(x, before);
            return end - now == reference_end - before && std::memcmp(now, before, static_cast<size_t>(end - now)) == 0;
        },
        failures);
    EXPECT_EQ(failures.count.load(), 0u);
    for (uint64_t i : failures.kept) {
        float x = float_of(static_cast<uint32_t>(i));
        char now[nff_coordinate_room];
        char before[nff_coordinate_room];
        ADD_FAILURE() << "bits " << std::hex << i << ": \"" << std::string(now, nff_coordinate_text(x, true, now))
                      << "\", the reference \"" << std::string(before, num_chars_reference::lossless_text(x, before))
                      << "\"";
    }
}

}   // namespace
