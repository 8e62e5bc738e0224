// A judge of lossless coordinate texts that makes no digits of its own: a
// text is right when it reads back as the float, no text of fewer significant
// digits reads back, no text of as many digits nearer the float's exact value
// reads back (an exact tie going to the even one), and it is laid out in the
// default notation widened to its digits. Reading back is decided from doubles
// far from a midpoint between floats, by the exact reader next to one.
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

inline const std::array<double, power_highest - power_lowest + 1> powers_of_ten = [] {
    std::array<double, power_highest - power_lowest + 1> powers{};
    for (int k = power_lowest; k <= power_highest; ++k) {
        char text[8] = "1e";
        auto end = std::to_chars(text + 2, text + sizeof text, k).ptr;
        std::from_chars(text, end, powers[static_cast<size_t>(k - power_lowest)]);
    }
    return powers;
}();

// A positive finite float that is not zero: its exact value mantissa * 2^twos,
// the value as a double and half the gaps to its neighbours (the one below
// is nearer at a power of two).
struct Exact {
    uint32_t bits;   // of the magnitude
    uint32_t mantissa;
    int twos;
    double value;
    double half_gap;        // to the wider
    double near_half_gap;   // to the nearer
};

inline Exact exact_of(float magnitude)
{
    Exact x{};
    x.bits = std::bit_cast<uint32_t>(magnitude);
    uint32_t biased = x.bits >> 23;
    x.mantissa = biased == 0 ? x.bits & 0x7FFFFF : (x.bits & 0x7FFFFF) | 0x800000;
    x.twos = biased == 0 ? -149 : static_cast<int>(biased) - 150;
    x.value = magnitude;
    x.half_gap = std::bit_cast<double>(static_cast<uint64_t>(x.twos - 1 + 1023) << 52);   // 2^(twos - 1)
    x.near_half_gap = x.mantissa == 0x800000 && biased > 1 ? x.half_gap / 2 : x.half_gap;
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

// Whether digits * 10^tens reads back as x, as a correct reader rounds it to
// the nearest float. A decimal beyond the midpoint to either neighbour reads
// as another value, one nearer than both midpoints reads as x, which the
// doubles tell at once (their error is below 2^-51 of the decimal); a
// decimal next to a midpoint goes to the exact reader.
inline bool reads_back(const Exact& x, uint64_t digits, int tens)
{
    if (tens >= power_lowest && tens <= power_highest) {
        double y =
            static_cast<double>(static_cast<int64_t>(digits)) * powers_of_ten[static_cast<size_t>(tens - power_lowest)];
        double off = std::fabs(y - x.value);
        double slack = y * 0x1p-48;
        if (off > x.half_gap + slack)
            return false;
        if (off + slack < x.near_half_gap)
            return true;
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
    double midpoint =
        static_cast<double>(static_cast<int64_t>(sum)) * 0.5 * powers_of_ten[static_cast<size_t>(tens - power_lowest)];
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

// A number text taken apart: its sign, its significant digits and the
// decimal exponent of the first.
struct Parsed {
    bool negative = false;
    char digits[24];      // the significant digits, the first and the last not "0"
    int count = 0;        // of them
    uint64_t value = 0;   // they as a number
    int exponent = 0;     // of the first
};

// False when text is not an optional "-", digits with at most one point,
// then an optional "E", a sign and digits, or has no digit that is not "0"
// or more than 17 digits.
inline bool parse(std::string_view text, Parsed* p)
{
    const char* at = text.data();
    const char* end = at + text.size();
    if (end - at > 20)
        return false;
    p->negative = at < end && *at == '-';
    at += p->negative ? 1 : 0;
    const char* point = nullptr;
    uint64_t value = 0;
    int count = 0;
    for (; at < end && *at != 'E'; ++at) {
        if (*at == '.' && point == nullptr) {
            point = at;
            continue;
        }
        if (*at < '0' || *at > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(*at - '0');
        p->digits[count] = *at;
        count += value != 0 ? 1 : 0;   // from the first digit that is not "0"
    }
    int tens = point == nullptr ? 0 : static_cast<int>(point + 1 - at);   // of the last digit
    if (at < end) {                                                       // the exponent
        const char* sign = at + 1;
        if (end - sign < 2 || end - sign > 4 || (*sign != '+' && *sign != '-'))
            return false;
        int e = 0;
        for (const char* d = sign + 1; d < end; ++d) {
            if (*d < '0' || *d > '9')
                return false;
            e = e * 10 + (*d - '0');
        }
        tens += *sign == '-' ? -e : e;
    }
    if (count == 0 || count > 17)
        return false;
    for (; p->digits[count - 1] == '0'; value /= 10) {
        ++tens;
        --count;
    }
    p->value = value;
    p->count = count;
    p->exponent = tens + count - 1;
    return true;
}

// Whether text is the length bytes at expected: from two words that overlap
// in the middle where the texts are long enough, so that no byte past either
// is read.
inline bool same_text(std::string_view text, const char* expected, size_t length)
{
    if (text.size() != length)
        return false;
    auto same_ends = [&](auto word) {
        size_t last = length - sizeof word;
        decltype(word) a[2];
        decltype(word) b[2];
        std::memcpy(&a[0], text.data(), sizeof word);
        std::memcpy(&a[1], text.data() + last, sizeof word);
        std::memcpy(&b[0], expected, sizeof word);
        std::memcpy(&b[1], expected + last, sizeof word);
        return a[0] == b[0] && a[1] == b[1];
    };
    if (length >= 8 && length <= 16)
        return same_ends(uint64_t{});
    if (length >= 4 && length < 8)
        return same_ends(uint32_t{});
    return std::memcmp(text.data(), expected, length) == 0;
}

// ---- the judgement ---------------------------------------------------------

// The first rule a text breaks.
enum class Rule {
    right,
    misread,           // does not read back as the float
    laid_out,          // not the default notation widened to its digits
    too_many_digits,   // more than nine significant digits
    shorter_reads,     // a text of fewer significant digits reads back
    nearer_reads,      // a text of as many digits nearer the float reads back
    odd_of_a_tie,      // a text of as many digits as near reads back, and it is even
};

inline std::string decimal_text(uint64_t digits, int tens)
{
    for (; digits % 10 == 0; digits /= 10)
        ++tens;
    return std::to_string(digits) + "e" + std::to_string(tens);
}

// The first rule that text breaks as the lossless text of value (finite);
// with detail, also what was read back or the text that should have been
// chosen.
inline Rule judge(float value, std::string_view text, std::string* detail = nullptr)
{
    auto fail = [detail](Rule rule, const std::string& what) {
        if (detail != nullptr)
            *detail = what;
        return rule;
    };
    bool negative = std::signbit(value);
    if (value == 0)
        return text == (negative ? "-0" : "0") ? Rule::right : fail(Rule::laid_out, negative ? "-0" : "0");
    Parsed p;
    if (!parse(text, &p))
        return fail(Rule::laid_out, "not a number text");
    char expected[40];
    size_t length = layout(negative, p.digits, p.count, p.exponent, expected);
    if (!same_text(text, expected, length))
        return fail(Rule::laid_out, std::string(expected, length));
    if (p.count > 9)
        return fail(Rule::too_many_digits, "");
    Exact x = exact_of(std::fabs(value));
    uint64_t digits = p.value;
    int tens = p.exponent - p.count + 1;   // of the last digit
    if (!reads_back(x, digits, tens)) {
        if (detail == nullptr)
            return Rule::misread;
        float back = 0;
        auto read = std::from_chars(text.data(), text.data() + text.size(), back);
        char shown[32];
        auto end = std::to_chars(shown, shown + sizeof shown, back, std::chars_format::scientific, 8).ptr;
        return fail(Rule::misread, read.ec == std::errc() ? std::string(shown, end) : "an error");
    }
    // Of the texts of one digit fewer, the two around this one's value: when
    // neither reads back, none further out does either.
    if (p.count > 1) {
        for (uint64_t shorter : {digits / 10, digits / 10 + 1}) {
            if (reads_back(x, shorter, tens + 1))
                return fail(Rule::shorter_reads, decimal_text(shorter, tens + 1));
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
        return fail(closer > 0 ? Rule::nearer_reads : Rule::odd_of_a_tie, decimal_text(other, tens));
    }
    return Rule::right;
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
