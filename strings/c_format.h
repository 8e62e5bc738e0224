// The C library's "% .*E" and "% .*f" texts of a double, made without the
// C library's formatted output (exactly rounded, the same bytes). Internal
// to strings/ and its tests.
#pragma once

#include <cstddef>

// "% .<precision>E" of x into out (at least 40 bytes); returns the length.
size_t format_e(double x, int precision, char* out);

// "% .<precision>f" of x into out of size bytes; returns the length, or 0
// when the text does not fit.
size_t format_f(double x, int precision, char* out, size_t size);
