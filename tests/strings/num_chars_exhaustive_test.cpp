// The single text of every one of the 2^32 float bit patterns, and the
// double text of many doubles chosen around its roundings, against the
// routine they replaced: the texts were first made from the C formats'
// renderings, and that routine, kept below as it was, is the reference the
// faster one must match byte for byte. Run on every processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nff/nff_rules.h"
#include "nff/number_texts.h"
#include "strings/c_format.h"
#include "strings/num_chars.h"

namespace {

// ---- the reference: the rendering-based texts ------------------------------

namespace reference {

// A scientific rendering with its exponent widened to three digits, and the
// positions that matter in it.
struct Rendering {
    char text[48];
    size_t length;
    size_t letter;   // position of the exponent letter
};

void widen_exponent(Rendering& r)
{
    if (r.length == r.letter + 4) {   // two exponent digits: put a "0" in front
        r.text[r.letter + 4] = r.text[r.letter + 3];
        r.text[r.letter + 3] = r.text[r.letter + 2];
        r.text[r.letter + 2] = '0';
        r.length += 1;
    }
}

// The scientific rendering with digits significant digits.
void render(Rendering& r, double x, int digits)
{
    r.length = format_e(x, digits - 1, r.text);
    r.letter = static_cast<size_t>(digits) + 2;
    widen_exponent(r);
}

// Significant digits: trailing zeros of the mantissa do not count.
int significant_digits(const Rendering& r, int digits)
{
    int s = digits;
    for (size_t i = r.letter - 1; i >= 1 && s > 0; --i) {
        if (r.text[i] == '.')
            continue;
        if (r.text[i] != '0')
            break;
        --s;
    }
    return s;
}

int exponent_of(const Rendering& r)
{
    int e = (r.text[r.letter + 2] - '0') * 100 + (r.text[r.letter + 3] - '0') * 10 + (r.text[r.letter + 4] - '0');
    return r.text[r.letter + 1] == '-' ? -e : e;
}

size_t copy_text(const char* text, size_t length, char* out, size_t room)
{
    if (length > room)
        length = room;
    std::memcpy(out, text, length);
    return length;
}

// The text of a finite real from its rendering: fixed when the exponent is at
// most max_exponent and no more than max_fraction digits follow the point,
// else the significant digits with the exponent letter.
size_t real_text(double x, const Rendering& r, int s, int max_exponent, int max_fraction, char letter, char* out,
                 size_t room)
{
    if (s == 0)   // zero, of either sign
        return copy_text(" 0", 2, out, room);
    int e = exponent_of(r);
    size_t n = 0;
    if (e <= max_exponent && s - e - 1 <= max_fraction) {
        int fraction = s - e - 1 > 0 ? s - e - 1 : 0;
        n = format_f(x, fraction, out, room);
        if (n > 1 && out[1] == '0') {   // no zero before the point
            std::memmove(out + 1, out + 2, n - 2);
            --n;
        }
    } else {
        size_t mantissa = s == 1 ? 2 : static_cast<size_t>(s) + 2;   // sign, digit, point, further digits
        std::memcpy(out, r.text, mantissa);
        n = mantissa;
        out[n++] = letter;
        out[n++] = r.text[r.letter + 1];
        size_t first = e >= -99 && e <= 99 ? r.letter + 3 : r.letter + 2;
        for (size_t i = first; i < r.letter + 5; ++i)
            out[n++] = r.text[i];
    }
    return n;
}

template <typename Integer>
size_t integer_text(Integer value, char* out, size_t room)
{
    char* start = out;
    if (value >= 0)
        *start++ = ' ';
    auto converted = std::to_chars(start, out + room, value);
    return static_cast<size_t>(converted.ptr - out);
}

// A whole number of at most max_digits digits, not zero: its text is the sign
// position and the digits, in fixed form with no point. Saves the rendering
// for the most common values (vertex numbers, integral coordinates).
bool is_short_whole(double x, double limit)
{
    return x != 0 && std::fabs(x) < limit && x == std::trunc(x);
}

// ---- singles of ordinary size -------------------------------------------

// Exact powers of ten as doubles.
constexpr std::array<double, 23> powers_of_ten = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The text of a single whose decimal exponent is between -16 and 28 from its
// seven significant digits found in double arithmetic: scaling by an exact
// power of ten is one rounding, far too small to move the result unless the
// scaled value lies next to a half, and those are left to the rendering
// (returns 0). The same bytes as real_text gives for the rendering.
size_t ordinary_single_text(float value, char* out)
{
    double a = std::fabs(static_cast<double>(value));
    if (!(a >= 1e-16 && a < 1e28))
        return 0;
    int binary_exponent = 0;
    std::frexp(a, &binary_exponent);
    int e = static_cast<int>(std::floor((binary_exponent - 1) * 0.30102999566398120));
    double scaled = 0;
    for (int tries = 0;; ++tries) {   // put the scaled value in [1e6, 1e7)
        int k = 6 - e;
        if (tries == 3 || k < -22 || k > 22)
            return 0;
        scaled = k >= 0 ? a * powers_of_ten[static_cast<size_t>(k)] : a / powers_of_ten[static_cast<size_t>(-k)];
        if (scaled < 1e6)
            --e;
        else if (scaled >= 1e7)
            ++e;
        else
            break;
    }
    double whole = std::floor(scaled);
    double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < 1e-6)   // next to a half: the exact rendering decides
        return 0;
    int32_t n = static_cast<int32_t>(whole) + (fraction > 0.5 ? 1 : 0);
    if (n == 10000000) {
        n = 1000000;
        ++e;
    }
    char digits[8];
    std::to_chars(digits, digits + 8, n);
    int s = 7;
    while (digits[s - 1] == '0')
        --s;
    size_t length = 0;
    out[length++] = std::signbit(value) ? '-' : ' ';
    if (e <= 6 && s - e - 1 <= 7) {   // fixed: the digits around the point, no zero before it
        if (e >= 0) {
            for (int i = 0; i <= e; ++i)
                out[length++] = digits[i];
            if (s > e + 1)
                out[length++] = '.';
            for (int i = e + 1; i < s; ++i)
                out[length++] = digits[i];
        } else {
            out[length++] = '.';
            for (int i = 0; i < -e - 1; ++i)
                out[length++] = '0';
            for (int i = 0; i < s; ++i)
                out[length++] = digits[i];
        }
        return length;
    }
    out[length++] = digits[0];
    if (s > 1) {
        out[length++] = '.';
        for (int i = 1; i < s; ++i)
            out[length++] = digits[i];
    }
    out[length++] = 'E';
    out[length++] = e < 0 ? '-' : '+';
    int magnitude = e < 0 ? -e : e;
    out[length++] = static_cast<char>('0' + magnitude / 10);
    out[length++] = static_cast<char>('0' + magnitude % 10);
    return length;
}

size_t single_text(float value, char* out)
{
    double x = value;
    if (is_short_whole(x, 1e7))   // at most seven digits: exact in "%.6E"
        return integer_text(static_cast<int32_t>(x), out, num_chars_room_single);
    if (size_t length = ordinary_single_text(value, out); length != 0)
        return length;
    Rendering r;
    render(r, x, 7);
    if (!std::isfinite(x))
        return copy_text(r.text, r.length, out, num_chars_room_single);
    return real_text(x, r, significant_digits(r, 7), 6, 7, 'E', out, num_chars_room_single);
}

size_t double_text(double value, char* out)
{
    if (is_short_whole(value, 1e15))   // at most fifteen digits: exact in "%.15E", no sixteenth "9"
        return integer_text(static_cast<int64_t>(value), out, num_chars_room_double);
    Rendering r;
    render(r, value, 16);
    if (!std::isfinite(value))
        return copy_text(r.text, r.length, out, num_chars_room_double);
    if (r.text[17] == '9') {   // a ninth sixteenth digit: fifteen digits and a "0"
        render(r, value, 15);
        std::memmove(r.text + 18, r.text + 17, r.length - 17);
        r.text[17] = '0';
        r.length += 1;
        r.letter = 18;
    }
    return real_text(value, r, significant_digits(r, 16), 15, 16, 'D', out, num_chars_room_double);
}

// The significant digits and the decimal exponent of the shortest text that
// reads back as value (finite, not zero).
int shortest_digits(float value, char* digits, int* exponent)
{
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
    const char* p = text;
    int s = 0;
    for (; p < result.ptr && *p != 'e'; ++p) {
        if (*p != '.')
            digits[s++] = *p;
    }
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, *exponent);
    while (s > 1 && digits[s - 1] == '0')
        --s;
    return s;
}

// The lossless text: the default notation's rules for seven digits widened
// to the digits the value needs (fixed while the exponent is below that
// number and no more than that many digits follow the point).
char* lossless_text(float value, char* out)
{
    if (value == 0) {
        if (std::signbit(value))
            *out++ = '-';
        *out++ = '0';
        return out;
    }
    char digits[16];
    int e = 0;
    int s = shortest_digits(value, digits, &e);
    int room = s > 7 ? s : 7;
    if (std::signbit(value))
        *out++ = '-';
    if (e <= room - 1 && s - e - 1 <= room) {
        if (e >= 0) {
            for (int i = 0; i <= e; ++i)
                *out++ = i < s ? digits[i] : '0';
            if (s > e + 1)
                *out++ = '.';
            for (int i = e + 1; i < s; ++i)
                *out++ = digits[i];
        } else {
            *out++ = '.';
            for (int i = 0; i < -e - 1; ++i)
                *out++ = '0';
            for (int i = 0; i < s; ++i)
                *out++ = digits[i];
        }
        return out;
    }
    *out++ = digits[0];
    if (s > 1) {
        *out++ = '.';
        for (int i = 1; i < s; ++i)
            *out++ = digits[i];
    }
    *out++ = 'E';
    *out++ = e < 0 ? '-' : '+';
    int magnitude = e < 0 ? -e : e;
    if (magnitude >= 100)
        *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
    return out;
}

}   // namespace reference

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
    return std::string(text, reference::single_text(x, text));
}

std::string double_now(double x)
{
    char text[num_chars_room_double];
    return std::string(text, num_chars_double(x, text));
}

std::string double_before(double x)
{
    char text[num_chars_room_double];
    return std::string(text, reference::double_text(x, text));
}

// ---- the tests -------------------------------------------------------------

TEST(num_chars_single, every_float_has_the_reference_text)
{
    Failures failures;
    check_in_parallel(
        uint64_t{1} << 32,
        [](uint64_t i) {
            float x = float_of(static_cast<uint32_t>(i));
            char now[num_chars_room_single];
            char before[num_chars_room_single];
            size_t n = num_chars_single(x, now);
            return n == reference::single_text(x, before) && std::memcmp(now, before, n) == 0;
        },
        failures);
    EXPECT_EQ(failures.count.load(), 0u);
    for (uint64_t i : failures.kept) {
        float x = float_of(static_cast<uint32_t>(i));
        ADD_FAILURE() << "bits " << std::hex << i << ": \"" << single_now(x) << "\", the reference \""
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
            return n == reference::double_text(x, before) && std::memcmp(now, before, n) == 0;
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
    return std::string(nff_trimmed(std::string_view(text, reference::double_text(x, text))));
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
            char* reference_end = reference::lossless_text(x, before);
            return end - now == reference_end - before && std::memcmp(now, before, static_cast<size_t>(end - now)) == 0;
        },
        failures);
    EXPECT_EQ(failures.count.load(), 0u);
    for (uint64_t i : failures.kept) {
        float x = float_of(static_cast<uint32_t>(i));
        char now[nff_coordinate_room];
        char before[nff_coordinate_room];
        ADD_FAILURE() << "bits " << std::hex << i << ": \"" << std::string(now, nff_coordinate_text(x, true, now))
                      << "\", the reference \"" << std::string(before, reference::lossless_text(x, before)) << "\"";
    }
}

}   // namespace
