// Whole writes to a descriptor, again after a short write, and the text of
// a failure's errno number as the messages show it: the output's sinks and
// the input's spool both write this way.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// The text of an errno number, as the messages show it.
std::string error_text(int error_number);

// Writes all count bytes to descriptor, again after a short write; false
// with the failure's text in error (and its errno number in error_number,
// when given) on failure.
bool write_whole(int descriptor, const char* bytes, size_t count, std::string* error, int* error_number = nullptr);
// Writes all the pieces in order to descriptor, as few system calls as
// the system allows, again after a short write (which may stop inside a
// piece); false with the failure's text as write_whole gives it.
bool write_pieces_whole(int descriptor, std::span<const std::string_view> pieces, std::string* error,
                        int* error_number = nullptr);
