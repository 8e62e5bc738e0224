// Host names: the program's Windows-1252 bytes spelled in UTF-8, names
// compared ignoring letter case character by character, and wildcard
// patterns matched by characters rather than bytes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/host_name.h"

namespace {

TEST(host_name, windows_1252_bytes_become_their_utf8_characters)
{
    struct Case {
        std::string program;
        std::string host;
    };
    const Case cases[] = {
        {"CUBE.STL", "CUBE.STL"},
        {"caf\xE9.STL", "caf\xC3\xA9.STL"},                                     // é
        {"\xC9\xFF\xA0", "\xC3\x89\xC3\xBF\xC2\xA0"},                           // É ÿ no-break space
        {"\x80", "\xE2\x82\xAC"},                                               // €
        {"\x8A\x9A\x8C\x9C\x9F", "\xC5\xA0\xC5\xA1\xC5\x92\xC5\x93\xC5\xB8"},   // Š š Œ œ Ÿ
        {"\x85\x99", "\xE2\x80\xA6\xE2\x84\xA2"},                               // … ™
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},   // the five free bytes
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_name_from_program(c.program), c.host) << c.program;
}

TEST(host_name, every_byte_has_its_own_spelling)
{
    std::set<std::string> spellings;
    for (int byte = 0; byte < 256; ++byte) {
        std::string host = host_name_from_program(std::string(1, static_cast<char>(byte)));
        EXPECT_TRUE(spellings.insert(host).second) << "byte " << byte << " shares its spelling";
        EXPECT_EQ(host.find('/') == std::string::npos, byte != '/') << "byte " << byte;
    }
}

TEST(host_name, letter_case_is_ignored_letter_for_letter)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"CUBE.STL", "cube.stl", true},
        {"CAF\xC3\x89.STL", "caf\xC3\xA9.STL", true},                                     // É and é
        {"\xC3\x80\xC3\x9E", "\xC3\xA0\xC3\xBE", true},                                   // À Þ and à þ
        {"\xC5\xB8\xC5\x92\xC5\xA0\xC5\xBD", "\xC3\xBF\xC5\x93\xC5\xA1\xC5\xBE", true},   // Ÿ Œ Š Ž
        {"\xC4\x80\xC5\x81", "\xC4\x81\xC5\x82", true},                                   // Ā Ł and ā ł
        {"caf\xC3\xA9", "cafe", false},          // an accent is a letter of its own
        {"caf\xC3\xA9", "caf\xC3\xA8", false},   // é is not è
        {"\xC3\x97", "\xC3\xB7", false},         // × and ÷ are no pair
        {"\xC3\x9F", "ss", false},
        {"a\xE9", "A\xE9", true},   // a stray byte equals itself
        {"a\xE9", "a\xC3\xA9", false},
        {"\xC3\xA9", "\xC3", false},       // a cut sequence
        {"\xC0\xA9", "\xC3\xA9", false},   // an overlong form is no letter
        {"CUBE.STL", "CUBE.STL ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host_names_equal_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(host_names_equal_ignoring_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(host_name, patterns_match_characters)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool ignore_case;
        bool matches;
    };
    const Case cases[] = {
        {"*.STL", "CUBE.STL", false, true},
        {"*.STL", "CUBE.stl", false, false},
        {"*.STL", "CUBE.stl", true, true},
        {"caf?.STL", "caf\xC3\xA9.STL", false, true},   // "?" takes the two bytes of é
        {"caf??.STL", "caf\xC3\xA9.STL", false, false},
        {"CAF\xC3\x89*", "caf\xC3\xA9.STL", true, true},
        {"CAF\xC3\x89*", "caf\xC3\xA9.STL", false, false},
        {"[ab].txt", "[ab].txt", false, true},   // brackets stand for themselves
        {"[ab].txt", "a.txt", false, false},
        {"a*b*c", "aXbYbZc", false, true},
        {"a*b*c", "aXbYbZ", false, false},
        {"*", "", false, true},
        {"?", "", false, false},
        {"**x", "yyx", false, true},
        {".*", ".hidden", false, true},
        {"*.", "NAME.", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host_name_matches(c.pattern, c.name, c.ignore_case), c.matches)
            << c.pattern << " against " << c.name << (c.ignore_case ? " ignoring case" : "");
    }
}

}   // namespace
