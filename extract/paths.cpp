// Target paths and folders. Placeholder: arrives with the extraction work.
#include "extract.h"

char* fileNamePart(const char* path) {
    const char* part = path;
    for (const char* p = path; *p; p++)
        if (p != path && (*p == '\\' || *p == '/')) part = p + 1;
    return const_cast<char*>(part);
}

// Placeholders until the target-path code lands: the folder stays as given
// and no folder is refused.
bool hasUnsupportedChars(const char* path) {
    (void)path;
    return false;
}

void resolveInitialFolder() {}

uint32_t textLength(const char* text) {
    uint32_t n = 0;
    while (text[n])
        n++;
    return n;
}
