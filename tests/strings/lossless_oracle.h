// A judge of lossless coordinate texts that makes no digits of its own: a
// text is right when an exact reader reads it back as the float, no text of
// fewer significant digits reads back, no text of as many digits nearer the
// float's exact value reads back (an exact tie going to the even one), and it
// is laid out in the default notation widened to its digits.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lossless_oracle {

// ---- exact comparison ------------------------------------------------------

// An unsigned integer of up to 384 bits, least significant word first: room
// for a 35-bit decimal mantissa times 10^60 or a single's mantissa times 2^250.
struct Big {
    std::array<uint32_t, 12> word{};

    explicit Big(uint64_t value)
    {
        word[0] = static_cast<uint32_t>(value);
        word[1] = static_cast<uint32_t>(value >> 32);
    }

    void multiply(uint32_t factor)
    {
        uint64_t carry = 0;
        for (uint32_t& w : word) {
            uint64_t product = uint64_t{w} * factor + carry;
            w = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
    }

    void multiply_by_power(uint32_t base, int times)
    {
        for (; times > 0; --times)
            multiply(base);
    }
};

inline int compare(const Big& a, const Big& b)
{
    for (size_t i = a.word.size(); i-- > 0;) {
        if (a.word[i] != b.word[i])
            return a.word[i] < b.word[i] ? -1 : 1;
    }
    return 0;
}

// -1, 0 or 1 as decimal * 10^tens is below, equal to or above binary * 2^twos.
inline int compare_exact(uint64_t decimal, int tens, uint64_t binary, int twos)
{
    Big left(decimal);
    Big right(binary);
    // decimal * 5^tens * 2^(tens - twos) against binary, the powers moved to
    // the side where they are whole.
    left.multiply_by_power(5, tens);
    right.multiply_by_power(5, -tens);
    left.multiply_by_power(2, tens - twos);
    right.multiply_by_power(2, twos - tens);
    return compare(left, right);
}

// ---- the float judged -------------------------------------------------------

// The powers of ten as the doubles nearest them, read by the exact reader.
constexpr int power_lowest = -70;
constexpr int power_highest = 50;

inline const std::array<double, power_highest - power_lowest + 1>& powers_of_ten()
{
    static const auto table = [] {
        std::array<double, power_highest - power_lowest + 1> powers{};
        for (int k = power_lowest; k <= power_highest; ++k) {
            char text[8] = "1e";
            auto end = std::to_chars(text + 2, text + sizeof text, k).ptr;
            std::from_chars(text, end, powers[static_cast<size_t>(k - power_lowest)]);
        }
        return powers;
    }();
    return table;
}

// A positive finite float that is not zero: its exact value mantissa * 2^twos,
// the value as a double and half the gap to its wider neighbour.
struct Exact {
    uint32_t bits;   // of the magnitude
    uint32_t mantissa;
    int twos;
    double value;
    double half_gap;
};

inline Exact exact_of(float magnitude)
{
    Exact x{};
    x.bits = std::bit_cast<uint32_t>(magnitude);
    uint32_t biased = x.bits >> 23;
    x.mantissa = biased == 0 ? x.bits & 0x7FFFFF : (x.bits & 0x7FFFFF) | 0x800000;
    x.twos = biased == 0 ? -149 : static_cast<int>(biased) - 150;
    x.value = magnitude;
    x.half_gap = std::ldexp(1.0, x.twos - 1);
    return x;
}

// The float the exact reader makes of digits * 10^tens, by its bits, or an
// infinity's bits when the reader finds it out of range.
inline uint32_t read_back(uint64_t digits, int tens)
{
    char text[40];
    char* end = std::to_chars(text, text + 20, digits).ptr;
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, tens).ptr;
    float back = INFINITY;
    if (std::from_chars(text, end, back).ec != std::errc())
        back = INFINITY;
    return std::bit_cast<uint32_t>(back);
}

// Whether digits * 10^tens reads back as x. A decimal more than half the
// wider gap away from x cannot round to it, which the doubles tell at once;
// nearer ones go to the exact reader.
inline bool reads_back(const Exact& x, uint64_t digits, int tens)
{
    if (tens >= power_lowest && tens <= power_highest) {
        double y = static_cast<double>(digits) * powers_of_ten()[static_cast<size_t>(tens - power_lowest)];
        if (std::fabs(y - x.value) > x.half_gap + y * 0x1p-48)
            return false;
    }
    return read_back(digits, tens) == x.bits;
}

// -1, 0 or 1 as other * 10^tens is farther from x than digits * 10^tens,
// as near or nearer: the side of x that their midpoint lies on, from the
// doubles unless the two are next to each other, else exactly.
inline int nearer(const Exact& x, uint64_t other, uint64_t digits, int tens)
{
    uint64_t sum = other + digits;   // twice the midpoint, in units of 10^tens
    int side = 0;                    // of the midpoint against x
    double midpoint = static_cast<double>(sum) * 0.5 * powers_of_ten()[static_cast<size_t>(tens - power_lowest)];
    if (midpoint > x.value * (1 + 0x1p-48))
        side = 1;
    else if (midpoint < x.value * (1 - 0x1p-48))
        side = -1;
    else
        side = compare_exact(sum * 5, tens - 1, x.mantissa, x.twos);
    if (side == 0)
        return 0;
    bool x_on_others_side = other > digits ? side < 0 : side > 0;
    return x_on_others_side ? 1 : -1;
}

// ---- the layout -------------------------------------------------------------

// The lossless layout of s significant digits (the last not "0") whose first
// has the decimal exponent e: fixed while e is below the width (seven or s,
// the larger) and no more than that many digits follow the point, with no
// zero before the point; else the digits with a point after the first, "E",
// the exponent's sign and two or three digits.
inline size_t layout(bool negative, const char* digits, int s, int e, char* out)
{
    char* start = out;
    int width = s > 7 ? s : 7;
    if (negative)
        *out++ = '-';
    if (e <= width - 1 && s - e - 1 <= width) {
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
        return static_cast<size_t>(out - start);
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
    return static_cast<size_t>(out - start);
}

// A number text's value as digits * 10^tens, the digits' trailing zeros
// moved into the exponent: false when the text is not digits with at most
// one point, then "E", a sign and digits, or has more than 17 digits.
inline bool decimal_of(std::string_view text, uint64_t* digits, int* tens)
{
    size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    uint64_t d = 0;
    int count = 0;
    int after_point = -1;   // digits after the point, once it is seen
    for (; i < text.size() && text[i] != 'E'; ++i) {
        if (text[i] == '.' && after_point < 0) {
            after_point = 0;
            continue;
        }
        if (text[i] < '0' || text[i] > '9' || ++count > 17)
            return false;
        d = d * 10 + static_cast<uint64_t>(text[i] - '0');
        after_point += after_point >= 0 ? 1 : 0;
    }
    if (count == 0)
        return false;
    int t = after_point > 0 ? -after_point : 0;
    if (i < text.size()) {   // the exponent
        int e = 0;
        const char* first = text.data() + i + 1;
        const char* last = text.data() + text.size();
        if (first == last || (*first != '+' && *first != '-'))
            return false;
        auto read = std::from_chars(first + 1, last, e);
        if (read.ec != std::errc() || read.ptr != last || first + 1 == last)
            return false;
        t += *first == '-' ? -e : e;
    }
    for (; d != 0 && d % 10 == 0; d /= 10)
        ++t;
    *digits = d;
    *tens = t;
    return true;
}

// ---- the judgement ---------------------------------------------------------

// What is wrong with a text, the first rule it breaks.
enum class Rule {
    right,
    misread,           // does not read back as the float
    laid_out,          // the digits are not laid out as the default notation widened
    too_many_digits,   // more than nine significant digits
    shorter_reads,     // a text of fewer significant digits reads back
    nearer_reads,      // a text of as many digits nearer the float reads back
    odd_of_a_tie,      // a text of as many digits as near reads back, and it is even
};

struct Verdict {
    Rule rule = Rule::right;
    std::string detail;   // the text that should have been chosen or what was read
};

inline std::string decimal_text(uint64_t digits, int tens)
{
    return std::to_string(digits) + "e" + std::to_string(tens);
}

// The verdict on text as the lossless text of value (finite).
inline Verdict judge(float value, std::string_view text)
{
    bool negative = std::signbit(value);
    if (value == 0) {
        if (text == (negative ? "-0" : "0"))
            return {};
        return {Rule::laid_out, negative ? "-0" : "0"};
    }
    float back = 0;
    auto read = std::from_chars(text.data(), text.data() + text.size(), back);
    if (read.ec != std::errc() || read.ptr != text.data() + text.size() ||
        std::bit_cast<uint32_t>(back) != std::bit_cast<uint32_t>(value)) {
        char shown[32];
        auto end = std::to_chars(shown, shown + sizeof shown, back, std::chars_format::scientific, 8).ptr;
        return {Rule::misread, read.ec == std::errc() ? std::string(shown, end) : "an error"};
    }
    uint64_t digits = 0;
    int tens = 0;
    if (!decimal_of(text, &digits, &tens))
        return {Rule::laid_out, "not a number text"};
    char shown[20];
    int s = static_cast<int>(std::to_chars(shown, shown + sizeof shown, digits).ptr - shown);
    char expected[40];
    size_t length = layout(negative, shown, s, tens + s - 1, expected);
    if (text != std::string_view(expected, length))
        return {Rule::laid_out, std::string(expected, length)};
    if (s > 9)
        return {Rule::too_many_digits, ""};
    Exact x = exact_of(std::fabs(value));
    // Of the texts of one digit fewer, the two around this one's value: when
    // neither reads back, none further out does either.
    if (s > 1) {
        for (uint64_t shorter : {digits / 10, digits / 10 + 1}) {
            if (reads_back(x, shorter, tens + 1))
                return {Rule::shorter_reads, decimal_text(shorter, tens + 1)};
        }
    }
    // Of the texts of as many digits, the two next to this one: when neither
    // is nearer, none further out is.
    for (uint64_t other : {digits - 1, digits + 1}) {
        if (other == 0)
            continue;
        int closer = nearer(x, other, digits, tens);
        if (closer < 0 || (closer == 0 && digits % 2 == 0) || !reads_back(x, other, tens))
            continue;
        return {closer > 0 ? Rule::nearer_reads : Rule::odd_of_a_tie, decimal_text(other, tens)};
    }
    return {};
}

inline const char* rule_name(Rule rule)
{
    switch (rule) {
    case Rule::right:
        return "right";
    case Rule::misread:
        return "reads back as another value";
    case Rule::laid_out:
        return "laid out otherwise than";
    case Rule::too_many_digits:
        return "has more than nine significant digits";
    case Rule::shorter_reads:
        return "a shorter text reads back";
    case Rule::nearer_reads:
        return "a nearer text of as many digits reads back";
    case Rule::odd_of_a_tie:
        return "of two texts as near, not the even one";
    }
    return "?";
}

}   // namespace lossless_oracle
