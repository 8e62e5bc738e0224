// The Windows-1252 character set, the bytes the program's keyboard gives: a
// byte's character and a character's byte. Pure data, the same on every
// system; the Linux name spelling and the batch program's window names use it.
#pragma once

#include <cstdint>

// The character of a byte; the five bytes the set leaves free keep their own
// number, as Windows maps them.
char32_t windows_1252_character(uint8_t byte);

// The byte of a character into *byte; false when the set lacks it.
bool windows_1252_byte(char32_t character, uint8_t* byte);
