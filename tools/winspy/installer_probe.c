/* installer_probe: the program a self-extractor runs in installer mode, in the
 * Wine tests (tests/wine/installer_test.py). It writes down its command line,
 * its current folder and the folder it was started from into the file named
 * by PROBE_RECORD (written beside it, then renamed, so that the test never
 * reads half of it), holds on while the file named by PROBE_HOLD does not
 * exist (up to two minutes), and exits with the code PROBE_EXIT gives. */
#include <windows.h>
#include <stdlib.h>
#include <string.h>

static void put(HANDLE f, const char* key, const char* value) {
    DWORD n;
    WriteFile(f, key, lstrlenA(key), &n, NULL);
    WriteFile(f, "=", 1, &n, NULL);
    WriteFile(f, value, lstrlenA(value), &n, NULL);
    WriteFile(f, "\n", 1, &n, NULL);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
    char record[MAX_PATH], partial[MAX_PATH + 4], text[MAX_PATH];
    (void)instance;
    (void)previous;
    (void)line;
    (void)show;
    if (!GetEnvironmentVariableA("PROBE_RECORD", record, MAX_PATH)) return 100;
    lstrcpyA(partial, record);
    lstrcatA(partial, ".tmp");
    HANDLE f = CreateFileA(partial, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return 101;
    put(f, "line", GetCommandLineA());
    GetCurrentDirectoryA(MAX_PATH, text);
    put(f, "cwd", text);
    GetModuleFileNameA(NULL, text, MAX_PATH);
    *strrchr(text, '\\') = 0;
    put(f, "folder", text);
    CloseHandle(f);
    MoveFileA(partial, record);
    if (GetEnvironmentVariableA("PROBE_HOLD", text, MAX_PATH))
        for (int i = 0; i < 2400 && GetFileAttributesA(text) == INVALID_FILE_ATTRIBUTES; i++)
            Sleep(50);
    if (!GetEnvironmentVariableA("PROBE_EXIT", text, MAX_PATH)) return 0;
    return (int)strtoul(text, NULL, 10);
}
