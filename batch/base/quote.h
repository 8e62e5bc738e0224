// Names and echoed text as messages show them: nothing written to the
// terminal can move its cursor, retitle it or hide part of a line.
#pragma once

#include <string>
#include <string_view>

// A file name for a message: as it is when every character is printable
// (ASCII or UTF-8), otherwise in '...' with \a \b \t \n \v \f \r \e escapes,
// \\ and \' for a backslash and a quote, and \ooo (three octal digits) for
// any other control, format or invalid byte. The empty name is ''.
std::string quote_name(std::string_view name);

// Echoed text, always in '...': the inside of quote_name's quoted form.
std::string quote_text(std::string_view text);
// The same inside without the quotes, for a message that adds its own.
std::string escaped_text(std::string_view text);

// The length of the well-formed UTF-8 character (any, a control too) at
// text[at], or 0 when the byte there starts none.
size_t utf8_length(std::string_view text, size_t at);
