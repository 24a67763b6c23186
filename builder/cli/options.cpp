#include "builder/cli/options.h"

#include "builder/input/names.h"
#include "format/parameter_block.h"

#include <cstring>
#include <string_view>

namespace {

// ---- reading the values ----

// The bits the stub reads, less those of multi-disk sets, which the builder
// does not make.
constexpr uint32_t acceptedFlags = flagOverwriteAll | flagCustomCaption | flagEncrypted |
                                   flagUnattended | flagCrcAfterHeaders | flagCaptionSetup |
                                   flagQuestionYesNo | flagQuestionOkCancel;

uint32_t parseFlags(const std::string& text) {
    std::string_view digits = text;
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        throw UsageError("--flags wants a hexadecimal number of at most 8 digits, not \"" + text +
                         "\"");
    uint32_t flags = uint32_t(std::stoul(std::string(digits), nullptr, 16));
    if (flags & (flagMultiDisk | flagPartsNamedExe))
        throw UsageError("--flags: 0x1000 and 0x8000 describe multi-disk sets, which "
                         "tolvex-build does not make");
    if (flags & ~acceptedFlags) {
        char text2[64];
        std::snprintf(text2, sizeof text2, "%x", flags & ~acceptedFlags);
        throw UsageError(std::string("--flags: unknown bits 0x") + text2 +
                         "; the stub reads 2, 10, 100, 200, 800, 40000, 80000, 100000");
    }
    return flags;
}

unsigned parseNumber(const std::string& option, const std::string& text) {
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError(option + " wants a number, not \"" + text + "\"");
    return unsigned(std::stoul(text));
}

UnmarkedNames parseInputNames(const std::string& text) {
    if (text == "utf8" || text == "utf-8") return UnmarkedNames::Utf8;
    if (text == "cp437") return UnmarkedNames::Cp437;
    if (text == "raw") return UnmarkedNames::Raw;
    throw UsageError("--input-names wants utf8, cp437 or raw, not \"" + text + "\"");
}

std::string parsePattern(const std::string& text) {
    if (text.empty() || text == "/") throw UsageError("--exclude wants a pattern, such as '*.bak'");
    return text;
}

unsigned parseThreads(const std::string& text) {
    unsigned threads = parseNumber("--threads", text);
    if (threads == 0) throw UsageError("--threads wants at least 1");
    return threads;
}

unsigned parseCodePage(const std::string& text) {
    unsigned codePage = parseNumber("--codepage", text);
    if (!isSupportedCodePage(codePage))
        throw UsageError("--codepage: " + std::to_string(codePage) + " is not one of " +
                         supportedCodePages());
    return codePage;
}

RunCommand parseRunCommand(const std::string& text) {
    RunCommand command = splitRunCommand(text);
    if (command.program.empty()) throw UsageError("--run needs a program: an entry of the archive");
    return command;
}

void takeMode(CommandLine& cl, Mode mode) {
    cl.mode = mode;
    cl.modesGiven++;
}

// ---- the table ----

// What an option takes: nothing, a value (the next argument, or after '='),
// or a value after '=' only.
enum class Value { None, Next, AfterEquals };

// The groups of --help, in its order.
enum class Group {
    InputOutput,
    WhatGoesIn,
    Compression,
    Behaviour,
    Encryption,
    Stub,
    Span,
    Look,
    Experts
};

struct GroupRow {
    Group group;
    const char* title;
    const char* note; // a paragraph after the group's options, or nullptr
};

const GroupRow groups[] = {
    {Group::InputOutput, "Input and output:", nullptr},
    {Group::WhatGoesIn, "What goes in:",
     "  Every entry of a ZIP is decoded once and checked against its sizes and CRC;\n"
     "  a damaged or overlapping entry refuses the build. What can be known before\n"
     "  compressing (the output folder, the stub, the texts, at most 65534 entries\n"
     "  and 4 GiB) is checked first.\n"},
    {Group::Compression, "Compression:", nullptr},
    {Group::Behaviour,
     "What the self-extractor does (texts are shown in the code page, --codepage):", nullptr},
    {Group::Encryption,
     "Encryption (traditional ZIP encryption: WEAK, it keeps out casual readers,\n"
     "not attackers; anyone with the file can break it):",
     nullptr},
    {Group::Stub, "Stub:", nullptr},
    {Group::Span, "Multi-disk sets:", nullptr},
    {Group::Look,
     "Looking into a built file (names and texts in the code page it was built\n"
     "with; --codepage shows them in another):",
     nullptr},
    {Group::Experts, "For experts:", nullptr},
};

// One option: its spellings, what it takes, where --help shows it, and
// where its value lands. A row with no spellings only documents (the
// operands); a row with no label is shown by another row's. A new option is
// a new row (with the CommandLine field it lands in, and its entry in the
// man page); a check that concerns it alone goes in its setter, one across
// options in checkCombinations.
struct OptionRow {
    const char* spellings; // "-o|--output"
    Value value;
    Group group;
    const char* label; // --help's left column
    const char* help;  // its lines, each ended by '\n'
    void (*set)(CommandLine& cl, const std::string& value);
};

using V = const std::string&;

const OptionRow options[] = {
    {"-o|--output", Value::Next, Group::InputOutput, "-o, --output PATH",
     "the self-extractor to write (never packed into itself)\n",
     [](CommandLine& cl, V v) { cl.output = v; }},
    {"", Value::None, Group::InputOutput, "FOLDER|FILE...",
     "pack these (names relative to each folder); a file is\n"
     "packed as a file, even a .docx or a .jar\n",
     nullptr},
    {"", Value::None, Group::InputOutput, "ARCHIVE.zip",
     "one ZIP archive or self-extractor: its entries are\n"
     "packed again\n",
     nullptr},
    {"--as-file", Value::None, Group::InputOutput, "--as-file",
     "pack a single .zip or self-extractor as a file\n",
     [](CommandLine& cl, V) { cl.asFile = true; }},
    {"--as-archive", Value::None, Group::InputOutput, "--as-archive",
     "take a single file of any name as a ZIP archive\n",
     [](CommandLine& cl, V) { cl.asArchive = true; }},
    {"--codepage", Value::Next, Group::InputOutput, "--codepage N",
     "names in code page N (874, 932, 936, 949, 950,\n"
     "1250-1258), for sets meant for Windows 95, 98 and Me\n"
     "in that code page. Without it, names are UTF-8 (the\n"
     "ZIP flag): exact on Windows NT and later in every\n"
     "language; on 9x only where its code page has every\n"
     "character of a name (others are refused there).\n"
     "Texts and the password use N, or 1252\n",
     [](CommandLine& cl, V v) {
         cl.codePage = parseCodePage(v);
         cl.codePageGiven = true;
     }},
    {"--input-names", Value::Next, Group::InputOutput, "--input-names HOW",
     "an input archive's names that do not say they are\n"
     "UTF-8: utf8, cp437 (DOS) or raw (kept as their bytes,\n"
     "the default, with a warning when they look like UTF-8)\n",
     [](CommandLine& cl, V v) { cl.zipNames.unmarked = parseInputNames(v); }},
    {"-q|--quiet", Value::None, Group::InputOutput, "-q, --quiet",
     "no progress line on the terminal (warnings and errors\n"
     "still go to stderr; off a terminal they are all it gets)\n",
     [](CommandLine& cl, V) { cl.quiet = true; }},
    {"-v|--verbose", Value::None, Group::InputOutput, "-v, --verbose",
     "tell which links are followed and what is left out\n",
     [](CommandLine& cl, V) { cl.verbose = true; }},

    {"--exclude", Value::Next, Group::WhatGoesIn, "--exclude GLOB",
     "leave out what GLOB matches, as in .gitignore: a name\n"
     "at any depth ('*.bak', 'build/'), or a path from the\n"
     "top with '/' ('/docs/draft', 'src/**/*.o'); repeatable\n",
     [](CommandLine& cl, V v) { cl.files.exclusions.patterns.push_back(parsePattern(v)); }},
    {"--exclude-vcs", Value::None, Group::WhatGoesIn, "--exclude-vcs",
     "leave out .git, .svn, .hg, .bzr, CVS, _darcs and their\n"
     "kin (.gitignore, .hgtags, RCS, SCCS, ...)\n",
     [](CommandLine& cl, V) { cl.files.exclusions.vcs = true; }},
    {"--exclude-backups", Value::None, Group::WhatGoesIn, "--exclude-backups",
     "leave out editor backups: *~, #*#, .#*\n",
     [](CommandLine& cl, V) { cl.files.exclusions.backups = true; }},
    {"--follow-links", Value::None, Group::WhatGoesIn, "--follow-links",
     "follow symbolic links that lead out of the folder\n"
     "(links inside it are followed; outside ones refused)\n",
     [](CommandLine& cl, V) { cl.files.followLinks = true; }},

    {"--fast", Value::None, Group::Compression, "--fast",
     "quicker, a little larger (libdeflate level 6)\n",
     [](CommandLine& cl, V) { cl.effort = Effort::Fast; }},
    {"--best", Value::None, Group::Compression, "--best",
     "smallest, much slower (zopfli or libdeflate, per file)\n",
     [](CommandLine& cl, V) { cl.effort = Effort::Best; }},
    {"--threads", Value::Next, Group::Compression, "--threads N",
     "compress on N threads (default: every core)\n",
     [](CommandLine& cl, V v) { cl.threads = parseThreads(v); }},
    {"--recompress", Value::None, Group::Compression, "--recompress",
     "decode a ZIP's bzip2, LZMA, xz, PPMd... entries and\n"
     "deflate them again (the stub reads stored and deflated)\n",
     [](CommandLine& cl, V) { cl.recompress = true; }},
    {"--keep-compressed", Value::None, Group::Compression, "--keep-compressed",
     "keep a ZIP's deflated entries as they are (by default\n"
     "each is deflated again when that makes it smaller)\n",
     [](CommandLine& cl, V) { cl.keepCompressed = true; }},

    {"--folder", Value::Next, Group::Behaviour, "--folder TEXT",
     "default target folder; \".\" is its own folder\n",
     [](CommandLine& cl, V v) { cl.options.text.folder = v; }},
    {"--overwrite", Value::None, Group::Behaviour, "--overwrite",
     "\"Overwrite files without prompting\" starts ticked\n",
     [](CommandLine& cl, V) { cl.options.flags |= flagOverwriteAll; }},
    {"--auto", Value::None, Group::Behaviour, "--auto", "unzip without asking, then close\n",
     [](CommandLine& cl, V) { cl.options.flags |= flagUnattended; }},
    {"--question", Value::Next, Group::Behaviour, "--question TEXT",
     "a question asked at start-up (OK button)\n",
     [](CommandLine& cl, V v) { cl.options.text.question = v; }},
    {"--yes-no", Value::None, Group::Behaviour, "--yes-no",
     "... with Yes and No buttons (No ends it)\n", [](CommandLine& cl, V) { cl.yesNo = true; }},
    {"--ok-cancel", Value::None, Group::Behaviour, "--ok-cancel",
     "... with OK and Cancel buttons (Cancel ends it)\n",
     [](CommandLine& cl, V) { cl.okCancel = true; }},
    {"--setup-caption", Value::AfterEquals, Group::Behaviour, "--setup-caption[=TEXT]",
     "caption the dialog \"Setup\", or TEXT (which also\n"
     "captions the question)\n",
     [](CommandLine& cl, V v) {
         cl.setupCaption = true;
         cl.setupCaptionText = v;
     }},
    {"--info", Value::Next, Group::Behaviour, "--info TEXT", "the text that OUT.exe -info shows\n",
     [](CommandLine& cl, V v) { cl.options.text.info = v; }},
    {"--run", Value::Next, Group::Behaviour, "--run \"PROGRAM [ARGS]\"",
     "installer mode: unpack into a new private temporary\n"
     "folder, start PROGRAM (an entry of the archive,\n"
     "either separator) from there with ARGS, wait for it,\n"
     "delete the folder and exit with the program's exit\n"
     "code. %* in ARGS stands for the self-extractor's own\n"
     "arguments (once at most). No folder is asked\n",
     [](CommandLine& cl, V v) {
         cl.runCommand = parseRunCommand(v);
         cl.run = true;
     }},
    {"--keep", Value::None, Group::Behaviour, "--keep",
     "with --run: leave the folder in place afterwards; with\n"
     "--folder too, unpack into that folder instead\n",
     [](CommandLine& cl, V) { cl.keep = true; }},
    {"--for-signing", Value::None, Group::Behaviour, "--for-signing",
     "leave the PE headers out of the stub's own CRC, so\n"
     "the file can be signed; writes the PE checksum\n",
     [](CommandLine& cl, V) { cl.options.flags |= flagCrcAfterHeaders; }},
    {"--icon", Value::Next, Group::Behaviour, "--icon FILE.ico",
     "the icon the file shows, all sizes of FILE.ico\n",
     [](CommandLine& cl, V v) { cl.resources.iconPath = v; }},
    {"--version-info", Value::Next, Group::Behaviour, "--version-info KEY=VALUE",
     "version information (repeatable): ProductName,\n"
     "CompanyName, FileDescription, FileVersion,\n"
     "ProductVersion, LegalCopyright, OriginalFilename,\n"
     "Comments; FileVersion and ProductVersion as 1.2.3.4\n",
     [](CommandLine& cl, V v) {
         try {
             addVersionString(cl.resources.version, v);
         } catch (const BuildError& e) {
             throw UsageError(e.what());
         }
     }},

    {"--password", Value::None, Group::Encryption, "--password",
     "ask for the password on the terminal\n", [](CommandLine& cl, V) { cl.password.ask = true; }},
    {"--password-file", Value::Next, Group::Encryption, "--password-file FILE",
     "take it from the first line of FILE\n", [](CommandLine& cl, V v) { cl.password.file = v; }},
    {"--password-env", Value::Next, Group::Encryption, "--password-env VAR",
     "take it from the environment variable VAR\n",
     [](CommandLine& cl, V v) { cl.password.env = v; }},

    {"--stub", Value::Next, Group::Stub, "--stub PATH",
     "the stub or its 64-bit twin (default: the installed\n"
     "../share/tolvex/tolvex-sfx.exe beside this program)\n",
     [](CommandLine& cl, V v) { cl.stub = v; }},
    {"--x64", Value::None, Group::Stub, "--x64", "the installed 64-bit twin, tolvex-sfx64.exe\n",
     [](CommandLine& cl, V) { cl.x64 = true; }},

    {"--span", Value::Next, Group::Span, "--span SIZE",
     "a multi-disk set for disks of SIZE (1440k, 1.44m, 650m):\n"
     "OUT's folder gets disk1/, disk2/, ... to copy to disks\n"
     "labelled \"PKBACK# 001\", \"PKBACK# 002\", ...\n",
     [](CommandLine& cl, V v) { cl.span.diskSize = parseDiskSize(v); }},
    {"--parts-exe", Value::None, Group::Span, "--parts-exe",
     "the parts are named like OUT (.EXE), not OUT's name\n"
     "with .ZIP\n",
     [](CommandLine& cl, V) { cl.span.partsExe = true; }},
    {"--disk-images", Value::None, Group::Span, "--disk-images",
     "with --span: also disk1.img, disk2.img, ... FAT images\n"
     "of SIZE with their labels, to write to disks as they are\n",
     [](CommandLine& cl, V) { cl.span.diskImages = true; }},

    {"--list", Value::None, Group::Look, "--list FILE",
     "its entries with sizes, method, ratio, time, CRC\n",
     [](CommandLine& cl, V) { takeMode(cl, Mode::List); }},
    {"--inspect", Value::None, Group::Look, "--inspect FILE",
     "stub, parameter block, flags, texts, start-up checks\n",
     [](CommandLine& cl, V) { takeMode(cl, Mode::Inspect); }},
    {"--test", Value::None, Group::Look, "--test FILE",
     "decode every entry with the stub's decoder, check its\n"
     "CRC and the stub's checks (exit 1 on any fault); a\n"
     "set's disk1/FILE with its other disks beside it\n",
     [](CommandLine& cl, V) { takeMode(cl, Mode::Test); }},

    {"--caption", Value::Next, Group::Experts, "--caption TEXT",
     "custom caption text (used under flag 0x10)\n",
     [](CommandLine& cl, V v) { cl.options.text.caption = v; }},
    {"--flags", Value::Next, Group::Experts, "--flags HEX",
     "parameter block flags, added to those of the options\n",
     [](CommandLine& cl, V v) { cl.rawFlags |= parseFlags(v); }},
    {"--version", Value::None, Group::Experts, nullptr, nullptr,
     [](CommandLine& cl, V) { cl.version = true; }},
    {"-h|--help", Value::None, Group::Experts, "--version, --help", "",
     [](CommandLine& cl, V) { cl.help = true; }},
};

bool spelledAs(const char* spellings, const std::string& arg) {
    for (std::string_view rest = spellings; !rest.empty();) {
        size_t bar = rest.find('|');
        if (rest.substr(0, bar) == arg) return true;
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
    return false;
}

const OptionRow* findOption(const std::string& arg) {
    for (const OptionRow& row : options)
        if (*row.spellings && spelledAs(row.spellings, arg)) return &row;
    return nullptr;
}

// What holds across options, checked once all are read, and the flags and
// texts that follow from them.
void checkCombinations(CommandLine& cl) {
    if (cl.help || cl.version) return;
    if (int(cl.password.ask) + !cl.password.file.empty() + !cl.password.env.empty() > 1)
        throw UsageError("give the password one way only");
    if (cl.modesGiven > 1) throw UsageError("--list, --inspect and --test exclude each other");
    if (cl.modesGiven == 1) {
        if (cl.inputs.size() != 1 || !cl.output.empty())
            throw UsageError("--list, --inspect and --test take one file and no -o");
        return;
    }
    if (cl.output.empty() || cl.inputs.empty())
        throw UsageError("an output file (-o) and something to pack are needed");
    if (cl.asFile && cl.asArchive)
        throw UsageError("--as-file and --as-archive exclude each other");
    if (cl.asArchive && cl.inputs.size() != 1)
        throw UsageError("--as-archive takes one archive (its entries are packed again)");
    if (cl.x64 && !cl.stub.empty())
        throw UsageError("--x64 and --stub exclude each other (--stub takes either kind of stub)");
    if (!cl.span.diskSize && (cl.span.partsExe || cl.span.diskImages))
        throw UsageError("--parts-exe and --disk-images belong to a set: give --span SIZE too");
    if (cl.yesNo && cl.okCancel) throw UsageError("--yes-no and --ok-cancel exclude each other");
    if (cl.keep && !cl.run) throw UsageError("--keep goes with --run");
    if (cl.run && cl.span.diskSize)
        throw UsageError("--run makes a self-extractor of one file, not a set of disks");
    if (cl.run) {
        cl.options.flags |= flagRunProgram | (cl.keep ? flagKeepFolder : 0);
        cl.options.text.arguments = cl.runCommand.arguments;
    }
    if ((cl.yesNo || cl.okCancel) && cl.options.text.question.empty())
        throw UsageError("--yes-no and --ok-cancel need a --question");
    if (cl.yesNo) cl.options.flags |= flagQuestionYesNo;
    if (cl.okCancel) cl.options.flags |= flagQuestionYesNo | flagQuestionOkCancel;
    if (cl.setupCaption) {
        cl.options.flags |= flagCaptionSetup;
        if (!cl.setupCaptionText.empty()) {
            if (!cl.options.text.caption.empty())
                throw UsageError("--setup-caption=TEXT and --caption exclude each other");
            cl.options.text.caption = cl.setupCaptionText;
            cl.options.flags |= flagCustomCaption;
        }
    }
    cl.options.flags |= cl.rawFlags;
}

const char usageHead[] = "usage: tolvex-build [options] -o OUT.exe FOLDER|FILE...\n"
                         "       tolvex-build [options] -o OUT.exe ARCHIVE.zip\n"
                         "       tolvex-build --list|--inspect|--test FILE.exe\n";

const char usageFoot[] =
    "\n"
    "Examples:\n"
    "  tolvex-build -o setup.exe myfolder/\n"
    "  tolvex-build --exclude-vcs --exclude '*.log' -o setup.exe myfolder/\n"
    "  tolvex-build --x64 --auto --folder 'C:\\Tools' --best -o tools.exe tools.zip\n"
    "  tolvex-build --run 'setup.exe /quiet %*' -o install.exe setup/\n"
    "\n"
    "SOURCE_DATE_EPOCH, when set, gives every packed file that time (UTC).\n";

// The left column of --help is this wide; a longer label gets one space.
constexpr size_t labelWidth = 22;

void writeRow(FILE* out, const OptionRow& row) {
    std::string text = std::string("  ") + row.label;
    std::string_view help = row.help;
    for (bool first = true; !help.empty(); first = false) {
        size_t end = help.find('\n') + 1;
        if (first)
            text.append(text.size() < 2 + labelWidth ? 2 + labelWidth - text.size() : 1, ' ');
        else
            text.append(2 + labelWidth, ' ');
        text.append(help.substr(0, end));
        help.remove_prefix(end);
    }
    if (text.back() != '\n') text += '\n';
    std::fputs(text.c_str(), out);
}

} // namespace

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine cl;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        if (arg.starts_with("--") && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            inlineValue = true;
        }
        const OptionRow* row = findOption(arg);
        if (!row) {
            if (arg.size() > 1 && arg[0] == '-') throw UsageError("unknown option " + arg);
            cl.inputs.push_back(arg);
            continue;
        }
        if (row->value == Value::None && inlineValue) throw UsageError(arg + " takes no value");
        if (row->value == Value::Next && !inlineValue) {
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            value = argv[++i];
        }
        if (row->value == Value::AfterEquals && inlineValue && value.empty())
            throw UsageError(arg + "= needs a text after the =");
        row->set(cl, value);
    }
    checkCombinations(cl);
    return cl;
}

void writeUsage(FILE* out) {
    std::fputs(usageHead, out);
    for (const GroupRow& group : groups) {
        std::fprintf(out, "\n%s\n", group.title);
        for (const OptionRow& row : options)
            if (row.group == group.group && row.label) writeRow(out, row);
        if (group.note) std::fprintf(out, "\n%s", group.note);
    }
    std::fputs(usageFoot, out);
}
