// Whole writes to a descriptor, again after a short write, and the text of
// a failure's errno number as the messages show it: the output's sinks and
// the input's spool both write this way.
#pragma once

#include <cstddef>
#include <string>

// The text of an errno number, as the messages show it.
std::string error_text(int error_number);

// Writes all count bytes to descriptor, again after a short write; false
// with the failure's text in error (and its errno number in error_number,
// when given) on failure.
bool write_whole(int descriptor, const char* bytes, size_t count, std::string* error, int* error_number = nullptr);
