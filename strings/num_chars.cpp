// Number texts as characters: a sign position and the digits for the
// integers; for the reals their significant digits, laid out fixed without a
// leading zero or in exponent form. A single's seven digits come from
// integers: from 1E-09 to below 1E+07 one exact product with a power of
// five, elsewhere a product with a power of ten and exact comparisons next to
// a decimal half; a double's from the C scientific rendering.
#include "strings/num_chars.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "strings/c_format.h"

namespace {

size_t copy_text(const char* text, size_t length, char* out)
{
    std::memcpy(out, text, length);
    return length;
}

// An infinity's or a NaN's text: the C scientific rendering as it is.
size_t nonfinite_text(double x, char* out)
{
    char text[48];
    return copy_text(text, format_e(x, 6, text), out);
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
// for the most common doubles (vertex numbers, integral coordinates).
bool is_short_whole(double x, double limit)
{
    return x != 0 && std::fabs(x) < limit && x == std::trunc(x);
}

// ---- wide integers ----------------------------------------------------------

// An unsigned integer of up to 320 bits, least significant word first: room
// for the exact comparisons of a single with a power of ten or of its scaled
// value with a decimal half, and for making the tables below.
struct Wide {
    static constexpr int bits = 320;
    std::array<uint32_t, bits / 32> word{};

    constexpr explicit Wide(uint64_t value = 0)
    {
        word[0] = static_cast<uint32_t>(value);
        word[1] = static_cast<uint32_t>(value >> 32);
    }

    constexpr void multiply(uint32_t factor)
    {
        uint64_t carry = 0;
        for (uint32_t& w : word) {
            uint64_t product = uint64_t{w} * factor + carry;
            w = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
    }

    constexpr void multiply_by_power_of_ten(int exponent)
    {
        for (; exponent >= 9; exponent -= 9)
            multiply(1000000000);
        for (; exponent > 0; --exponent)
            multiply(10);
    }

    // Divides by divisor, rounding down.
    constexpr void divide(uint32_t divisor)
    {
        uint64_t remainder = 0;
        for (size_t i = word.size(); i-- > 0;) {
            uint64_t part = remainder << 32 | word[i];
            word[i] = static_cast<uint32_t>(part / divisor);
            remainder = part % divisor;
        }
    }

    constexpr void shift_left(int bits)
    {
        for (; bits >= 32; bits -= 32) {
            for (size_t i = word.size(); i-- > 1;)
                word[i] = word[i - 1];
            word[0] = 0;
        }
        if (bits == 0)
            return;
        for (size_t i = word.size(); i-- > 1;)
            word[i] = word[i] << bits | word[i - 1] >> (32 - bits);
        word[0] <<= bits;
    }

    constexpr int bit_length() const
    {
        for (size_t i = word.size(); i-- > 0;) {
            if (word[i] != 0)
                return static_cast<int>(i) * 32 + std::bit_width(word[i]);
        }
        return 0;
    }

    // The 64 bits from bit first up, rounded down.
    constexpr uint64_t bits_from(int first) const
    {
        uint64_t result = 0;
        for (int bit = 63; bit >= 0; --bit) {
            int at = first + bit;
            uint32_t w = at < bits ? word[static_cast<size_t>(at / 32)] : 0;
            result = result << 1 | ((w >> (at % 32)) & 1);
        }
        return result;
    }
};

// -1, 0 or 1 as a is below, equal to or above b.
constexpr int compare(const Wide& a, const Wide& b)
{
    for (size_t i = a.word.size(); i-- > 0;) {
        if (a.word[i] != b.word[i])
            return a.word[i] < b.word[i] ? -1 : 1;
    }
    return 0;
}

// A single's magnitude as mantissa * 2^exponent (mantissa not zero).
struct Binary {
    uint32_t mantissa;
    int exponent;
};

// The exact comparison of v * 10^k with whole * 2^twos: -1, 0 or 1 as it is
// below, equal or above.
constexpr int compare_scaled(Binary v, int k, uint64_t whole, int twos)
{
    Wide scaled(v.mantissa);
    Wide other(whole);
    if (v.exponent > twos)
        scaled.shift_left(v.exponent - twos);
    else
        other.shift_left(twos - v.exponent);
    if (k > 0)
        scaled.multiply_by_power_of_ten(k);
    else
        other.multiply_by_power_of_ten(-k);
    return compare(scaled, other);
}

constexpr Binary binary_of(uint32_t bits)   // of a positive finite single that is not zero
{
    uint32_t fraction = bits & 0x7FFFFF;
    int biased = static_cast<int>(bits >> 23);
    return biased == 0 ? Binary{fraction, -149} : Binary{fraction | 0x800000, biased - 150};
}

// ---- powers of ten for the singles ---------------------------------------

// A power of ten as its 64 leading bits, rounded down, and the power of two
// that scales them: 10^k is at least mantissa * 2^scale and below
// (mantissa + 1) * 2^scale.
struct PowerOfTen {
    uint64_t mantissa;
    int scale;
};

// The powers a single needs to bring its seven digits before the point: from
// the smallest subnormal (about 1.4E-45) to the largest single (about
// 3.4E+38), with one to spare at either end.
constexpr int power_lowest = 6 - 39;
constexpr int power_highest = 6 + 46;

constexpr PowerOfTen power_of_ten(int k)
{
    if (k >= 0) {
        Wide power(1);
        power.multiply_by_power_of_ten(k);
        int scale = power.bit_length() - 64;
        if (scale < 0)
            return {power.bits_from(0) << -scale, scale};
        return {power.bits_from(scale), scale};
    }
    // 2^n / 10^-k with n chosen so that the quotient has 64 bits.
    Wide divisor(1);
    divisor.multiply_by_power_of_ten(-k);
    int n = 63 + divisor.bit_length();
    Wide quotient(1);
    quotient.shift_left(n);
    for (int i = 0; i < -k; ++i)
        quotient.divide(10);   // dividing by 10 one at a time rounds down as one division would
    return {quotient.bits_from(0), -n};
}

constexpr std::array<PowerOfTen, power_highest - power_lowest + 1> powers_of_ten = [] {
    std::array<PowerOfTen, power_highest - power_lowest + 1> table{};
    for (int k = power_lowest; k <= power_highest; ++k)
        table[static_cast<size_t>(k - power_lowest)] = power_of_ten(k);
    return table;
}();

static_assert(powers_of_ten[static_cast<size_t>(-power_lowest)].mantissa == uint64_t{1} << 63);
static_assert(powers_of_ten[static_cast<size_t>(1 - power_lowest)].mantissa == uint64_t{10} << 60);

// The decimal exponents of the singles, from the smallest subnormal's (-45)
// to one above the largest single's (38).
constexpr int decimal_lowest = -45;
constexpr int decimal_highest = 39;

// The bits of the smallest positive single at or above 10^j (the bits of an
// infinity when there is none): positive singles are in the order of their
// bits, so a single's bits at or above these has a decimal exponent of j or
// more.
constexpr uint32_t single_at_or_above(int j)
{
    double power = 1;   // close to 10^j: the single nearest it is a step or two from the answer
    for (int i = 0; i < j; ++i)
        power *= 10;
    for (int i = 0; i > j; --i)
        power /= 10;
    constexpr uint32_t infinity = 0x7F800000;
    if (power > 3.5e38)
        return infinity;
    auto at_or_above = [j](uint32_t bits) {
        return bits >= infinity || compare_scaled(binary_of(bits), -j, 1, 0) >= 0;
    };
    uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(power));
    while (bits > 1 && at_or_above(bits - 1))
        --bits;
    while (!at_or_above(bits))
        ++bits;
    return bits;
}

constexpr std::array<uint32_t, decimal_highest - decimal_lowest + 1> decimal_thresholds = [] {
    std::array<uint32_t, decimal_highest - decimal_lowest + 1> table{};
    for (int j = decimal_lowest; j <= decimal_highest; ++j)
        table[static_cast<size_t>(j - decimal_lowest)] = single_at_or_above(j);
    return table;
}();

static_assert(decimal_thresholds[static_cast<size_t>(-decimal_lowest)] == 0x3F800000);       // 1
static_assert(decimal_thresholds[static_cast<size_t>(7 - decimal_lowest)] == 0x4B189680);    // 10^7
static_assert(decimal_thresholds[static_cast<size_t>(39 - decimal_lowest)] == 0x7F800000);   // none

// ---- singles in integer arithmetic ----------------------------------------

// A product of a single's mantissa and a power's 64 bits.
__extension__ typedef unsigned __int128 Product;

// The scaled value's seven digits: v * 10^k rounded to the nearest whole
// number, an exact half to the even one; v * 10^k must lie below 10^7.
uint32_t rounded_scaled(Binary v, const PowerOfTen& power, int k)
{
    // v * 10^k is product * 2^-shift or a little above it: by less than the
    // mantissa in units of the product's last bit. The shift is from 43 to 70.
    Product product = Product{v.mantissa} * power.mantissa;
    int shift = -(v.exponent + power.scale);
    auto rounded = static_cast<uint32_t>(product >> shift);
    auto fraction = static_cast<uint64_t>(product << (128 - shift) >> 64);   // in units of 2^-64, rounded down
    uint64_t error = (uint64_t{v.mantissa} << 24 >> (shift - 40)) + 2;       // how far above the fraction may lie
    constexpr uint64_t half = uint64_t{1} << 63;
    if (fraction > half)
        return rounded + 1;
    if (fraction + error <= half)
        return rounded;
    int side = compare_scaled(v, k, uint64_t{rounded} * 2 + 1, -1);   // next to the half: exactly
    if (side == 0)
        return rounded + (rounded & 1);
    return rounded + (side > 0 ? 1 : 0);
}

// The seven significant digits of a positive finite single that is not
// zero, given by its bits, rounded to nearest (an exact half to even), and
// the decimal exponent of the first.
uint32_t seven_digits(uint32_t bits, int* decimal_exponent)
{
    Binary v = binary_of(bits);
    int binary_exponent = v.exponent + std::bit_width(v.mantissa) - 1;   // of the leading bit
    int e = (binary_exponent * 78913) >> 18;   // the floor of binary_exponent * log10(2): e or one below
    // Both powers of ten are fetched at once, the table of thresholds choosing.
    const PowerOfTen& power = powers_of_ten[static_cast<size_t>(6 - e - power_lowest)];
    const PowerOfTen& power_above = powers_of_ten[static_cast<size_t>(5 - e - power_lowest)];
    bool above = bits >= decimal_thresholds[static_cast<size_t>(e + 1 - decimal_lowest)];
    e += above ? 1 : 0;
    uint32_t digits = rounded_scaled(v, above ? power_above : power, 6 - e);
    if (digits == 10000000) {   // rounded up to the next power of ten
        digits = 1000000;
        ++e;
    }
    *decimal_exponent = e;
    return digits;
}

// "00" to "99".
constexpr std::array<char, 200> digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

uint64_t pair_of(uint32_t n)   // the two digits of n below 100, the first in the low byte
{
    uint16_t pair = 0;
    std::memcpy(&pair, &digit_pairs[2 * n], 2);
    return pair;
}

// The seven digits of n (from 1000000 to 9999999) as the characters of a
// word, the first in its lowest byte, and a "0" after them.
uint64_t seven_digit_word(uint32_t n)
{
    uint32_t high = n / 10000;   // three digits
    uint32_t low = n % 10000;    // four
    return ('0' + high / 100) | pair_of(high % 100) << 8 | pair_of(low / 100) << 24 | pair_of(low % 100) << 40 |
           uint64_t{'0'} << 56;
}

int significant_of_seven(uint32_t n)   // digits of n once its trailing zeros go
{
    int s = 7;
    for (; n % 10 == 0; n /= 10)
        --s;
    return s;
}

// ---- doubles from their rendering ------------------------------------------

// The digits of a "% .<precision>E" rendering at digits, the decimal exponent
// returned; text must hold 48 bytes.
int rendered_digits(double x, int precision, char* text, char* digits)
{
    size_t length = format_e(x, precision, text);
    size_t letter = static_cast<size_t>(precision) + 3;
    digits[0] = text[1];
    std::memcpy(digits + 1, text + 3, static_cast<size_t>(precision));
    int e = 0;
    std::from_chars(text + letter + 2, text + length, e);
    return text[letter + 1] == '-' ? -e : e;
}

int significant_count(const char* digits, int count)
{
    while (count > 0 && digits[count - 1] == '0')
        --count;
    return count;
}

// A block of digit characters held in one word, the first in its lowest
// byte: the seven of a single in 64 bits, up to sixteen in 128.
static_assert(std::endian::native == std::endian::little, "digit words are stored lowest byte first");

template <typename Word>
void store(char* out, Word word)
{
    std::memcpy(out, &word, sizeof word);
}

template <typename Word>
constexpr Word all_zero_digits()
{
    Word word = 0;
    for (size_t i = 0; i < sizeof(Word); ++i)
        word = word << 8 | '0';
    return word;
}

// What num_chars_layout writes, from the digits as a word ("0"s after the
// significant ones) and with count and width at most the word's bytes. It
// stores whole words: at out there must be room for 2 * sizeof(Word) bytes,
// or for 16 with a 64-bit word and a width of 7 at most; bytes past the text
// are left as the words leave them.
template <typename Word>
size_t layout(Word digits, int count, int exponent, int width, char letter, char* out)
{
    if (exponent < width && count - exponent - 1 <= width) {   // fixed, with no zero before the point
        if (exponent >= 0) {
            store(out, digits);   // the digits before the point, "0"s where needed
            if (count <= exponent + 1)
                return static_cast<size_t>(exponent) + 1;
            out[exponent + 1] = '.';
            store(out + exponent + 2, digits >> (8 * (exponent + 1)));
            return static_cast<size_t>(count) + 1;
        }
        out[0] = '.';
        store(out + 1, all_zero_digits<Word>());   // the -exponent - 1 zeros after the point
        store(out - exponent, digits);
        return static_cast<size_t>(count - exponent);
    }
    out[0] = static_cast<char>(digits);
    size_t n = 1;
    if (count > 1) {
        out[1] = '.';
        store(out + 2, digits >> 8);
        n = static_cast<size_t>(count) + 1;
    }
    out[n++] = letter;
    out[n++] = exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 100)
        out[n++] = static_cast<char>('0' + magnitude / 100);
    out[n++] = static_cast<char>('0' + magnitude / 10 % 10);
    out[n++] = static_cast<char>('0' + magnitude % 10);
    return n;
}

// ---- singles from 1E-09 to below 1E+07 in one exact product ------------------

// A single v from 10^-9 up to below 10^7 is m * 2^x with m below 2^24 and a
// decimal exponent e from -9 to 6. Its seven digits are v * 10^k rounded,
// k = 6 - e, and v * 10^k * 2^40 is m times the whole number 5^k * 2^(x + k
// + 40), below 10^7 * 2^40 < 2^64: exact in 64 bits. Integers only: no
// rounding mode or precision setting of the floating-point unit comes in.
constexpr int product_lowest = -9;   // the decimal exponents it covers
constexpr int product_highest = 6;
constexpr int product_point = 40;   // the bits of the product after the point

constexpr uint64_t power_of_five(int k)
{
    uint64_t power = 1;
    for (int i = 0; i < k; ++i)
        power *= 5;
    return power;
}

// A binade (the singles of one binary exponent) holds at most one power of
// ten, so its singles have one of two decimal exponents, the higher one from
// a threshold up. What the product needs of each binade, by its biased
// exponent; zero where the product does not reach.
struct Binade {
    uint64_t factor[2];   // 5^k * 2^(x + k + 40) for the lower exponent and for the higher one
    uint32_t threshold;   // the bits of the first single of the higher exponent, or above the binade
    int32_t lower_exponent;
};

// The factor of v * 10^k * 2^40 = m * factor for the singles of a binade with
// decimal exponent e, or 0 where it would not be whole or e is outside.
constexpr uint64_t product_factor(int biased, int e)
{
    int twos = biased - 150 + (6 - e) + product_point;
    if (e < product_lowest || e > product_highest || twos < 0)
        return 0;
    return power_of_five(6 - e) << twos;
}

constexpr std::array<Binade, 256> binades = [] {
    std::array<Binade, 256> table{};
    for (int biased = 1; biased < 255; ++biased) {
        int e = ((biased - 127) * 78913) >> 18;   // the floor of the binary exponent * log10(2)
        if (e + 1 < product_lowest || e > product_highest)
            continue;
        table[static_cast<size_t>(biased)] = {{product_factor(biased, e), product_factor(biased, e + 1)},
                                              decimal_thresholds[static_cast<size_t>(e + 1 - decimal_lowest)],
                                              e};
    }
    return table;
}();

// The bits of the smallest single at or above 10^-9 and of the smallest at
// or above 10^7: the magnitudes the product covers lie from the first to
// below the second.
constexpr uint32_t product_bits_lowest = decimal_thresholds[static_cast<size_t>(product_lowest - decimal_lowest)];
constexpr uint32_t product_bits_highest = decimal_thresholds[static_cast<size_t>(product_highest + 1 - decimal_lowest)];

// Every single the product covers has its factor: the lowest one's binade
// needs it for the higher exponent, the highest one's for the lower.
static_assert(binades[product_bits_lowest >> 23]
                  .factor[product_bits_lowest >= binades[product_bits_lowest >> 23].threshold ? 1 : 0] != 0);
static_assert(binades[(product_bits_highest - 1) >> 23].factor[0] != 0);

// Seven digits as characters in one word, the first in its lowest byte,
// made as head[n / 10^4] | tail[n % 10^4]: the first three digits in bytes
// 0 to 2, the last four in bytes 3 to 6. Byte 7, never part of a text, holds
// how many of the seven there are up to the last that is not "0", as a run
// of that many low bits: the two parts' runs, or-ed, give the longer one.
struct SevenDigitParts {
    std::array<uint64_t, 1000> head;
    std::array<uint64_t, 10000> tail;
};

// The length of a run of low bits: the count in byte 7 of the parts above.
constexpr std::array<uint8_t, 128> run_lengths = [] {
    std::array<uint8_t, 128> table{};
    for (size_t run = 0; run < table.size(); ++run)
        table[run] = static_cast<uint8_t>(std::bit_width(run));
    return table;
}();

// The length of a fixed text with count digits, point of them before the
// point (both from 0 to 7): the point is shown only with digits after it.
constexpr std::array<uint8_t, 64> fixed_lengths = [] {
    std::array<uint8_t, 64> table{};
    for (int count = 0; count < 8; ++count) {
        for (int point = 0; point < 8; ++point)
            table[static_cast<size_t>(8 * count + point)] = static_cast<uint8_t>(count > point ? count + 1 : point);
    }
    return table;
}();

constexpr SevenDigitParts seven_digit_parts = [] {
    auto count_run = [](uint64_t count) { return ((uint64_t{1} << count) - 1) << 56; };
    auto significant = [](uint32_t n, uint64_t digits) {   // of n's digits, up to the last not "0"
        uint64_t count = n == 0 ? 0 : digits;
        for (uint32_t rest = n; rest != 0 && rest % 10 == 0; rest /= 10)
            --count;
        return count;
    };
    SevenDigitParts parts{};
    for (uint32_t n = 0; n < 1000; ++n)
        parts.head[n] =
            ('0' + n / 100) | ('0' + n / 10 % 10) << 8 | ('0' + n % 10) << 16 | count_run(significant(n, 3));
    for (uint32_t n = 0; n < 10000; ++n) {
        uint64_t chars =
            ('0' + n / 1000) | ('0' + n / 100 % 10) << 8 | ('0' + n / 10 % 10) << 16 | ('0' + n % 10) << 24;
        parts.tail[n] = chars << 24 | count_run(n == 0 ? 0 : 3 + significant(n, 4));
    }
    return parts;
}();

constexpr uint64_t zero_chars = 0x3030303030303030;   // eight "0"s

// The text of a positive or negative single whose magnitude's bits lie from
// product_bits_lowest to below product_bits_highest, with the sign position
// first (a blank or "-"), or without it when blank is false and the value is
// not negative. The characters are stored where they stay, in words that
// reach at most 16 bytes past out.
size_t product_text(uint32_t bits, bool blank, char* out)
{
    uint32_t magnitude = bits & 0x7FFFFFFF;
    int biased = static_cast<int>(magnitude >> 23);
    uint64_t mantissa = (magnitude & 0x7FFFFF) | 0x800000;
    const Binade& binade = binades[static_cast<size_t>(biased)];
    int higher = magnitude >= binade.threshold ? 1 : 0;
    int e = binade.lower_exponent + higher;
    uint64_t factor = higher != 0 ? binade.factor[1] : binade.factor[0];   // chosen, not indexed: measured faster
    uint64_t scaled = mantissa * factor;                                   // v * 10^k * 2^40
    uint64_t odd = (scaled >> product_point) & 1;
    constexpr uint64_t below_half = (uint64_t{1} << (product_point - 1)) - 1;
    uint64_t whole = (scaled + below_half + odd) >> product_point;   // to nearest, a half to even
    if (whole == 10000000) {   // rounded up to the next power of ten (never to 10^7: singles next to it are whole)
        whole = 1000000;
        ++e;
    }
    auto seven = static_cast<uint32_t>(whole);
    uint32_t high = seven / 10000;   // three digits
    uint32_t low = seven % 10000;    // four
    uint64_t chars = seven_digit_parts.head[high] | seven_digit_parts.tail[low];
    int count = run_lengths[chars >> 56];   // to the last digit not "0"
    bool negative = (bits >> 31) != 0;
    out[0] = negative ? '-' : ' ';   // overwritten by the digits when there is no sign
    size_t sign = blank || negative ? 1 : 0;
    char* at = out + sign;
    if (e >= 0) {   // fixed, the point after the first e + 1 digits
        int point = e + 1;
        store(at, chars);
        store(at + point, uint64_t{'.'} | chars >> (8 * point) << 8);
        return sign + fixed_lengths[static_cast<size_t>(8 * count + point)];
    }
    if (count - e <= 8) {   // fixed, zeros between the point and the digits
        int zeros = -e - 1;
        store(at, uint64_t{'.'} | zero_chars << 8);
        store(at + 1 + zeros, chars);
        return sign + static_cast<size_t>(1 + zeros + count);
    }
    // The exponent form, which below 10^7 is only for values below 1.
    auto exponent = static_cast<uint32_t>('E' | '-' << 8 | ('0' - e / 10) << 16 | ('0' - e % 10) << 24);
    store(at, (chars & 0xFF) | uint64_t{'.'} << 8 | chars >> 8 << 16);   // the first digit, the point, the rest
    int mantissa_length = count > 1 ? count + 1 : 1;
    store(at + mantissa_length, exponent);
    return sign + static_cast<size_t>(mantissa_length) + 4;
}

// The single text of a value outside the product's range, with or without
// the blank of its sign position.
[[gnu::noinline]] size_t wide_single_text(float value, bool blank, char* out)
{
    uint32_t bits = std::bit_cast<uint32_t>(value);
    uint32_t magnitude = bits & 0x7FFFFFFF;
    size_t sign = blank || (bits >> 31) != 0 ? 1 : 0;   // characters before the digits
    if (magnitude >= 0x7F800000) {
        char text[48];
        size_t length = nonfinite_text(value, text);
        size_t skip = text[0] == ' ' && !blank ? 1 : 0;
        return copy_text(text + skip, length - skip, out);
    }
    if (magnitude == 0)   // zero, of either sign
        return blank ? copy_text(" 0", 2, out) : copy_text("0", 1, out);
    int e = 0;
    uint32_t n = seven_digits(magnitude, &e);
    out[0] = (bits >> 31) != 0 ? '-' : ' ';   // overwritten by the digits when there is no sign
    return sign + layout(seven_digit_word(n), significant_of_seven(n), e, 7, 'E', out + sign);
}

// The single text, with or without the blank of its sign position.
size_t single_text(float value, bool blank, char* out)
{
    uint32_t bits = std::bit_cast<uint32_t>(value);
    uint32_t magnitude = bits & 0x7FFFFFFF;
    if (magnitude - product_bits_lowest < product_bits_highest - product_bits_lowest)   // from 10^-9 to below 10^7
        return product_text(bits, blank, out);
    return wide_single_text(value, blank, out);
}

}   // namespace

size_t num_chars_layout(const char* digits, int count, int exponent, int width, char letter, char* out)
{
    char padded[sizeof(Product)];
    std::memset(padded, '0', sizeof padded);
    std::memcpy(padded, digits, static_cast<size_t>(count));
    Product word = 0;
    std::memcpy(&word, padded, sizeof word);
    char text[2 * sizeof(Product)];
    size_t length = layout(word, count, exponent, width, letter, text);
    std::memcpy(out, text, length);
    return length;
}

size_t num_chars_i64(int64_t value, char* out)
{
    return integer_text(value, out, num_chars_room_i64);
}

size_t num_chars_i32(int32_t value, char* out)
{
    return integer_text(value, out, num_chars_room_i32);
}

size_t num_chars_u8(uint32_t value, char* out)
{
    return integer_text(static_cast<int32_t>(value & 0xFF), out, num_chars_room_u8);
}

size_t num_chars_single(float value, char* out)
{
    return single_text(value, true, out);
}

size_t num_chars_single_trimmed(float value, char* out)
{
    return single_text(value, false, out);
}

size_t num_chars_double(double value, char* out)
{
    if (is_short_whole(value, 1e15))   // at most fifteen digits: exact in "%.15E", no sixteenth "9"
        return integer_text(static_cast<int64_t>(value), out, num_chars_room_double);
    if (!std::isfinite(value))
        return nonfinite_text(value, out);
    char text[48];
    char digits[16];
    int e = rendered_digits(value, 15, text, digits);
    int s = significant_count(digits, 16);
    if (digits[15] == '9') {   // a sixteenth "9": the fifteen-digit rendering instead
        char fifteen[16];
        int fifteen_e = rendered_digits(value, 14, text, fifteen);
        // A value of sixteen whole digits keeps its sixteen: its fixed form
        // shows every whole digit, rounded at the units, not at the tens.
        if (!(e == 15 && fifteen_e == 15)) {
            std::memcpy(digits, fifteen, 15);
            e = fifteen_e;
            s = significant_count(digits, 15);
        }
    }
    if (s == 0)   // zero, of either sign
        return copy_text(" 0", 2, out);
    out[0] = std::signbit(value) ? '-' : ' ';
    return 1 + num_chars_layout(digits, s, e, 16, 'D', out + 1);
}
