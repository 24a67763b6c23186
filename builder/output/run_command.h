// Installer mode's run command: --run "PROGRAM [ARGUMENTS]", checked against
// the entries to be packed.
#pragma once

#include "builder/common/archive_entry.h"
#include "builder/output/text_header.h"

#include <string>
#include <vector>

// The program and the arguments of a run command as typed (UTF-8): the
// program is the first word, in double quotes when its name holds a blank;
// the arguments are the rest after the blanks that follow it.
struct RunCommand {
    std::string program;
    std::string arguments;
};
// Throws UsageError when the closing quote is missing.
RunCommand splitRunCommand(const std::string& command);

// Puts the run command into text (run, program, arguments) once it has been
// checked: the program names a file among entries (either separator; its
// name as the archive holds it is kept, with backslashes), not a folder, by
// a safe name; the arguments hold the placeholder at most once and fit the
// TextHeader's limits. Throws naming what is wrong. The texts must be in the
// code page already (textsInCodePage), the arguments too.
void checkRunCommand(const RunCommand& command, const std::vector<ArchiveEntry>& entries,
                     TextHeaderStrings& text);
