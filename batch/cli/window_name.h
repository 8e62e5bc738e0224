// The name that --as-window gives the window's object-name rule: the name's
// characters as the window's typed bytes, in Windows-1252.
#pragma once

#include <string>
#include <string_view>

// The Windows-1252 bytes of a UTF-8 name, as typing it into the window
// gives them (the five bytes that Windows-1252 leaves free stand for the
// control characters of the same number, as the window names files). False
// with the reason when the name is not UTF-8, holds a character that
// Windows-1252 lacks (named with its code point), or is no line that the
// window's prompt stores: a byte it does not store (7 to 13, 28 to 31,
// named with its place), more than 255 characters, a double quote first,
// or a comma beside a double quote or in 255 characters (a comma is typed
// inside quotes).
bool batch_window_name(std::string_view utf8_name, std::string* bytes, std::string* error);
