// Installer mode: unpack into a new private folder, start a program of the
// archive from there, wait for it, hand back its exit code, and delete the
// folder again.
#pragma once

#include "extract.h"

#include "../format/parameter_block.h"

#include <cstdint>

// The self-extractor's own arguments that the program's %* may take: the
// tail of its command line without its own switch.
constexpr unsigned ownArgumentsSize = 1024;
// The program's command line: its path in quotes, a blank, its arguments
// with %* put in; as long as Windows 95 takes one.
constexpr unsigned programCommandSize = 1024;

// What the start-up hands the installer, from the TextHeader and the flags.
struct InstallerSetup {
    int active;      // flagRunProgram: the archive is an installer
    int keepFolder;  // flagKeepFolder: the folder stays afterwards
    int givenFolder; // keepFolder and a default target folder: unpack there, not into a new one
    DWORD version;   // GetVersion: the folder's access list on Windows NT alone
    char program[textProgramMax + 1];     // its entry name, '\' between components
    char arguments[textArgumentsMax + 1]; // with the placeholder at most once
    char ownArguments[ownArgumentsSize];  // what the placeholder stands for
    int ownArgumentsTooLong;
};

// The part of the self-extractor's command tail that the placeholder stands
// for: the tail without a leading switch of its own (-auto, /noauto, any
// case) and the blanks after it. A tail that does not fit ownArgumentsSize
// sets ownArgumentsTooLong: a command that holds the placeholder cannot be made.
void takeOwnArguments(InstallerSetup* setup, const char* commandTail);

// A report as the run goes that shows nothing: an unattended installer has no window.
extern const ExtractProgress quietProgress;

// The folder's name under base (a folder, without a trailing separator): base,
// a backslash, "tvx" and twelve hexadecimal digits: the low 16 bits of high,
// then the 32 bits of low.
void privateFolderName(char* folder, const char* base, uint32_t high, uint32_t low);

// Makes a new folder with an unpredictable name under the user's temporary
// folder, into folder (pathBufferSize bytes): created afresh, never one that
// was there (another name is tried when the name is taken); on Windows NT with
// an access list that grants the current user and the system alone. False
// when there is no temporary folder or no new folder can be made in it.
bool makePrivateFolder(char* folder, DWORD version);

// The program's full path and its command line, path quoted, into path
// (pathBufferSize) and line (programCommandSize); false when either does not fit.
bool buildProgramCommand(const InstallerSetup* setup, const char* folder, char* path, char* line);

// Starts the program from folder, with that folder as its current one, and
// waits for it, dispatching what comes for the windows meanwhile. The exit
// code is the program's; when it cannot be started, a message naming it and
// exitFailed.
int runProgram(const InstallerSetup* setup, const char* folder);

// Deletes folder and everything in it. A link or junction inside is removed
// as the link itself, never followed. What stays in use is tried again for a
// short while and then left behind. True when nothing is left.
bool removeFolderTree(const char* folder);

// The whole of an installer run, from the folder to the clean-up, reporting
// to progress with context: the folder (into the run's targetFolder) is made
// unless it was given, the archive unpacked into it, the program run after a
// complete extraction alone, and the folder deleted unless it is kept.
// waiting, when given, is told when the program starts (1) and when it has
// ended (0), with context too. The exit code is set: the program's, or
// exitFailed when the folder cannot be made or the program cannot start; a
// failed run's stays. Returns what runExtraction returned (0 for a complete
// run), or abortGiveUp without a folder.
int runInstaller(const InstallerSetup* setup, ExtractRun* run, const ExtractProgress* progress,
                 void* context, void (*waiting)(void* context, int started));
