// The buttons that extract nothing: Run Tolvex hands this file to the desktop
// archiver registered for it, Help and About show their message boxes.
#include "ui.h"

#include "../base/bytes.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"

static const char archiverKey[] = "tolvex\\shell\\open\\command";
static const char zipExtension[] = "zip";

// The Help text with a base name of up to 260 characters in place of its %s.
constexpr unsigned helpTextSize = 640;

void buildArchiverCommand(const char* registered, const char* exePath, int zipParts,
                          char* command) {
    // The program part ends at the first blank; a blank inside quotation marks
    // belongs to a quoted program path, which is kept whole.
    uint32_t kept = 0;
    bool quoted = false;
    for (; registered[kept]; kept++) {
        if (registered[kept] == '"') quoted = !quoted;
        if (registered[kept] == ' ' && !quoted) break;
    }
    copyBytes(command, registered, kept);
    command[kept++] = ' '; // the blank found, or one of ours after a value without any
    char* path = command + kept;
    int length = wsprintfA(path, "\"%s\"", exePath);
    // The parts of a multi-disk set named .ZIP: the archiver gets the .zip file.
    if (zipParts && length >= 5) copyBytes(path + length - 4, zipExtension, 3);
}

bool runArchiver(const MainDialog* dialog) {
    const ExtractRun* run = dialog->run;
    // Shift held: act as if the archiver were not there.
    if (GetKeyState(VK_SHIFT) >= 0) {
        char registered[pathBufferSize];
        LONG size = pathBufferSize;
        if (RegQueryValueA(HKEY_CLASSES_ROOT, archiverKey, registered, &size) == ERROR_SUCCESS) {
            registered[pathBufferSize - 1] = 0; // a value stored without its terminator
            char command[archiverCommandSize];
            buildArchiverCommand(registered, dialog->setup.exePath,
                                 run->multiDisk && !run->partsNamedExe, command);
            // A failed start leaves the dialog open, without a message.
            return WinExec(command, SW_SHOWNORMAL) > 31;
        }
    }
    messageBox(catalogueText(msgArchiverNotFound), MB_OK);
    return false;
}

void showHelp(const char* exePath) {
    char text[helpTextSize];
    wsprintfA(text, catalogueText(msgHelp), fileNamePart(exePath));
    messageBox(text, MB_OK);
}

void showAbout() {
    messageBox(catalogueText(msgAbout), MB_OK);
}
