// A whole file's conversion: an STL file or stream told ASCII or binary,
// checked, and its records handed to the writing side for the NFF bytes.
#pragma once

#include <string>
#include <string_view>

#include "batch/input/byte_source.h"
#include "batch/output/byte_sink.h"
#include "batch/writing/conversion.h"

// Converts the STL bytes of source, named stl_name (the object name comes
// from it), into sink. False with the reason in error ("line 7: ..." for a
// malformed ASCII file, "not an STL file (12 bytes)" and the like for input
// that is not what it claims to be, the system's words for a failed read or
// write).
bool batch_convert(ByteSource& source, std::string_view stl_name, ByteSink& sink, const ConversionSettings& settings,
                   std::string* error);

// The same for an input read once from its start (a pipe, a terminal): a
// binary file's records are converted as they arrive, text is read whole
// first.
bool batch_convert_stream(int descriptor, std::string_view stl_name, ByteSink& sink, const ConversionSettings& settings,
                          std::string* error);
