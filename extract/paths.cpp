// Target paths and folders. Placeholder: arrives with the extraction work.
#include "extract.h"

char* fileNamePart(const char* path) {
    const char* part = path;
    for (const char* p = path; *p; p++)
        if (p != path && (*p == '\\' || *p == '/')) part = p + 1;
    return const_cast<char*>(part);
}
