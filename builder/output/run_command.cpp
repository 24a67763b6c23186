#include "builder/output/run_command.h"

#include "builder/input/names.h"
#include "format/entry_names.h"
#include "format/parameter_block.h"

#include <algorithm>

namespace {

bool sameName(const std::string& a, const std::string& b, bool anyCase) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (anyCase && x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (anyCase && y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The entry the program names: spelt exactly, else in another case of its
// ASCII letters (Windows finds the file either way); none when there is none.
const ArchiveEntry* findProgram(const std::string& name, const std::vector<ArchiveEntry>& entries) {
    for (bool anyCase : {false, true})
        for (const ArchiveEntry& e : entries)
            if (sameName(e.shownName, name, anyCase)) return &e;
    return nullptr;
}

bool isFolderName(const std::string& name, const std::vector<ArchiveEntry>& entries) {
    std::string folder = name + "/";
    return std::any_of(entries.begin(), entries.end(), [&](const ArchiveEntry& e) {
        return e.shownName.size() >= folder.size() &&
               sameName(e.shownName.substr(0, folder.size()), folder, true);
    });
}

} // namespace

RunCommand splitRunCommand(const std::string& command) {
    RunCommand out;
    size_t at = command.find_first_not_of(' ');
    if (at == std::string::npos) return out;
    size_t end;
    if (command[at] == '"') {
        end = command.find('"', at + 1);
        if (end == std::string::npos)
            throw UsageError("--run: the program's closing quote is missing");
        out.program = command.substr(at + 1, end - at - 1);
        end++;
    } else {
        end = std::min(command.find(' ', at), command.size());
        out.program = command.substr(at, end - at);
    }
    size_t rest = command.find_first_not_of(' ', end);
    if (rest != std::string::npos) out.arguments = command.substr(rest);
    return out;
}

void checkRunCommand(const RunCommand& command, const std::vector<ArchiveEntry>& entries,
                     TextHeaderStrings& text) {
    std::string name = command.program;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty()) throw BuildError("--run needs a program: an entry of the archive");
    std::string shown = ::quoted(command.program);
    if (name.find(RUN_ARGUMENTS_PLACEHOLDER) != std::string::npos)
        throw BuildError("--run: the placeholder " RUN_ARGUMENTS_PLACEHOLDER
                         " belongs in the arguments, not in the program " +
                         shown);
    if (isUnsafeEntryName(name.c_str(), uint32_t(name.size())) || name.front() == '/')
        throw BuildError("--run: the program " + shown +
                         " has a name the extractor refuses as unsafe (a \"..\" step, a drive "
                         "or colon, a device name such as CON, or a leading separator)");
    if (name.back() == '/' || isFolderName(name, entries))
        throw BuildError("--run: " + shown + " is a folder of the archive; name a program in it");
    const ArchiveEntry* program = findProgram(name, entries);
    if (!program)
        throw BuildError("--run: the program " + shown +
                         " is not in the archive (name it as its entry is named, such as "
                         "setup.exe or bin/setup.exe)");
    if (program->utf8Name)
        throw BuildError("--run: the program " + shown +
                         " has a name that is not ASCII; give it an ASCII name, or build with "
                         "--codepage so the name is stored in a code page");
    size_t first = command.arguments.find(RUN_ARGUMENTS_PLACEHOLDER);
    if (first != std::string::npos &&
        command.arguments.find(RUN_ARGUMENTS_PLACEHOLDER, first + 1) != std::string::npos)
        throw BuildError("--run: the placeholder " RUN_ARGUMENTS_PLACEHOLDER
                         " may stand once in the arguments, for all of the self-extractor's own");
    std::string stored = program->name;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    if (stored.size() > textProgramMax || text.arguments.size() > textArgumentsMax)
        throw BuildError("--run: the command is too long: the program's name takes " +
                         std::to_string(stored.size()) + " bytes (at most " +
                         std::to_string(textProgramMax) + "), its arguments " +
                         std::to_string(text.arguments.size()) + " (at most " +
                         std::to_string(textArgumentsMax) + ")");
    text.run = true;
    text.program = stored;
}
