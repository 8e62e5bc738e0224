// The number texts of an NFF file as plain characters, from the runtime's own
// number texts (strings/num_chars.h) trimmed of their blanks: coordinates
// (seven digits, or lossless), vertex numbers and counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Room for each text at out.
constexpr size_t nff_coordinate_room = 16;
constexpr size_t nff_vertex_number_room = 32;

// A coordinate's text, trimmed: the seven-digit text of the windowed
// program, or with lossless the fewest significant digits (up to nine) that
// read back as the same single-precision value, of those the nearest the
// value (of two as near, the one whose last digit is even, as 2097152.25
// gives "2097152.2"), in the same notation (".5",
// "-1.5E-07"; "-0" for a negative zero). At most nff_coordinate_room bytes
// at out (the seven-digit text may write all of them, the bytes past its end
// being scratch); returns the end.
char* nff_coordinate_text(float value, bool lossless, char* out);

// A vertex number's text as the windowed program writes it, the double text
// trimmed (the plain digits for whole numbers); at most
// nff_vertex_number_room bytes at out; returns the end.
char* nff_vertex_number_text(double number, char* out);

// A count's text: the integer text without its sign position's blank.
std::string nff_count_text(int64_t count);
std::string nff_count_text(int32_t count);
