// Text helpers for the 8-bit strings of paths and messages, used by every
// layer above this one.
#pragma once

#include <cstdint>

// Both '/' and '\' separate path components wherever a path is taken apart.
inline bool isPathSeparator(char c) {
    return c == '\\' || c == '/';
}

// The number of bytes before the terminator.
uint32_t textLength(const char* text);

// Copies text with its terminator to destination.
void copyText(char* destination, const char* text);

// The part of path after its last separator; the whole path when it has none
// (a separator in the first byte alone, as in "\name", does not count).
char* fileNamePart(const char* path);
