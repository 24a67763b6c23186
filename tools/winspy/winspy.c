/* winspy: reads and drives windows from inside Wine for the end-to-end tests.
 *
 * A test-only console program (it uses the C runtime). It never looks at
 * pixels: everything comes from window handles and window messages, so the
 * tests see the same controls, texts and states that the program itself set.
 * Output is JSON on stdout, one document per line. The first line of every
 * run is {"winspy":<its own pid>}, written before winspy does anything: a run
 * that ended without it never started (Wine fails to start a program now and
 * then on a loaded machine), so it changed nothing and may be tried again.
 *
 *   winspy exec <command line>           start a program with exactly this command
 *                                        line, print {"pid":N}, wait for it, print
 *                                        {"exit":N} and exit with its code
 *   winspy list [pid] [all]              top-level windows of process pid (0: every
 *                                        process) with their controls; "all" adds the
 *                                        hidden ones; static controls with the
 *                                        handle of their font
 *   winspy press <hwnd> <id|text>        post BM_CLICK to a control (as a mouse click)
 *   winspy command <hwnd> <id>           post WM_COMMAND(id, BN_CLICKED) to the window
 *   winspy settext <hwnd> <id|text|-> <text>
 *                                        WM_SETTEXT on a control ("-": the window)
 *   winspy keys <hwnd> <vk>...           post WM_KEYDOWN/WM_KEYUP (virtual-key codes) to
 *                                        the control that has the focus in the window
 *   winspy chars <hwnd> <text>           post WM_CHAR for each character, likewise
 *   winspy click <hwnd> <x> <y>          post a left click at a point of the window's
 *                                        client area to the control under it
 *   winspy close <hwnd>                  post WM_CLOSE
 *   winspy sysclose <hwnd>               post WM_SYSCOMMAND SC_CLOSE (the close box)
 *   winspy version                       print GetVersion() and GetACP()
 *   winspy volume <root>                 print GetVolumeInformationA and GetDriveTypeA
 *   winspy kill <pid>                    TerminateProcess
 *   winspy icons <file>                  print the size of icon group 1 of the file
 *                                        (as a resource, FindResourceA) and how many
 *                                        images of its first icon the shell extracts
 *   winspy icongroup <file>              the images icon group 1 of the file lists
 *                                        (size, depth, bytes), whether each is there
 *                                        and whether it makes an icon
 *   winspy versioninfo <file>            its version information, as GetFileVersionInfoW
 *                                        and VerQueryValueW read it
 *
 *   winspy serve <folder>                run many commands in one process (below)
 *   winspy start <command line>          (served) start a program, print {"pid":N};
 *                                        the server keeps its handle
 *   winspy exitcode <pid>                (served) {"running":true}, or {"exit":N} once
 *                                        a program that start started has ended
 *
 * Window commands can be joined by "+" (winspy press <hwnd> 1 + keys <hwnd> 32):
 * one process posts them in order, so they wait in the program's queue together.
 *
 * Any text argument given as "-env-" is read from the variable WINSPY_TEXT
 * instead, so that it arrives byte for byte (the exact command line of exec).
 * Control references: a decimal number is a control id; anything else is
 * compared, without case and without '&' marks, with the controls' texts.
 * Exit code 0 on success, 2 for a usage error, 3 when a window or control is
 * missing (commands other than exec).
 *
 * serve: a Wine program takes a while to start (seconds under emulation), and
 * a test asks many questions. The server takes its commands from files in
 * <folder>, numbered from 1: it waits for N.req (the command's arguments in
 * UTF-8, each ended by a NUL byte), deletes it and runs the command with its
 * output going to N.out, whose last line, written when the command is done,
 * is {"status":<exit code>}. It ends when the folder is gone, on the command
 * "quit", or after an hour without a command. exec and serve are not served;
 * start and exitcode are served only: start a program with start, and ask
 * the same server for its exit code.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MESSAGE_TIMEOUT_MS 2000

/* Where a command's output and complaints go: stdout and stderr, or in the
   server a file of the command's own (see serve). */
static FILE* output;
static FILE* errors;

static void putOutput(int c) {
    fputc(c, output);
}

/* A UTF-16 text of n units as a JSON string: ASCII as it is, the rest as \u escapes. */
static void printJsonWide(const WCHAR* wide, int n) {
    int i;
    putOutput('"');
    for (i = 0; i < n; i++) {
        WCHAR c = wide[i];
        if (c == '"' || c == '\\')
            fprintf(output, "\\%c", (char)c);
        else if (c == '\n')
            fputs("\\n", output);
        else if (c == '\r')
            fputs("\\r", output);
        else if (c == '\t')
            fputs("\\t", output);
        else if (c < 0x20 || c > 0x7e)
            fprintf(output, "\\u%04x", (unsigned)c);
        else
            putOutput((char)c);
    }
    putOutput('"');
}

static void printJsonString(const char* text) {
    WCHAR wide[2048];
    int n;
    if (!text) {
        fputs("null", output);
        return;
    }
    n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 2048);
    if (n <= 0) {
        fputs("\"\"", output);
        return;
    }
    printJsonWide(wide, n - 1);
}

static int sendTimeout(HWND window, UINT message, WPARAM w, LPARAM l, DWORD_PTR* result) {
    return SendMessageTimeoutA(window, message, w, l, SMTO_ABORTIFHUNG, MESSAGE_TIMEOUT_MS,
                               result) != 0;
}

/* The window's text through WM_GETTEXT (which also reaches edit controls of
   another process); NULL when the window does not answer in time. */
static char* windowText(HWND window, char* buffer, int size) {
    DWORD_PTR length = 0;
    buffer[0] = 0;
    if (!sendTimeout(window, WM_GETTEXT, (WPARAM)size, (LPARAM)buffer, &length)) return NULL;
    buffer[size - 1] = 0;
    return buffer;
}

static HWND parseHandle(const char* text) {
    return (HWND)(ULONG_PTR)strtoul(text, NULL, 0);
}

static int isNumber(const char* text) {
    if (!*text) return 0;
    for (; *text; text++)
        if (*text < '0' || *text > '9') return 0;
    return 1;
}

/* Compares without case and without the '&' mnemonic marks. */
static int sameLabel(const char* a, const char* b) {
    for (;;) {
        while (*a == '&')
            a++;
        while (*b == '&')
            b++;
        if (!*a || !*b) return *a == *b;
        if (CharLowerA((LPSTR)(ULONG_PTR)(BYTE)*a) != CharLowerA((LPSTR)(ULONG_PTR)(BYTE)*b))
            return 0;
        a++;
        b++;
    }
}

struct ControlSearch {
    const char* reference;
    int byId;
    int id;
    HWND found;
};

static BOOL CALLBACK findControlProc(HWND child, LPARAM param) {
    struct ControlSearch* search = (struct ControlSearch*)param;
    if (search->byId) {
        if (GetDlgCtrlID(child) == search->id) {
            search->found = child;
            return FALSE;
        }
    } else {
        char text[1024];
        if (windowText(child, text, sizeof text) && sameLabel(text, search->reference)) {
            search->found = child;
            return FALSE;
        }
    }
    return TRUE;
}

static HWND findControl(HWND window, const char* reference) {
    struct ControlSearch search;
    if (strcmp(reference, "-") == 0) return window;
    search.reference = reference;
    search.byId = isNumber(reference);
    search.id = atoi(reference);
    search.found = NULL;
    EnumChildWindows(window, findControlProc, (LPARAM)&search);
    return search.found;
}

static HWND focusOf(HWND window) {
    GUITHREADINFO info;
    DWORD thread = GetWindowThreadProcessId(window, NULL);
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(thread, &info)) return NULL;
    return info.hwndFocus;
}

/* --- list --- */

struct ListContext {
    HWND top;
    HWND focus;
    int defaultId;
    int first;
};

static void printRect(HWND top, HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    if (top) {
        POINT p = {0, 0};
        ClientToScreen(top, &p);
        OffsetRect(&r, -p.x, -p.y);
    }
    fprintf(output, "[%ld,%ld,%ld,%ld]", r.left, r.top, r.right, r.bottom);
}

/* For a static control, "font": the handle of the font it draws with, or 0
   for the system font. Wine's static control keeps that handle first in its
   window extra bytes, which any process can read (GetWindowLongPtrA); under
   Wine, WM_GETFONT from another process answers 0, and the font object
   itself can be read only inside the process that made it. The static
   control of the common controls 6 (a program whose manifest asks for them)
   keeps there, as its only extra bytes, a pointer to its record instead,
   whose first member is that handle: it is read from the program's memory. */
static void printFont(HWND window, const char* className) {
    LONG_PTR extraBytes = GetClassLongPtrA(window, GCL_CBWNDEXTRA);
    ULONG_PTR value;
    fputs(",\"font\":", output);
    if (lstrcmpiA(className, "Static") != 0 || extraBytes < (LONG_PTR)sizeof(HFONT)) {
        fputs("null", output);
        return;
    }
    value = (ULONG_PTR)GetWindowLongPtrA(window, 0);
    if (extraBytes == (LONG_PTR)sizeof(void*) && value) {
        DWORD pid = 0;
        HANDLE process;
        HFONT font = NULL;
        GetWindowThreadProcessId(window, &pid);
        process = OpenProcess(PROCESS_VM_READ, FALSE, pid);
        if (process) {
            SIZE_T got = 0;
            if (!ReadProcessMemory(process, (LPCVOID)value, &font, sizeof font, &got) ||
                got != sizeof font)
                font = NULL;
            CloseHandle(process);
        }
        value = (ULONG_PTR)font;
    }
    fprintf(output, "%llu", (unsigned long long)value);
}

static BOOL CALLBACK listControlProc(HWND child, LPARAM param) {
    struct ListContext* context = (struct ListContext*)param;
    char className[256];
    char text[2048];
    LONG style = GetWindowLongA(child, GWL_STYLE);
    int id = GetDlgCtrlID(child);
    GetClassNameA(child, className, sizeof className);
    fprintf(output,
            "%s{\"hwnd\":%lu,\"parent\":%lu,\"id\":%d,\"class\":", context->first ? "" : ",",
            (unsigned long)(ULONG_PTR)child, (unsigned long)(ULONG_PTR)GetParent(child), id);
    context->first = 0;
    printJsonString(className);
    fputs(",\"text\":", output);
    printJsonString(windowText(child, text, sizeof text));
    fprintf(output, ",\"style\":%lu,\"visible\":%s,\"enabled\":%s,\"focused\":%s",
            (unsigned long)style, IsWindowVisible(child) ? "true" : "false",
            IsWindowEnabled(child) ? "true" : "false", child == context->focus ? "true" : "false");
    fputs(",\"checked\":", output);
    if (lstrcmpiA(className, "Button") == 0) {
        LONG kind = style & 0x0f;
        int checkable = kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
                        kind == BS_3STATE || kind == BS_AUTO3STATE || kind == BS_AUTORADIOBUTTON;
        DWORD_PTR state = 0;
        if (checkable && sendTimeout(child, BM_GETCHECK, 0, 0, &state))
            fprintf(output, "%d", (int)state);
        else
            fputs("null", output);
        fprintf(output, ",\"default\":%s",
                (kind == BS_DEFPUSHBUTTON || (context->defaultId && id == context->defaultId))
                    ? "true"
                    : "false");
    } else {
        fputs("null,\"default\":false", output);
    }
    printFont(child, className);
    fputs(",\"rect\":", output);
    printRect(context->top, child);
    putOutput('}');
    return TRUE;
}

struct TopContext {
    DWORD pid;
    int all;
    int first;
};

static BOOL CALLBACK listTopProc(HWND window, LPARAM param) {
    struct TopContext* top = (struct TopContext*)param;
    struct ListContext context;
    DWORD pid = 0;
    DWORD thread = GetWindowThreadProcessId(window, &pid);
    char className[256];
    char caption[1024];
    DWORD_PTR defId = 0;
    if (top->pid && pid != top->pid) return TRUE;
    if (!top->all && !IsWindowVisible(window)) return TRUE;
    GetClassNameA(window, className, sizeof className);
    context.top = window;
    context.focus = focusOf(window);
    context.defaultId = 0;
    context.first = 1;
    if (strcmp(className, "#32770") == 0 && sendTimeout(window, DM_GETDEFID, 0, 0, &defId) &&
        HIWORD(defId) == DC_HASDEFID)
        context.defaultId = LOWORD(defId);
    fprintf(output, "%s{\"hwnd\":%lu,\"pid\":%lu,\"tid\":%lu,\"caption\":", top->first ? "" : ",",
            (unsigned long)(ULONG_PTR)window, (unsigned long)pid, (unsigned long)thread);
    top->first = 0;
    printJsonString(windowText(window, caption, sizeof caption));
    fputs(",\"class\":", output);
    printJsonString(className);
    fprintf(output,
            ",\"style\":%lu,\"visible\":%s,\"enabled\":%s,\"owner\":%lu,\"focus\":%lu,"
            "\"default_id\":%d,\"rect\":",
            (unsigned long)GetWindowLongA(window, GWL_STYLE),
            IsWindowVisible(window) ? "true" : "false", IsWindowEnabled(window) ? "true" : "false",
            (unsigned long)(ULONG_PTR)GetWindow(window, GW_OWNER),
            (unsigned long)(ULONG_PTR)context.focus, context.defaultId);
    printRect(NULL, window);
    fputs(",\"controls\":[", output);
    EnumChildWindows(window, listControlProc, (LPARAM)&context);
    fputs("]}", output);
    return TRUE;
}

static int listWindows(int argc, char** argv) {
    struct TopContext top;
    top.pid = argc > 2 ? strtoul(argv[2], NULL, 0) : 0;
    top.all = argc > 3 && strcmp(argv[3], "all") == 0;
    top.first = 1;
    putOutput('[');
    EnumWindows(listTopProc, (LPARAM)&top);
    fputs("]\n", output);
    return 0;
}

/* --- exec --- */

/* Starts the program of the command line (exec, start); prints {"error":N}
   when it cannot. */
static BOOL createProgram(const char* commandLine, PROCESS_INFORMATION* process) {
    STARTUPINFOA startup;
    char* line = _strdup(commandLine);
    BOOL started;
    DWORD error;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    started = CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, process);
    error = GetLastError();
    free(line);
    if (!started) {
        fprintf(output, "{\"error\":%lu}\n", (unsigned long)error);
        fflush(output);
    }
    return started;
}

static int execProgram(const char* commandLine) {
    PROCESS_INFORMATION process;
    DWORD code = 0;
    if (!createProgram(commandLine, &process)) return 3;
    fprintf(output, "{\"pid\":%lu}\n", (unsigned long)process.dwProcessId);
    fflush(output);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    fprintf(output, "{\"exit\":%lu}\n", (unsigned long)code);
    fflush(output);
    return (int)code;
}

/* A text argument: "-env-" stands for the variable WINSPY_TEXT, which carries
   any text (quotes, spaces, a whole command line) past the quoting of the
   Unix-to-Windows command line unchanged. */
static const char* textArgument(const char* argument) {
    static char text[4096];
    static WCHAR wide[4096];
    if (strcmp(argument, "-env-") != 0) return argument;
    text[0] = 0;
    /* Through the wide variable: Wine's GetEnvironmentVariableA cuts a value
       in a double-byte code page at as many bytes as it has characters. */
    if (GetEnvironmentVariableW(L"WINSPY_TEXT", wide, 4096) < 4096 &&
        !WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, NULL, NULL))
        text[0] = 0;
    return text;
}

/* --- input --- */

static HWND keyTarget(HWND window) {
    HWND focus = focusOf(window);
    if (focus && (focus == window || IsChild(window, focus))) return focus;
    return window;
}

static int postKeys(HWND window, int count, char** codes) {
    HWND target = keyTarget(window);
    int i;
    for (i = 0; i < count; i++) {
        UINT vk = (UINT)strtoul(codes[i], NULL, 0);
        UINT scan = MapVirtualKeyA(vk, 0);
        PostMessageA(target, WM_KEYDOWN, vk, 1 | (scan << 16));
        PostMessageA(target, WM_KEYUP, vk, 1 | (scan << 16) | 0xC0000000u);
    }
    return 0;
}

static int postChars(HWND window, const char* text) {
    HWND target = keyTarget(window);
    for (; *text; text++)
        PostMessageA(target, WM_CHAR, (BYTE)*text, 1);
    return 0;
}

static int postClick(HWND window, int x, int y) {
    POINT screen = {x, y};
    HWND target = window;
    POINT local;
    ClientToScreen(window, &screen);
    for (;;) {
        HWND child;
        local = screen;
        ScreenToClient(target, &local);
        child = ChildWindowFromPointEx(target, local, CWP_SKIPINVISIBLE);
        if (!child || child == target) break;
        target = child;
    }
    local = screen;
    ScreenToClient(target, &local);
    PostMessageA(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(local.x, local.y));
    PostMessageA(target, WM_LBUTTONUP, 0, MAKELPARAM(local.x, local.y));
    fprintf(output, "{\"target\":%lu}\n", (unsigned long)(ULONG_PTR)target);
    return 0;
}

/* The icon of a program file as Windows finds it: icon group 1 through the
   resource calls on the file loaded as data, and the large and small image
   of its first icon as the shell extracts them for Explorer. */
static int showIcons(const char* path) {
    HMODULE module = LoadLibraryExA(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
    DWORD groupSize = 0;
    if (module) {
        HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(1), (LPCSTR)RT_GROUP_ICON);
        if (group) groupSize = SizeofResource(module, group);
        FreeLibrary(module);
    }
    HICON large = NULL;
    HICON small = NULL;
    UINT count = ExtractIconExA(path, -1, NULL, NULL, 0);
    /* The handles are only worth anything when the call counts them. */
    UINT extracted = ExtractIconExA(path, 0, &large, &small, 1);
    fprintf(output, "{\"loaded\":%s,\"group\":%lu,\"count\":%u,\"extracted\":%u}\n",
            module ? "true" : "false", (unsigned long)groupSize, count, extracted);
    if (extracted) {
        if (large) DestroyIcon(large);
        if (small) DestroyIcon(small);
    }
    return 0;
}

/* The version information of a file as programs read it: GetFileVersionInfoW,
   then VerQueryValueW for the fixed part, the first translation and every
   string of the known keys that its string table holds. */
static const WCHAR* const versionKeys[] = {
    L"ProductName",    L"CompanyName",    L"FileDescription",  L"FileVersion",
    L"ProductVersion", L"LegalCopyright", L"OriginalFilename", L"Comments"};

static int showVersionInfo(const char* path) {
    WCHAR widePath[MAX_PATH];
    DWORD ignored = 0;
    DWORD size;
    void* data;
    VS_FIXEDFILEINFO* fixed = NULL;
    WORD* translation = NULL;
    UINT length = 0;
    size_t i;
    int printed = 0;
    if (!MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH)) return 2;
    size = GetFileVersionInfoSizeW(widePath, &ignored);
    if (!size) {
        fprintf(output, "{\"found\":false,\"error\":%lu}\n", (unsigned long)GetLastError());
        return 0;
    }
    data = malloc(size);
    if (!data || !GetFileVersionInfoW(widePath, 0, size, data)) {
        free(data);
        return 3;
    }
    fputs("{\"found\":true", output);
    if (VerQueryValueW(data, L"\\", (void**)&fixed, &length) && length >= sizeof *fixed)
        fprintf(output, ",\"fileVersion\":\"%u.%u.%u.%u\",\"productVersion\":\"%u.%u.%u.%u\"",
                HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
                HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    if (VerQueryValueW(data, L"\\VarFileInfo\\Translation", (void**)&translation, &length) &&
        length >= 4) {
        fprintf(output, ",\"language\":%u,\"codePage\":%u,\"strings\":{", translation[0],
                translation[1]);
        for (i = 0; i < sizeof versionKeys / sizeof versionKeys[0]; i++) {
            WCHAR query[128];
            WCHAR* value = NULL;
            UINT units = 0;
            wsprintfW(query, L"\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1],
                      versionKeys[i]);
            if (!VerQueryValueW(data, query, (void**)&value, &units) || !value) continue;
            if (printed++) putOutput(',');
            printJsonWide(versionKeys[i], lstrlenW(versionKeys[i]));
            putOutput(':');
            printJsonWide(value, lstrlenW(value));
        }
        putOutput('}');
    }
    fputs("}\n", output);
    free(data);
    return 0;
}

/* The images of icon group 1 as its directory lists them, each with whether
   its icon resource is there with the size the group gives and whether
   CreateIconFromResourceEx makes an icon of it. */
#pragma pack(push, 2)
struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

static int showIconGroup(const char* path) {
    HMODULE module = LoadLibraryExA(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC group = module ? FindResourceA(module, MAKEINTRESOURCEA(1), (LPCSTR)RT_GROUP_ICON) : NULL;
    const BYTE* directory = group ? (const BYTE*)LockResource(LoadResource(module, group)) : NULL;
    DWORD size = group ? SizeofResource(module, group) : 0;
    WORD count;
    WORD i;
    if (!directory || size < 6) {
        fputs("{\"found\":false}\n", output);
        if (module) FreeLibrary(module);
        return 0;
    }
    count = *(const WORD*)(directory + 4);
    fputs("{\"found\":true,\"images\":[", output);
    for (i = 0; i < count && 6 + (i + 1) * sizeof(struct GroupEntry) <= size; i++) {
        const struct GroupEntry* entry =
            (const struct GroupEntry*)(directory + 6 + i * sizeof(struct GroupEntry));
        HRSRC image = FindResourceA(module, MAKEINTRESOURCEA(entry->id), (LPCSTR)RT_ICON);
        DWORD imageSize = image ? SizeofResource(module, image) : 0;
        BYTE* bits = image ? (BYTE*)LockResource(LoadResource(module, image)) : NULL;
        int width = entry->width ? entry->width : 256, height = entry->height ? entry->height : 256;
        HICON icon = bits ? CreateIconFromResourceEx(bits, imageSize, TRUE, 0x00030000, width,
                                                     height, LR_DEFAULTCOLOR)
                          : NULL;
        fprintf(output,
                "%s{\"width\":%d,\"height\":%d,\"bits\":%u,\"bytes\":%lu,\"present\":%s,"
                "\"loads\":%s}",
                i ? "," : "", width, height, entry->bitCount, (unsigned long)entry->bytes,
                imageSize == entry->bytes ? "true" : "false", icon ? "true" : "false");
        if (icon) DestroyIcon(icon);
    }
    fputs("]}\n", output);
    FreeLibrary(module);
    return 0;
}

static int usage(void) {
    fputs("usage: winspy exec|list|press|command|settext|keys|chars|click|close|sysclose|"
          "version|volume|kill|icons|icongroup|versioninfo|serve|start|exitcode ...\n",
          errors);
    return 2;
}

/* One action on a window: argv[0] is the command, argv[1] the window. */
static int act(int argc, char** argv) {
    HWND window;
    if (argc < 2) return usage();
    window = parseHandle(argv[1]);
    if (!IsWindow(window)) {
        fputs("winspy: no such window\n", errors);
        return 3;
    }
    if (strcmp(argv[0], "close") == 0) return PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 3;
    if (strcmp(argv[0], "sysclose") == 0)
        return PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 3;
    if (strcmp(argv[0], "keys") == 0) return postKeys(window, argc - 2, argv + 2);
    if (strcmp(argv[0], "chars") == 0 && argc > 2) return postChars(window, textArgument(argv[2]));
    if (strcmp(argv[0], "click") == 0 && argc > 3)
        return postClick(window, atoi(argv[2]), atoi(argv[3]));
    if (strcmp(argv[0], "command") == 0 && argc > 2)
        return PostMessageA(window, WM_COMMAND, MAKEWPARAM(atoi(argv[2]), BN_CLICKED), 0) ? 0 : 3;
    if (argc < 3) return usage();
    {
        HWND control = findControl(window, argv[2]);
        DWORD_PTR result = 0;
        if (!control) {
            fputs("winspy: no such control\n", errors);
            return 3;
        }
        if (strcmp(argv[0], "press") == 0) return PostMessageA(control, BM_CLICK, 0, 0) ? 0 : 3;
        if (strcmp(argv[0], "settext") == 0 && argc > 3)
            return sendTimeout(control, WM_SETTEXT, 0, (LPARAM)textArgument(argv[3]), &result) ? 0
                                                                                               : 3;
    }
    return usage();
}

/* One command other than exec: argv[1] names it, as on the command line. */
static int runCommand(int argc, char** argv) {
    if (argc < 2) return usage();
    if (strcmp(argv[1], "list") == 0) return listWindows(argc, argv);
    if (strcmp(argv[1], "version") == 0) {
        fprintf(output, "{\"version\":%lu,\"acp\":%u}\n", (unsigned long)GetVersion(), GetACP());
        return 0;
    }
    if (strcmp(argv[1], "volume") == 0 && argc > 2) {
        char label[MAX_PATH + 1] = "";
        char fileSystem[MAX_PATH + 1] = "";
        DWORD serial = 0;
        DWORD maxLength = 0;
        DWORD flags = 0;
        BOOL ok = GetVolumeInformationA(argv[2], label, sizeof label, &serial, &maxLength, &flags,
                                        fileSystem, sizeof fileSystem);
        fprintf(output, "{\"ok\":%s,\"error\":%lu,\"label\":", ok ? "true" : "false",
                ok ? 0ul : (unsigned long)GetLastError());
        printJsonString(label);
        fprintf(output, ",\"serial\":%lu,\"type\":%u,\"filesystem\":", (unsigned long)serial,
                GetDriveTypeA(argv[2]));
        printJsonString(fileSystem);
        fputs("}\n", output);
        return ok ? 0 : 3;
    }
    if (strcmp(argv[1], "setlabel") == 0 && argc > 3) {
        BOOL ok = SetVolumeLabelA(argv[2], argv[3]);
        fprintf(output, "{\"ok\":%s,\"error\":%lu}\n", ok ? "true" : "false",
                ok ? 0ul : (unsigned long)GetLastError());
        return ok ? 0 : 3;
    }
    if (strcmp(argv[1], "icons") == 0 && argc > 2) return showIcons(argv[2]);
    if (strcmp(argv[1], "icongroup") == 0 && argc > 2) return showIconGroup(argv[2]);
    if (strcmp(argv[1], "versioninfo") == 0 && argc > 2) return showVersionInfo(argv[2]);
    if (strcmp(argv[1], "kill") == 0 && argc > 2) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, strtoul(argv[2], NULL, 0));
        if (!process || !TerminateProcess(process, 255)) return 3;
        CloseHandle(process);
        return 0;
    }
    /* Actions joined by "+" are posted by this one process in order, so the
       program finds them in its queue together (a gesture right behind a
       click, however slowly a second winspy would start). */
    for (int first = 1, end; first < argc; first = end + 1) {
        int status;
        for (end = first; end < argc && strcmp(argv[end], "+") != 0; end++) {
        }
        status = act(end - first, argv + first);
        if (status != 0) return status;
    }
    return 0;
}

/* --- serve --- */

/* The programs the server started, for exitcode. */
#define SERVE_MAX_PROGRAMS 256

struct Program {
    DWORD pid;
    HANDLE handle;
    DWORD exitCode;
};

static struct Program programs[SERVE_MAX_PROGRAMS];
static int programCount;

static int startProgram(const char* commandLine) {
    PROCESS_INFORMATION process;
    if (programCount == SERVE_MAX_PROGRAMS) {
        fputs("winspy: too many programs started\n", errors);
        return 3;
    }
    if (!createProgram(commandLine, &process)) return 3;
    CloseHandle(process.hThread);
    programs[programCount].pid = process.dwProcessId;
    programs[programCount].handle = process.hProcess;
    programCount++;
    fprintf(output, "{\"pid\":%lu}\n", (unsigned long)process.dwProcessId);
    return 0;
}

static int programExitCode(DWORD pid) {
    int i;
    for (i = 0; i < programCount; i++) {
        struct Program* program = &programs[i];
        if (program->pid != pid) continue;
        if (program->handle) {
            if (WaitForSingleObject(program->handle, 0) == WAIT_TIMEOUT) {
                fputs("{\"running\":true}\n", output);
                return 0;
            }
            GetExitCodeProcess(program->handle, &program->exitCode);
            CloseHandle(program->handle);
            program->handle = NULL;
        }
        fprintf(output, "{\"exit\":%lu}\n", (unsigned long)program->exitCode);
        return 0;
    }
    fputs("winspy: no such program\n", errors);
    return 3;
}

#define SERVE_POLL_MS 10
#define SERVE_IDLE_LIMIT_MS (60u * 60u * 1000u)
#define SERVE_MAX_ARGS 64

/* Reads a whole small file; its length, or -1. */
static int readRequest(const char* path, char* bytes, int size) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, 0, NULL);
    DWORD got = 0;
    BOOL ok;
    if (file == INVALID_HANDLE_VALUE) return -1;
    ok = ReadFile(file, bytes, (DWORD)size, &got, NULL);
    CloseHandle(file);
    return ok && (int)got < size ? (int)got : -1;
}

/* Splits a request into its arguments, each turned from UTF-8 into the ANSI
   code page as Wine turns a command line's arguments for main(). */
static int requestArguments(const char* bytes, int length, char** argv, char* storage, int size) {
    static WCHAR wide[16384];
    int argc = 1;
    int used = 0;
    int at = 0;
    argv[0] = "winspy";
    while (at < length && argc < SERVE_MAX_ARGS) {
        int end = at;
        int n;
        while (end < length && bytes[end])
            end++;
        n = MultiByteToWideChar(CP_UTF8, 0, bytes + at, end - at, wide, 16383);
        wide[n > 0 ? n : 0] = 0;
        n = WideCharToMultiByte(CP_ACP, 0, wide, -1, storage + used, size - used, NULL, NULL);
        if (n <= 0) return -1;
        argv[argc++] = storage + used;
        used += n;
        at = end + 1;
    }
    argv[argc] = NULL;
    return argc;
}

static int serve(const char* folder) {
    static char bytes[16384];
    static char storage[32768];
    char* argv[SERVE_MAX_ARGS + 1];
    char request[MAX_PATH];
    char reply[MAX_PATH];
    DWORD idleSince = GetTickCount();
    unsigned long n = 1;
    for (;;) {
        int length;
        int argc;
        int status;
        int quit;
        _snprintf(request, sizeof request, "%s\\%lu.req", folder, n);
        length = readRequest(request, bytes, sizeof bytes);
        if (length < 0) {
            if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) return 0;
            if (GetTickCount() - idleSince > SERVE_IDLE_LIMIT_MS) return 0;
            Sleep(SERVE_POLL_MS);
            continue;
        }
        DeleteFileA(request);
        _snprintf(reply, sizeof reply, "%s\\%lu.out", folder, n);
        /* Not inherited ("N"): a program that Wine starts during a command
           (its desktop, its services) must not keep the file open. */
        output = fopen(reply, "wN");
        if (!output) {
            fprintf(stderr, "winspy serve: cannot write %s (error %lu)\n", reply,
                    (unsigned long)GetLastError());
            return 3;
        }
        errors = output;
        argc = requestArguments(bytes, length, argv, storage, sizeof storage);
        quit = argc >= 2 && strcmp(argv[1], "quit") == 0;
        if (quit)
            status = 0;
        else if (argc < 2 || strcmp(argv[1], "exec") == 0 || strcmp(argv[1], "serve") == 0)
            status = usage();
        else if (strcmp(argv[1], "start") == 0)
            status = argc < 3 ? usage() : startProgram(argv[2]);
        else if (strcmp(argv[1], "exitcode") == 0)
            status = argc < 3 ? usage() : programExitCode(strtoul(argv[2], NULL, 0));
        else
            status = runCommand(argc, argv);
        fprintf(output, "{\"status\":%d}\n", status);
        fclose(output);
        output = stdout;
        errors = stderr;
        if (quit) return 0;
        idleSince = GetTickCount();
        n++;
    }
}

int main(int argc, char** argv) {
    output = stdout;
    errors = stderr;
    printf("{\"winspy\":%lu}\n", (unsigned long)GetCurrentProcessId());
    fflush(stdout);
    if (argc < 2) return usage();
    if (strcmp(argv[1], "exec") == 0)
        return argc < 3 ? usage() : execProgram(textArgument(argv[2]));
    if (strcmp(argv[1], "serve") == 0) return argc < 3 ? usage() : serve(argv[2]);
    return runCommand(argc, argv);
}
