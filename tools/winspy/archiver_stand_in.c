/* A stand-in for the archiver that "Run Tolvex" hands the self-extractor to,
 * for the Wine tests: writes its own command line into a .txt file beside
 * itself and ends. Never shipped. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR tail, int show) {
    char path[MAX_PATH + 4];
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    (void)instance;
    (void)previous;
    (void)tail;
    (void)show;
    lstrcpyA(path + n - 3, "txt");
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    const char* line = GetCommandLineA();
    WriteFile(file, line, lstrlenA(line), &n, NULL);
    CloseHandle(file);
    return 0;
}
