// The process entry routine. For now it only proves the chain: it splits the
// program name off the command line and exits.
#include "sfx_state.h"

extern "C" [[noreturn]] void programEntry() {
    const char* line = GetCommandLineA();
    char terminator = line[0] == '"' ? '"' : ' ';
    const char* p = line + (line[0] ? 1 : 0);
    while (*p && *p != terminator)
        p++;
    if (*p)
        p++;
    ExitProcess(0);
}
