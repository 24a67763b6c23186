// The process entry routine. For now it splits the program name off the
// command line, shows the rest (when there is any) in a message box, and exits.
#include "sfx_state.h"

extern "C" [[noreturn]] void programEntry() {
    const char* line = GetCommandLineA();
    char terminator = line[0] == '"' ? '"' : ' ';
    const char* p = line + (line[0] ? 1 : 0);
    while (*p && *p != terminator)
        p++;
    if (*p) p++;
    while (*p == ' ')
        p++;
    if (*p) MessageBoxA(nullptr, p, "Tolvex Self-Extractor", MB_OK);
    ExitProcess(0);
}
