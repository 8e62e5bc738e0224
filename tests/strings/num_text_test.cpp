// Number texts: the integer texts, the single and double texts for typical
// values, their properties over many random values (read back, shape, choice
// of form), the equality of the fast renderings with the C formats, the texts
// of infinities and NaNs, rounding to an integer and the subscript check.
#include <cfenv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "store_fixture.h"
#include "strings/c_format.h"
#include "strings/num_chars.h"
#include "strings/num_text.h"
#include "strings/string_ops.h"

namespace {

using NumText = StoreTest;

// Copies the characters out before the release, so the returned string does not depend on the
// descriptor. Every number text made here goes through this step, which matters in loops that make
// hundreds of thousands of them.
std::string text_and_release(StringDesc* d)
{
    std::string text = text_of(d);
    temp_release_to(1, 0);
    return text;
}

std::string single_text(float x)
{
    return text_and_release(num_text_single(x));
}

std::string double_text(double x)
{
    return text_and_release(num_text_double(x));
}

TEST_F(NumText, integer_texts_have_a_sign_position)
{
    // The values in this table fit in 32 bits, so both widths can be checked from one row; the
    // 64-bit extremes follow separately.
    struct Case {
        int64_t value;
        const char* i64;
        const char* i32;
    };
    const Case cases[] = {
        {0, " 0", " 0"},
        {42, " 42", " 42"},
        {-42, "-42", "-42"},
        {2147483647, " 2147483647", " 2147483647"},
        {-2147483648LL, "-2147483648", "-2147483648"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_and_release(num_text_i64(c.value)), c.i64);
        EXPECT_EQ(text_and_release(num_text_i32(static_cast<int32_t>(c.value))), c.i32);
    }
    EXPECT_EQ(text_and_release(num_text_i64(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(text_and_release(num_text_i64(INT64_MAX)), " 9223372036854775807");
    EXPECT_EQ(text_and_release(num_text_i64(1234567890123LL)), " 1234567890123");

    struct ByteCase {
        uint32_t value;
        const char* text;
    };
    // Only the low byte counts: 256 is 0x100 and gives 0, and 0xFFFFFF80 keeps 0x80, which is 128.
    const ByteCase bytes[] = {{0, " 0"}, {7, " 7"}, {255, " 255"}, {256, " 0"}, {0xFFFFFF80u, " 128"}};
    for (const ByteCase& c : bytes)
        EXPECT_EQ(text_and_release(num_text_u8(c.value)), c.text) << c.value;
}

TEST_F(NumText, real_texts_of_typical_values)
{
    struct Case {
        double value;
        const char* single;
        const char* dbl;
    };
    // Singles show up to seven significant digits and doubles up to sixteen, which is why 12345678
    // needs an exponent as a single but not as a double. The form also depends on the decimals
    // needed: 0.00000001 takes eight, too many for a single's fixed form, yet few enough for a
    // double's.
    const Case cases[] = {
        {0.0, " 0", " 0"},
        {-0.0, " 0", " 0"},
        {1, " 1", " 1"},
        {-1.5, "-1.5", "-1.5"},
        {0.1, " .1", " .1"},
        {-0.5, "-.5", "-.5"},
        {12.5, " 12.5", " 12.5"},
        {100, " 100", " 100"},
        {-123.456, "-123.456", "-123.456"},
        {3.14159265, " 3.141593", " 3.14159265"},
        {123456.7, " 123456.7", " 123456.7"},
        {1234567, " 1234567", " 1234567"},
        {12345678, " 1.234568E+07", " 12345678"},
        {10000000, " 1E+07", " 10000000"},
        {0.001, " .001", " .001"},
        {0.00001, " .00001", " .00001"},
        {0.0000001, " .0000001", " .0000001"},
        {0.00000001, " 1E-08", " .00000001"},
        {0.000000015, " 1.5E-08", " .000000015"},
        {1E20, " 1E+20", " 1D+20"},
        {-1E38, "-1E+38", "-1D+38"},
        {0.30000001, " .3", " .30000001"},
        {1E100, " INF", " 1D+100"},   // a single overflows to infinity,
        {1E-100, " 0", " 1D-100"},
        {-2.5E-300, " 0", "-2.5D-300"},
        {DBL_MAX, " INF", " 1.797693134862316D+308"},
        {DBL_TRUE_MIN, " 0", " 4.940656458412465D-324"},
        {0.1 + 0.2, " .3", " .3"},
        {0.1 + 0.7, " .8", " .8"},   // .7999999999999999: a ninth sixteenth digit leaves fifteen
        {1.0 / 3, " .3333333", " .3333333333333333"},
        {2.0 / 3, " .6666667", " .6666666666666666"},
        {9999999999999999.0, " 1E+16", " 1D+16"},
        {1234567890123459.0, " 1.234568E+15", " 1234567890123459"},
    };
    for (const Case& c : cases) {
        // Narrowing comes first, so the single column describes the nearest float and not the
        // value in the table; 1E-100 has already become 0 here.
        float single = static_cast<float>(c.value);
        EXPECT_EQ(single_text(single), c.single) << c.value;
        EXPECT_EQ(double_text(c.value), c.dbl) << c.value;
    }
}

// The single text with and without its blank where a fast path ends or its
// layout changes: the edges of the values made in one product (1E-09 and
// 1E+07), a rounding up into the next power of ten, the switch between the
// fixed and the exponent form after the point, exact halves (to the even
// digit), the longest texts; each written into a buffer whose bytes past the
// room must stay as they were.
TEST(num_chars_single, texts_at_the_edges_of_each_form_stay_in_their_room)
{
    struct Case {
        uint32_t bits;
        const char* text;   // with the blank; the trimmed text drops it
    };
    // clang-format off
    const Case cases[] = {
        {0x3089705E, " 9.999999E-10"},
        {0x3089705F, " 1E-09"},          // the largest single below 1E-09, rounded up to it
        {0x30897060, " 1E-09"},          // the smallest at or above it
        {0x4B18967F, " 9999999"},        // the largest single below 1E+07
        {0x4B189680, " 1E+07"},
        {0x38D1B717, " .0001"},          // 9.99999975E-05: seven nines and more round up to 1E-04
        {0x38D1B716, " 9.999999E-05"},
        {0x3F7FFFFF, " .9999999"},       // .99999994
        {0x3DCCCCCC, " 9.999999E-02"},   // below .1: eight places would follow the point
        {0x3DCCCCCD, " .1"},
        {0x3C4A4533, " .0123456"},       // seven places after the point, the most in the fixed form
        {0x3C4A4589, " 1.234568E-02"},   // one digit more: the exponent form
        {0xB3D6BF95, "-.0000001"},
        {0x33D6BF94, " 9.999999E-08"},
        {0x3280D959, " 1.5E-08"},
        {0x49800004, " 1048576"},        // 1048576.5: a half, to the even digit
        {0x4980000C, " 1048578"},        // 1048577.5
        {0x4B000001, " 8388609"},        // whole, with the least shift after the product
        {0xC996B438, "-1234567"},        // seven digits before the point
        {0xC7F1205A, "-123456.7"},
        {0xB0A9AD77, "-1.234567E-09"},   // the longest exponent form of the product's range
        {0x80000000, " 0"},              // minus zero
        {0x00000001, " 1.401298E-45"},   // the smallest subnormal
        {0xFF7FFFFF, "-3.402823E+38"},
    };
    // clang-format on
    for (const Case& c : cases) {
        float value;
        std::memcpy(&value, &c.bits, sizeof value);
        std::string expected = c.text;
        std::string trimmed = expected[0] == ' ' ? expected.substr(1) : expected;
        for (bool blank : {true, false}) {
            char out[num_chars_room_single + 16];
            std::memset(out, '#', sizeof out);
            size_t length = blank ? num_chars_single(value, out) : num_chars_single_trimmed(value, out);
            EXPECT_EQ(std::string(out, length), blank ? expected : trimmed) << std::hex << c.bits;
            EXPECT_EQ(std::string(out + num_chars_room_single, 16), std::string(16, '#')) << std::hex << c.bits;
        }
    }
}

// The digits come from integers alone: the same texts under every rounding
// mode of the floating-point unit, on either side of 1E-09 and 1E+07.
TEST(num_chars_single, texts_do_not_depend_on_the_rounding_mode)
{
    std::mt19937 random(17);
    std::vector<float> values = {1.5f, -0.25f, 1048576.5f, 1048577.5f, 0.1f, 1e-9f, 9999999.0f, 12345678.0f, 1e-20f};
    for (int i = 0; i < 20000; ++i) {
        uint32_t bits = static_cast<uint32_t>(random());
        float x;
        std::memcpy(&x, &bits, sizeof x);
        values.push_back(x);
        values.push_back(static_cast<float>(random() % 20000000) / (i % 2 == 0 ? 1.0f : 64.0f));   // halves too
    }
    auto texts = [&values] {
        std::vector<std::string> all;
        for (float x : values) {
            char out[num_chars_room_single];
            all.emplace_back(out, num_chars_single(x, out));
            all.emplace_back(out, num_chars_single_trimmed(x, out));
        }
        return all;
    };
    std::vector<std::string> nearest = texts();
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        std::vector<std::string> other = texts();
        std::fesetround(FE_TONEAREST);
        for (size_t i = 0; i < other.size(); ++i)
            ASSERT_EQ(other[i], nearest[i]) << "mode " << mode << ", value " << values[i / 2];
    }
}

// A positive text loses its leading blank, while a negative one has its minus sign in that place
// and stays whole.
TEST_F(NumText, ltrim_removes_the_sign_blank_only)
{
    EXPECT_EQ(text_and_release(string_ltrim(num_text_single(12.5f))), "12.5");
    EXPECT_EQ(text_and_release(string_ltrim(num_text_double(-0.25))), "-.25");
    EXPECT_EQ(text_and_release(string_ltrim(num_text_i32(7))), "7");
}

// ---------------------------------------------------------------------------
// Properties over random values

struct Shape {
    bool exponent_form = false;
    // In the fixed form this is the whole text after the sign, since there is no exponent letter
    // to cut at.
    std::string mantissa;   // after the sign
    std::string exponent;   // digits after the exponent sign
};

// Splits a real text and checks what every text must look like.
Shape check_shape(const std::string& text, char letter, double x)
{
    // The checks below are EXPECT and not ASSERT, because a fatal assertion returns without a
    // value and so cannot stand in a function that returns a Shape.
    Shape shape;
    EXPECT_GE(text.size(), 2u) << text;
    // Negative zero has its sign bit set but must show a blank, hence the extra test against 0.
    EXPECT_EQ(text[0], std::signbit(x) && x != 0 ? '-' : ' ') << text;
    std::string body = text.substr(1);
    // Singles are searched for E and doubles for D. When the letter is absent, find gives npos,
    // and substr(0, npos) then takes the whole body.
    size_t at = body.find(letter);
    shape.exponent_form = at != std::string::npos;
    shape.mantissa = body.substr(0, at);
    if (shape.exponent_form) {
        EXPECT_TRUE(body[at + 1] == '+' || body[at + 1] == '-') << text;
        shape.exponent = body.substr(at + 2);
        // Exponents are padded to two digits and grow to three only when needed, as in 1E+07 and
        // 1D-324.
        EXPECT_GE(shape.exponent.size(), 2u) << text;
        EXPECT_LE(shape.exponent.size(), 3u) << text;
        // Scientific mantissas have one digit before the point, and by the next check that digit
        // is not zero.
        EXPECT_TRUE(shape.mantissa.size() == 1 || shape.mantissa[1] == '.') << text;
        EXPECT_NE(shape.mantissa[0], '0') << text;
    }
    size_t point = shape.mantissa.find('.');
    if (point != std::string::npos) {
        EXPECT_LT(point + 1, shape.mantissa.size()) << "a point with nothing after it: " << text;
        EXPECT_NE(shape.mantissa.back(), '0') << "trailing zero: " << text;
    }
    // Fixed texts below one start with the point, as in .5; the lone 0 is the one text allowed to
    // begin with a zero.
    if (!shape.exponent_form && body != "0") {
        EXPECT_NE(body[0], '0') << "a zero before the point: " << text;
    }
    for (char c : shape.mantissa)
        EXPECT_TRUE((c >= '0' && c <= '9') || c == '.') << text;
    return shape;
}

// strtod does not know D as an exponent letter, so the letter becomes E in this function's own
// copy. The leading blank needs no care because strtod skips white space.
double read_back(std::string text, char letter)
{
    for (char& c : text)
        if (c == letter)
            c = 'E';
    return std::strtod(text.c_str(), nullptr);
}

// The C library's rounding of x to digits significant digits, with its
// decimal exponent and count of significant digits.
struct Rounded {
    double value;
    int exponent;
    // Counts the digits left once trailing zeros are dropped; it is 0 when all digits are zero.
    int significant;
    std::string digits;
};

// Supplies the expected value and the numbers from which the checks derive the form. For 12.5 and
// seven digits the text is 1.250000e+01, giving exponent 1, digits 1250000 and significant 3. The
// argument must be finite: the text of an infinity or NaN has no e, and strchr would return null.
Rounded c_rounding(double x, int digits)
{
    char text[64];
    // One digit stands before the point, so the precision is one less than the digits wanted.
    std::snprintf(text, sizeof text, "%.*e", digits - 1, x);
    Rounded r{};
    r.value = std::strtod(text, nullptr);
    const char* e = std::strchr(text, 'e');
    r.exponent = std::atoi(e + 1);
    for (const char* p = text; p < e; ++p)
        if (*p >= '0' && *p <= '9')
            r.digits += *p;
    // For all zeros find_last_not_of returns npos, and adding 1 wraps it to 0.
    r.significant = static_cast<int>(r.digits.find_last_not_of('0') + 1);
    return r;
}

// Takes the C library as the reference: the text must read back as the value rounded to seven
// digits, and its form must follow from that rounding.
void check_single(float value)
{
    double x = value;
    std::string text = single_text(value);
    Shape shape = check_shape(text, 'E', x);
    Rounded r = c_rounding(x, 7);
    ASSERT_EQ(read_back(text, 'E'), r.value) << text << " for " << x;
    if (x == 0) {
        ASSERT_EQ(text, " 0");
        return;
    }
    // The fixed form has room for seven whole digits and seven decimals; significant - exponent -
    // 1 is the number of decimals needed. For 0.0000001 that is 1 + 7 - 1 = 7, still fixed, and
    // for 0.000000015 it is 2 + 8 - 1 = 9, so an exponent is used.
    bool exponent_expected = r.exponent > 6 || r.significant - r.exponent - 1 > 7;
    ASSERT_EQ(shape.exponent_form, exponent_expected) << text << " for " << x;
}

// Follows check_single with sixteen digits, plus two special cases: a last digit of 9, and whole
// parts of sixteen digits.
void check_double(double x)
{
    std::string text = double_text(x);
    Shape shape = check_shape(text, 'D', x);
    if (x == 0) {
        ASSERT_EQ(text, " 0");
        return;
    }
    Rounded r = c_rounding(x, 16);
    // A sixteenth digit of 9 means rounding again from x to fifteen. The sum 0.1 + 0.7 gives
    // 7999999999999999 first and then 800000000000000, so the text is .8. The exponent may change
    // as well, which is why the form is judged from the new r.
    if (r.digits[15] == '9')
        r = c_rounding(x, 15);
    double expected = r.value;
    size_t point = shape.mantissa.find('.');
    size_t whole_digits = point == std::string::npos ? shape.mantissa.size() : point;
    // The fifteen-digit rounding must not be expected here: 1234567890123459 ends in 9 and would
    // become 1234567890123460, yet its text keeps all sixteen digits.
    if (!shape.exponent_form && whole_digits == 16) {   // the fixed rendering shows the whole integer part
        char whole[64];
        std::snprintf(whole, sizeof whole, "%.0f", x);
        expected = std::strtod(whole, nullptr);
    }
    ASSERT_EQ(read_back(text, 'D'), expected) << text << " for " << x;
    // Same rule as for singles, with sixteen whole digits and sixteen decimals. One third needs
    // exactly sixteen decimals and stays fixed; 1e-17 needs seventeen and gets an exponent.
    bool exponent_expected = r.exponent > 15 || r.significant - r.exponent - 1 > 16;
    ASSERT_EQ(shape.exponent_form, exponent_expected) << text << " for " << x;
}

// Copies the bytes, since reading an object through a pointer to another type would be undefined.
// Both types must have the same size; the calls pair uint32_t with float and uint64_t with double.
template <typename Bits, typename Real>
Real from_bits(Bits bits)
{
    Real x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

TEST_F(NumText, whole_numbers_are_their_digits)
{
    struct Case {
        double value;
        const char* single;
        const char* dbl;
    };
    // clang-format off
    const Case cases[] = {
        {1,                " 1",        " 1"},
        {-7,               "-7",        "-7"},
        {1000000,          " 1000000",  " 1000000"},
        {9999999,          " 9999999",  " 9999999"},
        {-9999999,         "-9999999",  "-9999999"},
        {10000000,         " 1E+07",    " 10000000"},
        {16777217,         " 1.677722E+07", " 16777217"},
        {999999999999999,  " 1E+15",    " 999999999999999"},
        {1e15,             " 1E+15",    " 1000000000000000"},
        {9007199254740992.0, " 9.007199E+15", " 9007199254740992"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // 16777217 is 2^24 + 1, which a float cannot hold; it narrows to 16777216 and hence shows
        // 1.677722E+07.
        EXPECT_EQ(single_text(static_cast<float>(c.value)), c.single) << c.value;
        EXPECT_EQ(double_text(c.value), c.dbl) << c.value;
    }
    std::mt19937 random(11);
    for (int i = 0; i < 100000; ++i) {
        // Gives -10000000 to 10000000, both included. These lie below 2^24 in magnitude, so the
        // conversion to float is exact, and the ends reach the first value that needs an exponent.
        int32_t whole = static_cast<int32_t>(random() % 20000001) - 10000000;
        ASSERT_NO_FATAL_FAILURE(check_single(static_cast<float>(whole)));
        // The product stays below 1.3e15 and thus below 2^53, so it is an exact whole number.
        ASSERT_NO_FATAL_FAILURE(check_double(static_cast<double>(random()) * static_cast<double>(random() % 300000)));
    }
}

TEST_F(NumText, singles_next_to_a_decimal_half)
{
    // Seven-digit values with a half after them, scaled by powers of ten: the
    // floats on and around them are where a rounding shortcut would go wrong.
    std::mt19937 random(13);
    for (int i = 0; i < 20000; ++i) {
        // Ranges from 1000000.5 to 9999999.5, so the half sits just after the seventh digit.
        double half = (1000000 + static_cast<double>(random() % 9000000)) + 0.5;
        // The power runs from -22 to 22, which keeps the results within a float's normal range.
        double scaled = half * std::pow(10.0, static_cast<int>(random() % 45) - 22);
        float x = static_cast<float>(scaled);
        // Checks the float and its direct neighbours on both sides, since scaling and narrowing
        // may land on either side of the half.
        for (float y : {std::nextafter(x, 0.0f), x, std::nextafter(x, 1e38f)})
            ASSERT_NO_FATAL_FAILURE(check_single(y));
    }
}

// Random bits spread over all exponents and signs, so few values fall where the fixed form
// applies; the later loops add those.
TEST_F(NumText, single_texts_of_random_bit_patterns)
{
    std::mt19937 random(7);
    const float specials[] = {0.0f,  -0.0f,         FLT_MIN, FLT_MAX,    -FLT_MAX,   FLT_TRUE_MIN, -FLT_TRUE_MIN,
                              1e-8f, 9.9999999e-9f, 1e7f,    9999999.0f, 9999999.5f, 1e6f,         0.3f};
    for (float x : specials)
        ASSERT_NO_FATAL_FAILURE(check_single(x)) << x;
    for (int i = 0; i < 300000; ++i) {
        float x = from_bits<uint32_t, float>(static_cast<uint32_t>(random()));
        // Infinities and NaNs have no digits for c_rounding to work on; a separate test covers
        // their texts.
        if (!std::isfinite(x))
            continue;
        ASSERT_NO_FATAL_FAILURE(check_single(x));
    }
    // Many more in the range where the fixed form is chosen.
    std::uniform_real_distribution<double> exponent(-10, 8);
    // Powers between 1e-10 and 1e8 reach past both limits of the fixed form, and alternate signs
    // exercise both signs.
    for (int i = 0; i < 100000; ++i) {
        float x = static_cast<float>(std::pow(10.0, exponent(random)));
        ASSERT_NO_FATAL_FAILURE(check_single(i % 2 != 0 ? x : -x));
    }
    for (int i = 0; i < 20000; ++i)   // whole numbers and short decimals
        ASSERT_NO_FATAL_FAILURE(check_single(static_cast<float>(random() % 100000000) / (i % 5 == 0 ? 1000.0f : 1.0f)));
}

TEST_F(NumText, double_texts_of_random_bit_patterns)
{
    std::mt19937_64 random(11);
    // Several entries sit on a limit. 0.99999999999999994 has sixteen nines at first and rounds
    // again to 1, while 4503599627370499 ends in 9 but must keep its sixteen whole digits.
    const double specials[] = {0.0,
                               -0.0,
                               DBL_MIN,
                               DBL_MAX,
                               -DBL_MAX,
                               DBL_TRUE_MIN,
                               1e15,
                               1e16,
                               9999999999999998.0,
                               999999999999999.9,
                               0.1,
                               1e-17,
                               1.5e-17,
                               0.99999999999999994,
                               4503599627370499.0};
    for (double x : specials)
        ASSERT_NO_FATAL_FAILURE(check_double(x)) << x;
    for (int i = 0; i < 300000; ++i) {
        double x = from_bits<uint64_t, double>(random());
        if (!std::isfinite(x))
            continue;
        ASSERT_NO_FATAL_FAILURE(check_double(x));
    }
    // Exponents from -19 to 18 pass both changes of form, near 1e-17 and at 1e16.
    std::uniform_real_distribution<double> exponent(-19, 18);
    for (int i = 0; i < 100000; ++i) {
        double x = std::pow(10.0, exponent(random));
        ASSERT_NO_FATAL_FAILURE(check_double(i % 2 != 0 ? x : -x));
    }
    for (int i = 0; i < 50000; ++i) {   // single values widened, as the converter's data are
        float single = from_bits<uint32_t, float>(static_cast<uint32_t>(random()));
        if (std::isfinite(single)) {
            ASSERT_NO_FATAL_FAILURE(check_double(single));
        }
    }
}

// Up to 2^53 each whole number is exactly a double, so its text must be its plain digits, with no
// rounding and no exponent.
TEST_F(NumText, every_whole_number_up_to2_to53_is_its_plain_decimal)
{
    std::mt19937_64 random(3);
    auto check = [](uint64_t n) {
        std::string digits = std::to_string(n);
        ASSERT_EQ(double_text(static_cast<double>(n)), std::string(1, ' ').append(digits));
        // For n = 0 this passes negative zero, which must still show a blank.
        ASSERT_EQ(double_text(-static_cast<double>(n)), std::string(1, n == 0 ? ' ' : '-').append(digits));
    };
    for (uint64_t n = 0; n < 2000; ++n)
        ASSERT_NO_FATAL_FAILURE(check(n));
    for (int bit = 0; bit <= 53; ++bit) {
        uint64_t power = uint64_t{1} << bit;
        ASSERT_NO_FATAL_FAILURE(check(power));
        ASSERT_NO_FATAL_FAILURE(check(power - 1));
        // 2^53 + 1 is not a double and would round to a neighbour, so the last power is checked
        // without its successor.
        if (bit < 53) {
            ASSERT_NO_FATAL_FAILURE(check(power + 1));
        }
    }
    // The bound 2^53 is the smaller one and ends the loop after fifteen nines.
    for (uint64_t n = 1; n <= 9999999999999999ull && n <= (uint64_t{1} << 53); n = n * 10 + 9)
        ASSERT_NO_FATAL_FAILURE(check(n));   // 9, 99, 999, ...
    for (int i = 0; i < 200000; ++i) {
        // Choosing a bit length first gives short numbers a fair share; drawing directly below
        // 2^53 would yield almost only fifteen and sixteen digits.
        int bits = static_cast<int>(random() % 53) + 1;
        ASSERT_NO_FATAL_FAILURE(check(random() & ((uint64_t{1} << bits) - 1)));
    }
}

// ---------------------------------------------------------------------------
// The fast renderings give the C library's bytes

std::string c_e(double x, int precision)
{
    char text[64];
    // The blank flag puts a blank where a plus sign would stand, the same sign position the number
    // texts have.
    std::snprintf(text, sizeof text, "% .*E", precision, x);
    return text;
}

// The string's extent comes from what format_e returns, so the comparison with the C text also
// catches a wrong length and needs no terminating zero.
std::string fast_e(double x, int precision)
{
    char text[64];
    return std::string(text, format_e(x, precision, text));
}

std::string c_f(double x, int precision)
{
    char text[512];
    std::snprintf(text, sizeof text, "% .*f", precision, x);
    return text;
}

std::string fast_f(double x, int precision)
{
    char text[512];
    return std::string(text, format_f(x, precision, text, sizeof text));
}

TEST(c_format, scientific_and_fixed_match_the_c_library)
{
    std::mt19937_64 random(5);
    // Precisions 6 and 15 are the seven and sixteen digits of singles and doubles, and 14 is the
    // second rounding after a 9. Fixed texts are compared below 1e17 only; the condition is false
    // for NaNs too, so those go through format_e alone.
    auto compare = [](double x) {
        for (int precision : {6, 14, 15})
            ASSERT_EQ(fast_e(x, precision), c_e(x, precision)) << x;
        if (std::fabs(x) < 1e17) {
            for (int precision = 0; precision <= 16; ++precision)
                ASSERT_EQ(fast_f(x, precision), c_f(x, precision)) << x << " " << precision;
        }
    };
    for (int i = 0; i < 30000; ++i) {
        // Not filtered for finite values, so infinities and NaNs are compared as well when the
        // bits produce them.
        ASSERT_NO_FATAL_FAILURE(compare(from_bits<uint64_t, double>(random())));
        float single = from_bits<uint32_t, float>(static_cast<uint32_t>(random()));
        ASSERT_NO_FATAL_FAILURE(compare(single));                                        // subnormal singles included
        // The shift clears the sign and the eleven exponent bits, leaving only the 52 fraction
        // bits.
        ASSERT_NO_FATAL_FAILURE(compare(from_bits<uint64_t, double>(random() >> 12)));   // subnormal doubles
    }
    // Exact decimal ties at the last digit kept: the even neighbour wins.
    for (int i = 0; i < 15000; ++i) {
        int64_t n = static_cast<int64_t>(random() % 100000000);
        ASSERT_NO_FATAL_FAILURE(compare(static_cast<double>(n) + 0.5));   // ties for "%.0f"
        ASSERT_NO_FATAL_FAILURE(compare(static_cast<double>(n) / 8));     // ties for "%.2f"
        // An odd n over 1024 has exactly ten decimals ending in 5, which is a tie at nine
        // decimals.
        ASSERT_NO_FATAL_FAILURE(compare(static_cast<double>(n) / 1024));
        ASSERT_NO_FATAL_FAILURE(compare(static_cast<double>(n * 10 + 5)));   // ties for "%.6E" when 8 digits
        // Starts at 2^50, so there are sixteen whole digits and the half is the seventeenth. From
        // 2^52 on a double has no room for the half, and the sum rounds to a whole number.
        int64_t big = static_cast<int64_t>(random() % (uint64_t{1} << 52)) + (int64_t{1} << 50);
        ASSERT_NO_FATAL_FAILURE(compare(static_cast<double>(big) + 0.5));   // ties for "%.15E"
        ASSERT_NO_FATAL_FAILURE(compare(-static_cast<double>(big) - 0.5));
    }
    // 12345675 lies midway between 1.234567 and 1.234568 and goes to the even 8; 12345665 goes
    // down to the even 6.
    EXPECT_EQ(fast_e(12345675.0, 6), " 1.234568E+07");
    EXPECT_EQ(fast_e(12345665.0, 6), " 1.234566E+07");
    EXPECT_EQ(fast_f(0.125, 2), " 0.12");
    EXPECT_EQ(fast_f(-2.5, 0), "-2");
    // The renderings keep the minus of a value rounded to zero, as C does, whereas the number text
    // of negative zero has a blank.
    EXPECT_EQ(fast_f(-0.001, 1), "-0.0");
}

TEST_F(NumText, infinities_and_na_ns_take_the_c_librarys_text)
{
    const double values[] = {INFINITY, -INFINITY, NAN, -NAN, std::numeric_limits<double>::signaling_NaN()};
    for (double x : values) {
        std::string expected = c_e(x, 6);
        // The float is widened again for the C format, so both sides start from the same narrowed
        // value.
        EXPECT_EQ(single_text(static_cast<float>(x)), c_e(static_cast<float>(x), 6));
        EXPECT_EQ(double_text(x), c_e(x, 15));
        EXPECT_LE(expected.size(), 16u);
    }
    EXPECT_EQ(single_text(INFINITY), " INF");
    EXPECT_EQ(double_text(-INFINITY), "-INF");
}

// ---------------------------------------------------------------------------
// Rounding and subscripts

TEST(round_to_i64, nearest_with_halves_to_even)
{
    struct Case {
        long double x;
        int64_t rounded;
    };
    // Halves show the rule: 1.5 and 2.5 both give 2. The rows near 2^52 have a half that a double
    // cannot hold there, and the INT64_MAX row needs 64 significant bits, so the table relies on a
    // long double wider than double.
    const Case cases[] = {
        {0.0L, 0},
        {0.4L, 0},
        {0.5L, 0},
        {0.5000001L, 1},
        {1.5L, 2},
        {2.5L, 2},
        {3.5L, 4},
        {-0.5L, 0},
        {-1.5L, -2},
        {-2.5L, -2},
        {-2.6L, -3},
        {81.0L, 81},
        {80.99999L, 81},
        {1e18L, 1000000000000000000},
        {4503599627370496.5L, 4503599627370496},
        {4503599627370497.5L, 4503599627370498},
        {9223372036854775807.0L, INT64_MAX},
        {-9223372036854775808.0L, INT64_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(round_to_i64(c.x), c.rounded) << static_cast<double>(c.x);
    // The result equals the one for the valid input -2^63, so the value alone does not tell a
    // caller that the conversion failed.
    EXPECT_EQ(round_to_i64(1e30L), INT64_MIN) << "outside the range: the processor's indefinite value";
    EXPECT_EQ(round_to_i64(std::numeric_limits<long double>::quiet_NaN()), INT64_MIN);
}

// Seen as unsigned, -1 becomes 2^64 - 1, so a single comparison with the count refuses negative
// offsets and those past the end. A count of 0 admits no offset.
TEST_F(NumText, check_subscript_compares_as_unsigned)
{
    struct Case {
        int64_t offset;
        int64_t count;
        int64_t result;
        int32_t error;
    };
    const Case cases[] = {
        {0, 12, 0, 0}, {11, 12, 11, 0}, {12, 12, 0, 9}, {-1, 12, 0, 9}, {0, 0, 0, 9}, {INT64_MIN, 5, 0, 9},
    };
    for (const Case& c : cases) {
        // Clears the error of the row before, so the number read below belongs to this call. It
        // has to be read, because a refused offset returns 0, which is also the result for the
        // valid offset 0.
        errors_reset();
        EXPECT_EQ(check_subscript(c.offset, c.count), c.result) << c.offset;
        EXPECT_EQ(error_number(pending_error.load()), c.error) << c.offset;
    }
}

}   // namespace
