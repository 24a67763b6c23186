// A whole built self-extractor, run on the host layer from the start-up
// checks to the end of an unattended Unzip, and judged afterwards. Shared by
// the whole-file fuzzer (tests/fuzz/sfx_file_fuzz.cpp), the truncation and
// bit-flip sweeps and the regression cases of the hostile-input tests.
//
// The program's ParameterBlock is the one the file carries (the first magic
// in it), as in the loaded image of a real stub. The run goes to the folder
// "C:\OUT" of a fresh host folder mapped as drive C:, with the file itself
// in C:\SFX; every message box and the password prompt are answered. In
// installer mode the run unpacks into its private folder below C:\OUT.
//
// What is judged after every run (judgeRun gives "" when all holds):
//   - the exit code is one of the three the program knows;
//   - nothing but C:\OUT below and the file itself exist on the drive, and
//     the file is unchanged;
//   - no output file is longer than the largest uncompressed size any local
//     header of the file declares;
//   - once the main dialog ran (so the clean-up ran), no memory block, file or
//     search is left open.
#pragma once

#include "test_run.h"
#include "platform/host/host_control.h"
#include "base/abort.h"
#include "base/sizes.h"
#include "format/own_parameter_block.h"
#include "platform/win32.h"
#include "catalogue/catalogue.h"
#include "format/byte_cursor.h"
#include "format/parameter_block.h"
#include "startup/startup.h"
#include "ui/ui.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/self_extractor_file.h"
#include "tests/support/zip_records.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace built_run {

namespace fs = std::filesystem;

struct Options {
    std::string folderName = "built-run"; // the host folder's name (host::freshFolder)
    const char* password = "secret";      // typed at the prompt
    // Chooses the buttons: box n (from 0) gets button ((answers >> 2n) & 3)
    // of its style, counted modulo the style's buttons; 0 gives the first
    // button everywhere. From the 16th box on every box gets the button that
    // ends a loop (Abort, Cancel, No), so no answer pattern loops for ever.
    uint32_t answers = 0;
    bool mendCrc = false;    // mendStubCrc before the run
    bool traceCalls = false; // trace every platform call of the run (host::callTrace)
};

struct Outcome {
    bool ran = false; // the file carries a ParameterBlock
    int exitCode = -1;
    bool dialogRan = false; // the main dialog opened (start-up passed)
    std::string statusLine; // the status line after the run
    std::vector<std::string> boxes;
    std::string hostRoot;                              // drive C:
    std::vector<uint8_t> file;                         // the file as it was run
    std::map<std::string, std::vector<uint8_t>> files; // below C:\OUT, '/' separated
    std::vector<std::string> folders;                  // below C:\OUT
    std::vector<std::string> stray;                    // anything else on the drive
    int liveBlocks = 0, openFiles = 0, openSearches = 0;
};

inline int answerFor(UINT style, unsigned index, uint32_t answers) {
    static const int abortRetryIgnore[] = {IDABORT, IDRETRY, IDIGNORE};
    static const int yesNoCancel[] = {IDYES, IDNO, IDCANCEL};
    static const int yesNo[] = {IDYES, IDNO};
    static const int okCancel[] = {IDOK, IDCANCEL};
    bool late = index >= 16;
    unsigned pick = late ? 0 : (answers >> (2 * index)) & 3;
    switch (style & 0x0F) {
    case MB_ABORTRETRYIGNORE:
        return late ? IDABORT : abortRetryIgnore[pick % 3];
    case MB_YESNOCANCEL:
        return late ? IDCANCEL : yesNoCancel[pick % 3];
    case MB_YESNO:
        return late ? IDNO : yesNo[pick % 2];
    case MB_OKCANCEL:
        return late ? IDCANCEL : okCancel[pick % 2];
    default:
        return IDOK;
    }
}

inline bool endedDialog(HWND window) {
    for (const host::Call& c : host::callsNamed("EndDialog"))
        if (c.window == window) return true;
    return false;
}

// Runs the file as C:\SFX\SETUP.EXE with the tail "/auto C:\OUT". The host
// layer is reset first and left as the run left it (open files and all), so
// that the caller may look; the next reset releases everything.
inline Outcome runBuiltFile(std::vector<uint8_t> file, const Options& options = {}) {
    Outcome out;
    resetProcess();
    host::reset();
    if (options.traceCalls) host::traceCalls();
    long blockAt = blockMagicAt(file);
    if (blockAt < 0) return out;
    if (options.mendCrc) mendStubCrc(file, size_t(blockAt));
    std::memcpy(&parameterBlock, &file[size_t(blockAt)], sizeof parameterBlock);
    // Installer mode unpacks into a private folder below the temporary
    // folder, here C:\OUT, and never where the command line says. With
    // flagKeepFolder it would unpack into the file's own default folder,
    // wherever that points: the program's copy of the block goes without that
    // flag (the file itself, and so its CRC, stays as it is), so that every
    // run is judged against one folder.
    parameterBlock.flags &= ~flagKeepFolder;
    host::setEnv("TEMP", "C:\\OUT");
    out.ran = true;
    out.file = file;

    out.hostRoot = host::freshFolder(options.folderName);
    fs::create_directories(out.hostRoot + "/SFX");
    writeBytes(out.hostRoot + "/SFX/SETUP.EXE", file);
    host::mapDrive('C', out.hostRoot);
    host::setModuleFileName("C:\\SFX\\SETUP.EXE");

    unsigned boxIndex = 0;
    uint32_t answers = options.answers;
    host::setBoxHook([&boxIndex, answers](const host::Box& box) {
        return answerFor(box.style, boxIndex++, answers);
    });
    bool dialogRan = false;
    const char* password = options.password;
    host::setDialogHook([&dialogRan, password](host::Dialog& d) -> INT_PTR {
        d.procedure(d.window, WM_INITDIALOG, 0, d.parameter);
        if (d.procedure == &mainDialogProc) {
            dialogRan = true;
            // Unattended: the dialog posted Unzip to itself, then (after a
            // whole run) Close.
            if (!endedDialog(d.window)) d.procedure(d.window, WM_COMMAND, IDOK, 0);
            if (!endedDialog(d.window)) d.procedure(d.window, WM_COMMAND, IDCANCEL, 0);
        } else {
            host::setDlgItemText(idPasswordEdit, password);
            d.procedure(d.window, WM_COMMAND, IDOK, 0);
        }
        return 0;
    });

    char tail[] = "/auto C:\\OUT";
    out.exitCode = runExtractor(GetModuleHandleA(nullptr), tail);
    out.dialogRan = dialogRan;
    out.statusLine = host::dlgItemText(idStatusLine);
    for (const host::Box& box : host::boxes())
        out.boxes.push_back(box.text);
    out.liveBlocks = host::liveBlocks();
    out.openFiles = host::openFiles();
    out.openSearches = host::openSearches();

    fs::path root = out.hostRoot;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        std::string relative = fs::relative(it->path(), root).generic_string();
        bool isFolder = it->is_directory() && !it->is_symlink();
        if (relative == "SFX" || relative == "SFX/SETUP.EXE" || relative == "OUT") continue;
        if (relative.rfind("OUT/", 0) != 0) {
            out.stray.push_back(relative);
        } else if (isFolder) {
            out.folders.push_back(relative.substr(4));
        } else if (it->is_regular_file() && !it->is_symlink()) {
            out.files[relative.substr(4)] = readBytes(it->path());
        } else {
            out.stray.push_back(relative);
        }
    }
    return out;
}

// "" when the run kept every promise listed at the top; else what it broke.
inline std::string judgeRun(const Outcome& out) {
    if (!out.ran) return "";
    if (out.exitCode != exitCompleted && out.exitCode != exitStopped && out.exitCode != exitFailed)
        return "exit code " + std::to_string(out.exitCode);
    for (const std::string& s : out.stray)
        return "written outside the target folder: " + s;
    if (readBytes(out.hostRoot + "/SFX/SETUP.EXE") != out.file) return "the file itself changed";
    uint32_t largest = largestDeclaredSize(out.file);
    for (const auto& [name, bytes] : out.files)
        if (bytes.size() > largest)
            return name + " is longer than any declared size (" + std::to_string(bytes.size()) +
                   " bytes)";
    if (out.dialogRan && (out.liveBlocks || out.openFiles || out.openSearches))
        return "left open after the clean-up: " + std::to_string(out.liveBlocks) + " blocks, " +
               std::to_string(out.openFiles) + " files, " + std::to_string(out.openSearches) +
               " searches";
    return "";
}

// The run ended with the success line.
inline bool succeeded(const Outcome& out) {
    return out.exitCode == exitCompleted && out.dialogRan &&
           out.statusLine.find("unzipped successfully") != std::string::npos;
}

} // namespace built_run
