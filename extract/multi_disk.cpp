// Multi-disk sets: each disk is recognised by its volume label ("PKBACK#" and
// the disk's number); its part file has the executable's name with .EXE or .ZIP.
#include "pipeline.h"

#include "../base/bytes.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"
#include "../base/sizes.h"
#include "../platform/win32.h"

static const uint16_t noValidLabel = 65535;

uint16_t readDiskNumber(const char* drive) {
    char label[32];
    fillBytes(label, 0, sizeof label);
    if (!GetVolumeInformationA(drive, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0))
        return noValidLabel;
    label[31] = 0;
    if (bytesDiffer(label, "PKBACK#", 7)) return noValidLabel;
    const char* p = label;
    while (*p && *p != ' ' && *p != '.')
        p++;
    if (!*p) return noValidLabel;
    while (*p && (*p < '0' || *p > '9'))
        p++;
    if (!*p) return noValidLabel; // a separator but no digit after it
    uint32_t number = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        number = (number * 10 + static_cast<uint32_t>(*p - '0')) & 0xFFFF;
    return static_cast<uint16_t>(number);
}

void requestDisk(ExtractRun* run, uint16_t number, int namedExe) {
    // The target may be on the drive whose disk changes: its folders are checked again.
    run->knownFolders[0] = 0;
    if (run->archiveFile) {
        _lclose(run->archiveFile);
        run->archiveFile = 0;
    }
    char drive[3] = {run->exePath[0], ':', 0};
    uint16_t found = readDiskNumber(drive);
    char text[messageBufferSize];
    for (;;) {
        while (found == noValidLabel) {
            wsprintfA(text, catalogueText(msgWrongLabel), number);
            int answer = messageBox(text, MB_ABORTRETRYIGNORE | MB_ICONQUESTION);
            if (answer == IDABORT) abortRun();
            found = answer == IDIGNORE ? number : readDiskNumber(drive);
        }
        run->currentDisk = found;
        if (found == number) break;
        if (number)
            wsprintfA(text, catalogueText(msgInsertDisk), number, drive);
        else
            wsprintfA(text, catalogueText(msgInsertLastDisk), drive);
        if (!confirmBox(text)) abortRun();
        found = readDiskNumber(drive);
    }

    // The part: the executable's path with its extension replaced (or added).
    char part[pathBufferSize + 4];
    uint32_t length = textLength(run->exePath);
    copyBytes(part, run->exePath, length + 1);
    uint32_t dot = length;
    for (uint32_t i = length; i > 0; i--) {
        char c = part[i - 1];
        if (c == '.') {
            dot = i - 1;
            break;
        }
        if (c == '\\' || c == '/') break;
    }
    copyBytes(part + dot, namedExe ? ".EXE" : ".ZIP", 5);
    HFILE file = _lopen(part, OF_READ | OF_SHARE_DENY_WRITE);
    if (file == HFILE_ERROR) headerCorrupt();
    run->archiveFile = file;
}
