#include "text.h"

#include "bytes.h"

uint32_t textLength(const char* text) {
    uint32_t n = 0;
    while (text[n])
        n++;
    return n;
}

void copyText(char* destination, const char* text) {
    copyBytes(destination, text, textLength(text) + 1);
}

char* fileNamePart(const char* path) {
    uint32_t n = textLength(path);
    for (uint32_t i = n; i > 1; i--)
        if (isPathSeparator(path[i - 1])) return const_cast<char*>(path + i);
    return const_cast<char*>(path);
}
