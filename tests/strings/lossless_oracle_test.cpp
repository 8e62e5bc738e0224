// The lossless texts' judge on known floats: right texts, and wrong ones that
// each break one rule; and its quick decisions from the doubles against the
// exact reader and exact arithmetic next to midpoints, powers of two and the
// ends of the range.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "strings/lossless_oracle.h"

namespace {

using lossless_oracle::Rule;

TEST(lossless_oracle, names_the_rule_a_text_breaks)
{
    struct Case {
        float value;
        const char* text;
        Rule rule;
        const char* detail;   // what should have been chosen, read, or laid out
    };
    const float two_to_minus_96 = std::ldexp(1.0f, -96);   // the nearest 8-digit decimal reads as the float below
    // clang-format off
    const Case cases[] = {
        {0.1f, ".1", Rule::right, ""},
        {0.1f, ".10000000", Rule::laid_out, ".1"},
        {0.1f, "0.1", Rule::laid_out, ".1"},
        {0.1f, "1E-01", Rule::laid_out, ".1"},
        {0.1f, ".1e+00", Rule::laid_out, "not a number text"},
        {0.1f, ".2", Rule::misread, "2.00000003e-01"},
        {0.1f, ".100000001", Rule::shorter_reads, "1e-1"},
        {0.1f, ".1000000015", Rule::too_many_digits, ""},
        {1e-45f, "1E-45", Rule::right, ""},
        {1e-45f, "1.4E-45", Rule::shorter_reads, "1e-45"},
        {1e-45f, "2E-45", Rule::nearer_reads, "1e-45"},   // 2E-45 still reads as the smallest float
        {1e-45f, "7E-46", Rule::misread, "an error"},      // below half the smallest float: zero
        {FLT_MAX, "3.4028235E+38", Rule::right, ""},
        {FLT_MAX, "3.4028234E+38", Rule::nearer_reads, "34028235e31"},
        {FLT_MAX, "3.4028236E+38", Rule::misread, "an error"},   // beyond the largest float's half gap
        {FLT_MIN, "1.1754944E-38", Rule::right, ""},
        {16777216.0f, "16777216", Rule::right, ""},
        {16777216.0f, "1.6777216E+07", Rule::laid_out, "16777216"},
        {16777216.0f, "16777217", Rule::nearer_reads, "16777216e0"},   // a tie the reader gives to the even float
        {16777216.0f, "16777215", Rule::misread, "1.67772150e+07"},
        {123456792.0f, "1.2345679E+08", Rule::right, ""},
        {123456792.0f, "123456790", Rule::laid_out, "1.2345679E+08"},
        {1e20f, "1E+20", Rule::right, ""},
        {1e20f, "1E+020", Rule::laid_out, "1E+20"},
        {1e20f, "1E20", Rule::laid_out, "not a number text"},
        {-1.5f, "-1.5", Rule::right, ""},
        {-1.5f, "1.5", Rule::laid_out, "-1.5"},
        {-1.5e-8f, "-1.5E-08", Rule::right, ""},
        {-1.5e-8f, "-.000000015", Rule::laid_out, "-1.5E-08"},
        {0.0f, "0", Rule::right, ""},
        {0.0f, "-0", Rule::laid_out, "0"},
        {-0.0f, "-0", Rule::right, ""},
        {-0.0f, "0", Rule::laid_out, "-0"},
        // Halfway between two texts of eight digits: the even one.
        {2097152.25f, "2097152.2", Rule::right, ""},
        {2097152.25f, "2097152.3", Rule::odd_of_a_tie, "20971522e-1"},
        {2097152.75f, "2097152.8", Rule::right, ""},
        {-4194303.75f, "-4194303.8", Rule::right, ""},
        {-4194303.75f, "-4194303.7", Rule::odd_of_a_tie, "41943038e-1"},
        // At a power of two the gap below is half the gap above.
        {two_to_minus_96, "1.2621775E-29", Rule::right, ""},
        {two_to_minus_96, "1.2621774E-29", Rule::misread, "1.26217737e-29"},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string detail;
        Rule rule = lossless_oracle::judge(c.value, c.text, &detail);
        EXPECT_EQ(lossless_oracle::rule_name(rule), std::string(lossless_oracle::rule_name(c.rule))) << c.text;
        if (rule == c.rule && rule != Rule::right) {
            EXPECT_EQ(detail, c.detail) << c.text;
        }
    }
}

// Floats where the quick decisions are closest to going wrong: each power of
// two (its gap below half the gap above), the subnormals' ends, the largest
// float, texts halfway between two of eight digits, and random floats.
std::vector<float> hard_floats()
{
    std::vector<float> floats = {std::ldexp(1.0f, -149),
                                 std::ldexp(3.0f, -149),
                                 FLT_MIN,
                                 std::nextafter(FLT_MIN, 0.0f),
                                 FLT_MAX,
                                 std::nextafter(FLT_MAX, 0.0f),
                                 2097152.25f,
                                 4194303.75f,
                                 16777216.0f};
    for (int k = -149; k < 128; ++k) {
        float power = std::ldexp(1.0f, k);
        floats.insert(floats.end(), {power, std::nextafter(power, INFINITY)});
        if (k > -149)
            floats.push_back(std::nextafter(power, 0.0f));
    }
    std::mt19937 random(33);
    for (int i = 0; i < 2000; ++i) {
        float x = std::bit_cast<float>(static_cast<uint32_t>(random()) & 0x7FFFFFFF);
        if (std::isfinite(x) && x != 0)
            floats.push_back(x);
    }
    return floats;
}

// Candidates around x at every length from one to ten digits: the four
// numbers of that many digits nearest x.
template <typename Check>
void for_candidates_around(float x, Check check)
{
    for (int digits = 1; digits <= 10; ++digits) {
        int tens = static_cast<int>(std::floor(std::log10(static_cast<double>(x)))) - digits + 1;
        auto below = static_cast<int64_t>(std::floor(static_cast<double>(x) / std::pow(10.0, tens)));
        for (int64_t d = below - 1; d <= below + 2; ++d) {
            if (d > 0)
                check(static_cast<uint64_t>(d), tens);
        }
    }
}

TEST(lossless_oracle, reads_back_as_the_exact_reader_reads)
{
    for (float x : hard_floats()) {
        lossless_oracle::Exact exact = lossless_oracle::exact_of(x);
        for_candidates_around(x, [&](uint64_t digits, int tens) {
            bool by_reader = lossless_oracle::read_back(digits, tens) == exact.bits;
            EXPECT_EQ(lossless_oracle::reads_back(exact, digits, tens), by_reader)
                << digits << "e" << tens << " for " << std::hexfloat << x;
        });
    }
}

TEST(lossless_oracle, nearer_as_exact_arithmetic_finds)
{
    for (float x : hard_floats()) {
        lossless_oracle::Exact exact = lossless_oracle::exact_of(x);
        for_candidates_around(x, [&](uint64_t digits, int tens) {
            for (uint64_t other : {digits - 1, digits + 1}) {
                // Which of the two is nearer x: the side of x their midpoint is on.
                int side = lossless_oracle::compare_exact((other + digits) * 5, tens - 1, exact.mantissa, exact.twos);
                int expected = side == 0 ? 0 : (other > digits) == (side < 0) ? 1 : -1;
                EXPECT_EQ(lossless_oracle::nearer(exact, other, digits, tens), expected)
                    << other << " against " << digits << "e" << tens << " for " << std::hexfloat << x;
            }
        });
    }
}

TEST(lossless_oracle, compares_decimals_and_binaries_exactly)
{
    struct Case {
        uint64_t decimal;
        int tens;
        uint64_t binary;
        int twos;
        int expected;
    };
    const Case cases[] = {
        {5, -1, 1, -1, 0},            // .5 and 2^-1
        {25, -2, 1, -2, 0},           // .25
        {1, -1, 13421773, -27, -1},   // .1 and the float nearest it, just above
        {1, 38, 0xFFFFFF, 104, -1},   // 1E+38 and the largest float
        {34028236692, 28, 0xFFFFFF, 104, 1},
        {1, -45, 1, -149, -1},   // 1E-45 and the smallest float, 1.40...E-45
        {15, -46, 1, -149, 1},
        {1024, 0, 1, 10, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lossless_oracle::compare_exact(c.decimal, c.tens, c.binary, c.twos), c.expected)
            << c.decimal << "e" << c.tens << " against " << c.binary << "*2^" << c.twos;
    }
}

}   // namespace
