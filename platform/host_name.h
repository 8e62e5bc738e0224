// File names between the program and the host: the program's bytes (the
// Windows-1252 character set its keyboard gives) spelled as the host's name
// calls take them, and names compared or matched letter for letter as a
// system that ignores letter case compares them.
#pragma once

#include <string>
#include <string_view>

// The program's name bytes, read as Windows-1252, in the spelling the host's
// file calls of this layer take: UTF-8 on Linux, where every byte has a
// character (the five that Windows-1252 leaves free stand for the control
// characters of the same number), so no name is lost and distinct names stay
// distinct. The same on Windows, whose file calls of this layer take UTF-8
// and turn it into UTF-16.
std::string host_name_from_program(std::string_view program_name);

// True when two host names hold the same letters once letter case is
// ignored, character by character: "CAFÉ.STL" and "café.STL" are equal.
// Bytes that are not UTF-8 compare only with themselves.
bool host_names_equal_ignoring_case(std::string_view a, std::string_view b);

// Matches a host name against a pattern whose only wildcards are "*" (any
// run of characters) and "?" (exactly one character, however many bytes it
// takes); every other character, brackets included, stands for itself,
// optionally ignoring letter case as host_names_equal_ignoring_case does.
bool host_name_matches(std::string_view pattern, std::string_view name, bool ignore_case);
