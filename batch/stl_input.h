// Reading STL files: telling ASCII from binary, and the binary count field
// (ascii_parser.h reads the text).
#pragma once

#include <cstdint>
#include <string>

#include "batch/byte_io.h"

enum class StlKind : int32_t { binary = 0, ascii = 1 };

// ASCII when the file starts with "solid" (after a UTF-8 byte-order mark and
// blanks, any case) and its
// size is not 84 + 50 times the count field; binary otherwise.
StlKind stl_kind(ByteSource& source, std::string* error, bool* ok);

// The count field at bytes 80 to 83, zeros past the end of the file.
bool stl_count_field(ByteSource& source, int32_t* count, std::string* error);

// How many of the count field's triangles lie wholly past the end of a
// binary file of size bytes (0 for a count of 0 or less). They are converted
// as zeros, as the windowed program reads them.
int64_t stl_triangles_past_end(uint64_t size, int32_t count);
