// The ASCII parser's numbers against strtof: the same float, bit for bit,
// for random texts in every notation C reads, and the words either refuses;
// beyond single precision's range a number is refused, below it rounded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "batch/input/ascii_parser.h"

namespace {

uint32_t bits_of(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    return bits;
}

// What strtof makes of a whole word: false when it stops short of its end.
bool strtof_whole(const std::string& word, float* value)
{
    char* end = nullptr;
    *value = std::strtof(word.c_str(), &end);
    return !word.empty() && end == word.c_str() + word.size();
}

// A random text of a number: printf's notations of a random float or
// double, long or short digit strings with any exponent, hexadecimal, the
// words for infinity and NaN in any case, signs, and broken forms.
std::string random_text(std::mt19937& random)
{
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    char text[128];
    uint32_t bits = static_cast<uint32_t>(random());
    float f;
    std::memcpy(&f, &bits, 4);
    double d = std::ldexp(static_cast<double>(random()) / 4294967296.0, static_cast<int>(pick(300)) - 150);
    switch (pick(10)) {
    case 0:
        std::snprintf(text, sizeof text, "%.*e", static_cast<int>(pick(12)), static_cast<double>(f));
        break;
    case 1:
        std::snprintf(text, sizeof text, "%.*g", static_cast<int>(pick(12)), static_cast<double>(f));
        break;
    case 2:
        std::snprintf(text, sizeof text, "%.*f", static_cast<int>(pick(10)), std::fmod(d, 1e9));
        break;
    case 3:
        std::snprintf(text, sizeof text, "%.*a", static_cast<int>(pick(8)), pick(2) ? d : static_cast<double>(f));
        break;
    case 4:
        std::snprintf(text, sizeof text, "%.17g", d);
        break;
    case 5: {   // digits, a point and an exponent anywhere
        std::string digits;
        size_t length = 1 + pick(30);
        for (size_t i = 0; i < length; ++i)
            digits += static_cast<char>('0' + pick(10));
        if (pick(2))
            digits.insert(digits.begin() + pick(static_cast<uint32_t>(length + 1)), '.');
        if (pick(2)) {
            digits += pick(2) ? 'e' : 'E';
            digits += std::to_string(static_cast<int>(pick(110)) - 60);
        }
        std::snprintf(text, sizeof text, "%s", digits.c_str());
        break;
    }
    case 6: {
        const char* words[] = {"inf", "INF",   "Infinity", "infinity", "nan", "NaN", "NAN", "infin", "nana",
                               "0x",  "0x.p1", "0x1p",     "1e",       "1e+", ".",   "e5",  "1.5.5", "--1",
                               "+-1", "0x-1",  "0xinf",    "1,5",      "",    "0",   "-0",  ".5",    "5."};
        std::snprintf(text, sizeof text, "%s", words[pick(sizeof words / sizeof words[0])]);
        break;
    }
    case 7:   // near the ends of the range
        std::snprintf(text, sizeof text, "%.*e", static_cast<int>(pick(10)),
                      (pick(2) ? 3.4028234e38 : 1.4e-45) * (0.5 + static_cast<double>(pick(1000)) / 500.0));
        break;
    case 8:
        std::snprintf(text, sizeof text, "1e%d", static_cast<int>(pick(100)) - 50 + (pick(2) ? 300 : 0));
        break;
    default:
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
        break;
    }
    std::string word = text;
    switch (pick(4)) {
    case 0:
        return "-" + word;
    case 1:
        return "+" + word;
    default:
        return word;
    }
}

TEST(ascii_number, same_float_as_strtof_for_random_texts)
{
    std::mt19937 random(7);
    int compared = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string word = random_text(random);
        float expected = 0;
        bool whole = strtof_whole(word, &expected);
        float value = 0;
        bool out_of_range = false;
        bool parsed = ascii_number(word, &value, &out_of_range);
        // A finite text strtof takes to infinity is out of range for us.
        bool overflow = whole && std::isinf(expected) && word.find_first_of("iI") == std::string::npos;
        if (!whole || overflow) {
            EXPECT_FALSE(parsed) << "'" << word << "'";
            EXPECT_EQ(out_of_range, overflow) << "'" << word << "'";
            continue;
        }
        ASSERT_TRUE(parsed) << "'" << word << "'";
        EXPECT_EQ(bits_of(value), bits_of(expected)) << "'" << word << "': " << value << " against " << expected;
        ++compared;
    }
    EXPECT_GT(compared, 100000) << "most texts are numbers";
}

TEST(ascii_number, range_ends)
{
    struct Case {
        const char* word;
        bool parsed;
        bool out_of_range;
        float value;
    };
    const Case cases[] = {
        {"1e400", false, true, 0},
        {"-1e39", false, true, 0},
        {"0x1p128", false, true, 0},
        {"3.40282357e38", false, true, 0},   // past the rounding point to infinity
        {"3.40282356e38", true, false, 3.40282347e38f},
        {"1e-50", true, false, 0},
        {"-1e-400", true, false, -0.0f},
        {"1e-45", true, false, 1e-45f},   // the smallest subnormal
        {"1e-40", true, false, 1e-40f},
        {"-inf", true, false, -INFINITY},
        {"nan(12)", true, false, std::strtof("nan(12)", nullptr)},
        {"zero", false, false, 0},
    };
    for (const Case& c : cases) {
        float value = 0;
        bool out_of_range = false;
        EXPECT_EQ(ascii_number(c.word, &value, &out_of_range), c.parsed) << c.word;
        EXPECT_EQ(out_of_range, c.out_of_range) << c.word;
        if (c.parsed) {
            EXPECT_EQ(bits_of(value), bits_of(c.value)) << c.word;
        }
    }
}

}   // namespace
