// Byte utilities used throughout the program. They are our own so the stub
// needs no C runtime; every signature and keyword test goes through bytesDiffer.
#pragma once

#include <cstdint>

// Copies n bytes, first to last; returns destination. n = 0 copies nothing.
void* copyBytes(void* destination, const void* source, uint32_t n);

// 1 at the first of the first n byte pairs that differ, else 0. Stops at the
// first difference, so a NUL-terminated text compared with a longer keyword
// stops at the text's terminator.
int bytesDiffer(const void* a, const void* b, uint32_t n);

// Sets n bytes to the low byte of value; returns area.
void* fillBytes(void* area, int value, uint32_t n);
