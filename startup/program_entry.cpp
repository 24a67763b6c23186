// The process entry routine: split the program name off the command line, run
// the main routine once, and end the process with its result.
#include "startup.h"

char* commandTailOf(char* line) {
    // The first character always belongs to the program name.
    char terminator = line[0] == '"' ? '"' : ' ';
    char* p = line + (line[0] ? 1 : 0);
    while (*p && *p != terminator)
        p++;
    if (*p) p++;
    return p;
}

extern "C" [[noreturn]] void programEntry() {
    char* tail = commandTailOf(GetCommandLineA());
    ExitProcess(static_cast<UINT>(runExtractor(GetModuleHandleA(nullptr), tail)));
}
