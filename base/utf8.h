// UTF-8 to UTF-16, as the wide-character calls of Windows NT take texts. UTF-16 units are kept as
// uint16_t and handed to the system as its WCHAR strings.
#pragma once

#include <cstdint>

// Decodes the terminated UTF-8 text into out (capacity units, a terminator
// included) and terminates it. Strict: an overlong form, a surrogate, a value
// above U+10FFFF, a stray or missing continuation byte, or a result that
// does not fit, gives -1. Else the number of units, without the terminator.
int utf8ToWide(const char* text, uint16_t* out, uint32_t capacity);
