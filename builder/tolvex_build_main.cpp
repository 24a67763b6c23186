// tolvex-build: turns folders, files or a ZIP archive into a self-extractor,
// and looks into built ones.
//
// Exit codes: 0 built (or the inspection found nothing wrong), 1 refused or
// found faults (the reason on stderr, no output file), 2 wrong command line.
#include "builder/compress.h"
#include "builder/encrypt.h"
#include "builder/file_input.h"
#include "builder/inspect.h"
#include "builder/output/resources.h"
#include "builder/names.h"
#include "builder/exclude.h"
#include "builder/pe_image.h"
#include "builder/run_command.h"
#include "builder/self_extractor.h"
#include "builder/span.h"
#include "builder/text_header.h"
#include "builder/zip_archive.h"
#include "format/parameter_block.h"
#include "format/zip_records.h"

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <string_view>
#include <thread>

#ifndef TOLVEX_VERSION
#define TOLVEX_VERSION "0"
#endif

namespace {

const char usageText[] =
    "usage: tolvex-build [options] -o OUT.exe FOLDER|FILE...\n"
    "       tolvex-build [options] -o OUT.exe ARCHIVE.zip\n"
    "       tolvex-build --list|--inspect|--test FILE.exe\n"
    "\n"
    "Input and output:\n"
    "  -o, --output PATH     the self-extractor to write (never packed into itself)\n"
    "  FOLDER|FILE...        pack these (names relative to each folder); a file is\n"
    "                        packed as a file, even a .docx or a .jar\n"
    "  ARCHIVE.zip           one ZIP archive or self-extractor: its entries are\n"
    "                        packed again\n"
    "  --as-file             pack a single .zip or self-extractor as a file\n"
    "  --as-archive          take a single file of any name as a ZIP archive\n"
    "  --codepage N          names in code page N (874, 932, 936, 949, 950,\n"
    "                        1250-1258), for sets meant for Windows 95, 98 and Me\n"
    "                        in that code page. Without it, names are UTF-8 (the\n"
    "                        ZIP flag): exact on Windows NT and later in every\n"
    "                        language; on 9x only where its code page has every\n"
    "                        character of a name (others are refused there).\n"
    "                        Texts and the password use N, or 1252\n"
    "  --input-names HOW     an input archive's names that do not say they are\n"
    "                        UTF-8: utf8, cp437 (DOS) or raw (kept as their bytes,\n"
    "                        the default, with a warning when they look like UTF-8)\n"
    "  -q, --quiet           no progress line on the terminal (warnings and errors\n"
    "                        still go to stderr; off a terminal they are all it gets)\n"
    "  -v, --verbose         tell which links are followed and what is left out\n"
    "\n"
    "What goes in:\n"
    "  --exclude GLOB        leave out what GLOB matches, as in .gitignore: a name\n"
    "                        at any depth ('*.bak', 'build/'), or a path from the\n"
    "                        top with '/' ('/docs/draft', 'src/**/*.o'); repeatable\n"
    "  --exclude-vcs         leave out .git, .svn, .hg, .bzr, CVS, _darcs and their\n"
    "                        kin (.gitignore, .hgtags, RCS, SCCS, ...)\n"
    "  --exclude-backups     leave out editor backups: *~, #*#, .#*\n"
    "  --follow-links        follow symbolic links that lead out of the folder\n"
    "                        (links inside it are followed; outside ones refused)\n"
    "\n"
    "  Every entry of a ZIP is decoded once and checked against its sizes and CRC;\n"
    "  a damaged or overlapping entry refuses the build. What can be known before\n"
    "  compressing (the output folder, the stub, the texts, at most 65534 entries\n"
    "  and 4 GiB) is checked first.\n"
    "\n"
    "Compression:\n"
    "  --fast                quicker, a little larger (libdeflate level 6)\n"
    "  --best                smallest, much slower (zopfli or libdeflate, per file)\n"
    "  --threads N           compress on N threads (default: every core)\n"
    "  --recompress          decode a ZIP's bzip2, LZMA, xz, PPMd... entries and\n"
    "                        deflate them again (the stub reads stored and deflated)\n"
    "  --keep-compressed     keep a ZIP's deflated entries as they are (by default\n"
    "                        each is deflated again when that makes it smaller)\n"
    "\n"
    "What the self-extractor does (texts are shown in the code page, --codepage):\n"
    "  --folder TEXT         default target folder; \".\" is its own folder\n"
    "  --overwrite           \"Overwrite files without prompting\" starts ticked\n"
    "  --auto                unzip without asking, then close\n"
    "  --question TEXT       a question asked at start-up (OK button)\n"
    "  --yes-no              ... with Yes and No buttons (No ends it)\n"
    "  --ok-cancel           ... with OK and Cancel buttons (Cancel ends it)\n"
    "  --setup-caption[=TEXT] caption the dialog \"Setup\", or TEXT (which also\n"
    "                        captions the question)\n"
    "  --info TEXT           the text that OUT.exe -info shows\n"
    "  --run \"PROGRAM [ARGS]\" installer mode: unpack into a new private temporary\n"
    "                        folder, start PROGRAM (an entry of the archive,\n"
    "                        either separator) from there with ARGS, wait for it,\n"
    "                        delete the folder and exit with the program's exit\n"
    "                        code. %* in ARGS stands for the self-extractor's own\n"
    "                        arguments (once at most). No folder is asked\n"
    "  --keep                with --run: leave the folder in place afterwards; with\n"
    "                        --folder too, unpack into that folder instead\n"
    "  --for-signing         leave the PE headers out of the stub's own CRC, so\n"
    "                        the file can be signed; writes the PE checksum\n"
    "  --icon FILE.ico       the icon the file shows, all sizes of FILE.ico\n"
    "  --version-info KEY=VALUE  version information (repeatable): ProductName,\n"
    "                        CompanyName, FileDescription, FileVersion,\n"
    "                        ProductVersion, LegalCopyright, OriginalFilename,\n"
    "                        Comments; FileVersion and ProductVersion as 1.2.3.4\n"
    "\n"
    "Encryption (traditional ZIP encryption: WEAK, it keeps out casual readers,\n"
    "not attackers; anyone with the file can break it):\n"
    "  --password            ask for the password on the terminal\n"
    "  --password-file FILE  take it from the first line of FILE\n"
    "  --password-env VAR    take it from the environment variable VAR\n"
    "\n"
    "Stub:\n"
    "  --stub PATH           the stub or its 64-bit twin (default: the installed\n"
    "                        ../share/tolvex/tolvex-sfx.exe beside this program)\n"
    "  --x64                 the installed 64-bit twin, tolvex-sfx64.exe\n"
    "\n"
    "Multi-disk sets:\n";

// After the set's options.
const char usageFooter[] =
    "\n"
    "Looking into a built file (names and texts in the code page it was built\n"
    "with; --codepage shows them in another):\n"
    "  --list FILE           its entries with sizes, method, ratio, time, CRC\n"
    "  --inspect FILE        stub, parameter block, flags, texts, start-up checks\n"
    "  --test FILE           decode every entry with the stub's decoder, check its\n"
    "                        CRC and the stub's checks (exit 1 on any fault); a\n"
    "                        set's disk1/FILE with its other disks beside it\n"
    "\n"
    "For experts:\n"
    "  --caption TEXT        custom caption text (used under flag 0x10)\n"
    "  --flags HEX           parameter block flags, added to those of the options\n"
    "  --version, --help\n"
    "\n"
    "Examples:\n"
    "  tolvex-build -o setup.exe myfolder/\n"
    "  tolvex-build --exclude-vcs --exclude '*.log' -o setup.exe myfolder/\n"
    "  tolvex-build --x64 --auto --folder 'C:\\Tools' --best -o tools.exe tools.zip\n"
    "  tolvex-build --run 'setup.exe /quiet %*' -o install.exe setup/\n"
    "\n"
    "SOURCE_DATE_EPOCH, when set, gives every packed file that time (UTC).\n";

enum class Mode { Build, List, Inspect, Test };

struct CommandLine {
    Mode mode = Mode::Build;
    std::string output, stub, inspected;
    std::vector<std::string> inputs;
    BuildOptions options;
    SpanOptions span;
    uint32_t rawFlags = 0;
    bool x64 = false, help = false, version = false, quiet = false, recompress = false;
    bool keepCompressed = false;
    bool askPassword = false;
    std::string passwordFile, passwordEnv;
    unsigned codePage = 1252;
    bool codePageGiven = false; // names in codePage; else UTF-8
    ZipNameOptions inputNames;
    bool asFile = false, asArchive = false, verbose = false;
    FileInputOptions files;
    Effort effort = Effort::Normal;
    unsigned threads = 0;
    bool yesNo = false, okCancel = false;
    bool run = false, keep = false;
    RunCommand runCommand;     // as typed, checked once the entries are known
    ResourceOptions resources; // --icon, --version-info
};

struct UsageError {
    std::string message;
};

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
        throw UsageError{"--flags wants a hexadecimal number of at most 8 digits, not \"" + text +
                         "\""};
    uint32_t flags = uint32_t(std::stoul(std::string(digits), nullptr, 16));
    if (flags & (flagMultiDisk | flagPartsNamedExe))
        throw UsageError{"--flags: 0x1000 and 0x8000 describe multi-disk sets, which "
                         "tolvex-build does not make"};
    if (flags & ~acceptedFlags) {
        char text2[64];
        std::snprintf(text2, sizeof text2, "%x", flags & ~acceptedFlags);
        throw UsageError{std::string("--flags: unknown bits 0x") + text2 +
                         "; the stub reads 2, 10, 100, 200, 800, 40000, 80000, 100000"};
    }
    return flags;
}

unsigned parseNumber(const std::string& option, const std::string& text) {
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError{option + " wants a number, not \"" + text + "\""};
    return unsigned(std::stoul(text));
}

UnmarkedNames parseInputNames(const std::string& text) {
    if (text == "utf8" || text == "utf-8") return UnmarkedNames::Utf8;
    if (text == "cp437") return UnmarkedNames::Cp437;
    if (text == "raw") return UnmarkedNames::Raw;
    throw UsageError{"--input-names wants utf8, cp437 or raw, not \"" + text + "\""};
}

std::string parsePattern(const std::string& text) {
    if (text.empty() || text == "/") throw UsageError{"--exclude wants a pattern, such as '*.bak'"};
    return text;
}

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine cl;
    bool setupCaption = false;
    std::string setupCaptionText;
    int modes = 0;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        if (arg.starts_with("--") && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            inlineValue = true;
        }
        auto next = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
            return argv[++i];
        };
        auto flag = [&]() {
            if (inlineValue) throw UsageError{arg + " takes no value"};
            return true;
        };
        auto mode = [&](Mode m) {
            flag();
            cl.mode = m;
            modes++;
        };
        if (arg == "--help" || arg == "-h")
            cl.help = flag();
        else if (arg == "--version")
            cl.version = flag();
        else if (arg == "-q" || arg == "--quiet")
            cl.quiet = flag();
        else if (arg == "--x64")
            cl.x64 = flag();
        else if (arg == "-o" || arg == "--output")
            cl.output = next();
        else if (arg == "--stub")
            cl.stub = next();
        else if (arg == "--folder")
            cl.options.text.folder = next();
        else if (arg == "--question")
            cl.options.text.question = next();
        else if (arg == "--caption")
            cl.options.text.caption = next();
        else if (arg == "--info")
            cl.options.text.info = next();
        else if (arg == "--flags")
            cl.rawFlags |= parseFlags(next());
        else if (arg == "--overwrite")
            cl.options.flags |= flag() ? flagOverwriteAll : 0;
        else if (arg == "--auto")
            cl.options.flags |= flag() ? flagUnattended : 0;
        else if (arg == "--for-signing")
            cl.options.flags |= flag() ? flagCrcAfterHeaders : 0;
        else if (arg == "--icon")
            cl.resources.iconPath = next();
        else if (arg == "--version-info") {
            try {
                addVersionString(cl.resources.version, next());
            } catch (const BuildError& e) {
                throw UsageError{e.what()};
            }
        } else if (arg == "--run") {
            std::string command = next();
            try {
                cl.runCommand = splitRunCommand(command);
            } catch (const BuildError& e) {
                throw UsageError{e.what()};
            }
            if (cl.runCommand.program.empty())
                throw UsageError{"--run needs a program: an entry of the archive"};
            cl.run = true;
        } else if (arg == "--keep")
            cl.keep = flag();
        else if (arg == "--yes-no")
            cl.yesNo = flag();
        else if (arg == "--ok-cancel")
            cl.okCancel = flag();
        else if (arg == "--setup-caption") {
            setupCaption = true;
            setupCaptionText = inlineValue ? value : "";
            if (inlineValue && value.empty())
                throw UsageError{"--setup-caption= needs a text after the ="};
        } else if (arg == "--fast")
            cl.effort = flag() ? Effort::Fast : cl.effort;
        else if (arg == "--best")
            cl.effort = flag() ? Effort::Best : cl.effort;
        else if (arg == "--recompress")
            cl.recompress = flag();
        else if (arg == "--keep-compressed")
            cl.keepCompressed = flag();
        else if (arg == "--threads") {
            cl.threads = parseNumber(arg, next());
            if (cl.threads == 0) throw UsageError{"--threads wants at least 1"};
        } else if (arg == "--codepage") {
            cl.codePage = parseNumber(arg, next());
            cl.codePageGiven = true;
            if (!isSupportedCodePage(cl.codePage))
                throw UsageError{"--codepage: " + std::to_string(cl.codePage) + " is not one of " +
                                 supportedCodePages()};
        } else if (arg == "--input-names")
            cl.inputNames.unmarked = parseInputNames(next());
        else if (arg == "--as-file")
            cl.asFile = flag();
        else if (arg == "--as-archive")
            cl.asArchive = flag();
        else if (arg == "--exclude")
            cl.files.exclusions.patterns.push_back(parsePattern(next()));
        else if (arg == "--exclude-vcs")
            cl.files.exclusions.vcs = flag();
        else if (arg == "--exclude-backups")
            cl.files.exclusions.backups = flag();
        else if (arg == "--follow-links")
            cl.files.followLinks = flag();
        else if (arg == "-v" || arg == "--verbose")
            cl.verbose = flag();
        else if (arg == "--password")
            cl.askPassword = flag();
        else if (arg == "--password-file")
            cl.passwordFile = next();
        else if (arg == "--password-env")
            cl.passwordEnv = next();
        else if (takeSpanOption(arg, next, flag, cl.span)) {
        } else if (arg == "--list")
            mode(Mode::List);
        else if (arg == "--inspect")
            mode(Mode::Inspect);
        else if (arg == "--test")
            mode(Mode::Test);
        else if (arg.size() > 1 && arg[0] == '-')
            throw UsageError{"unknown option " + arg};
        else
            cl.inputs.push_back(arg);
    }
    if (cl.help || cl.version) return cl;
    if (cl.askPassword + !cl.passwordFile.empty() + !cl.passwordEnv.empty() > 1)
        throw UsageError{"give the password one way only"};
    if (modes > 1) throw UsageError{"--list, --inspect and --test exclude each other"};
    if (modes == 1) {
        if (cl.inputs.size() != 1 || !cl.output.empty())
            throw UsageError{"--list, --inspect and --test take one file and no -o"};
        cl.inspected = cl.inputs[0];
        return cl;
    }
    if (cl.output.empty() || cl.inputs.empty())
        throw UsageError{"an output file (-o) and something to pack are needed"};
    if (cl.asFile && cl.asArchive)
        throw UsageError{"--as-file and --as-archive exclude each other"};
    if (cl.asArchive && cl.inputs.size() != 1)
        throw UsageError{"--as-archive takes one archive (its entries are packed again)"};
    if (cl.x64 && !cl.stub.empty())
        throw UsageError{"--x64 and --stub exclude each other (--stub takes either kind of stub)"};
    try {
        checkSpanOptions(cl.span);
    } catch (const BuildError& e) {
        throw UsageError{e.what()};
    }
    if (cl.yesNo && cl.okCancel) throw UsageError{"--yes-no and --ok-cancel exclude each other"};
    if (cl.keep && !cl.run) throw UsageError{"--keep goes with --run"};
    if (cl.run && cl.span.diskSize)
        throw UsageError{"--run makes a self-extractor of one file, not a set of disks"};
    if (cl.run) {
        cl.options.flags |= flagRunProgram | (cl.keep ? flagKeepFolder : 0);
        cl.options.text.arguments = cl.runCommand.arguments;
    }
    if ((cl.yesNo || cl.okCancel) && cl.options.text.question.empty())
        throw UsageError{"--yes-no and --ok-cancel need a --question"};
    if (cl.yesNo) cl.options.flags |= flagQuestionYesNo;
    if (cl.okCancel) cl.options.flags |= flagQuestionYesNo | flagQuestionOkCancel;
    if (setupCaption) {
        cl.options.flags |= flagCaptionSetup;
        if (!setupCaptionText.empty()) {
            if (!cl.options.text.caption.empty())
                throw UsageError{"--setup-caption=TEXT and --caption exclude each other"};
            cl.options.text.caption = setupCaptionText;
            cl.options.flags |= flagCustomCaption;
        }
    }
    cl.options.flags |= cl.rawFlags;
    return cl;
}

// The stub installed beside this program: the 32-bit one or the 64-bit twin.
std::string installedStub(bool x64) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw BuildError("cannot find this program's own location; give --stub");
    return (self.parent_path() / ".." / "share" / "tolvex" /
            (x64 ? "tolvex-sfx64.exe" : "tolvex-sfx.exe"))
        .lexically_normal();
}

// Forgets a secret's bytes before its memory goes back.
void wipe(std::string& secret) {
    if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

// One line typed on the terminal without echo.
std::string askOnTerminal(int tty, const char* prompt) {
    termios saved{};
    if (tcgetattr(tty, &saved) != 0)
        throw BuildError("--password needs a terminal; use --password-file or --password-env");
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    // Echo goes off (and what was typed ahead is dropped) before the prompt
    // shows, so that nothing typed after the prompt is lost.
    if (tcsetattr(tty, TCSAFLUSH, &quiet) != 0 || write(tty, prompt, std::strlen(prompt)) < 0) {
        tcsetattr(tty, TCSANOW, &saved);
        throw BuildError("cannot use the terminal for the password");
    }
    std::string line;
    char c;
    while (read(tty, &c, 1) == 1 && c != '\n')
        line += c;
    tcsetattr(tty, TCSANOW, &saved);
    explicit_bzero(&c, 1);
    return line;
}

std::string readPassword(const CommandLine& cl) {
    std::string password;
    if (cl.askPassword) {
        int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
        if (tty < 0)
            throw BuildError("--password needs a terminal; use --password-file or --password-env");
        try {
            password = askOnTerminal(tty, "Password: ");
            std::string again = askOnTerminal(tty, "Password again: ");
            bool same = again == password;
            wipe(again);
            if (!same) throw BuildError("the two passwords differ");
        } catch (...) {
            close(tty);
            wipe(password);
            throw;
        }
        close(tty);
    } else if (!cl.passwordFile.empty()) {
        Bytes bytes = readFileBytes(cl.passwordFile);
        password.assign(bytes.begin(), bytes.end());
        if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
        password.resize(std::min(password.find('\n'), password.size()));
        if (!password.empty() && password.back() == '\r') password.pop_back();
    } else if (!cl.passwordEnv.empty()) {
        const char* value = std::getenv(cl.passwordEnv.c_str());
        if (!value) throw BuildError("the environment variable " + cl.passwordEnv + " is not set");
        password = value;
    }
    return password;
}

// The password as the stub's prompt will give it: bytes in the code page.
// The names' code page: the one given, else UTF-8.
unsigned nameCodePage(const CommandLine& cl) {
    return cl.codePageGiven ? cl.codePage : utf8Names;
}

std::string stubPassword(std::string& password, unsigned codePage) {
    std::string converted;
    try {
        converted = toCodePage(password, codePage, "the password");
    } catch (...) {
        wipe(password);
        throw;
    }
    wipe(password);
    if (converted.empty() || converted.size() > maxPasswordLength) {
        wipe(converted);
        throw BuildError("the password must be 1 to " + std::to_string(maxPasswordLength) +
                         " bytes long");
    }
    return converted;
}

std::optional<time_t> sourceDateEpoch() {
    const char* value = std::getenv("SOURCE_DATE_EPOCH");
    if (!value || !*value) return std::nullopt;
    std::string text = value;
    if (text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        throw BuildError("SOURCE_DATE_EPOCH must be a number of seconds, not \"" + text + "\"");
    return time_t(std::stoll(text));
}

// A single input that is a ZIP archive named .zip, or a self-extractor (a
// program with a ZIP archive at its end), is taken as an archive whose
// entries are packed again; any other file (a .docx, a .jar: ZIP archives
// too) is packed as a file. --as-file and --as-archive decide instead. A name
// ending in .zip is taken as an archive whatever it holds, to say what is
// wrong with a damaged one.
bool isArchiveInput(const CommandLine& cl) {
    if (cl.inputs.size() != 1 || cl.asFile) return false;
    if (cl.asArchive) return true;
    const std::string& input = cl.inputs[0];
    std::error_code ec;
    if (!std::filesystem::is_regular_file(input, ec)) return false;
    std::string extension = std::filesystem::path(input).extension().string();
    for (char& c : extension)
        c = char(std::tolower(uint8_t(c)));
    if (extension == ".zip") return true;
    std::ifstream in(input, std::ios::binary);
    char start[2] = {};
    if (!in.read(start, 2) || start[0] != 'M' || start[1] != 'Z') return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    std::streamoff tail = std::min<std::streamoff>(size, 0xFFFF + endRecordSize);
    Bytes bytes(size_t(std::max<std::streamoff>(tail, 0)));
    in.seekg(size - tail);
    in.read(reinterpret_cast<char*>(bytes.data()), tail);
    return in && findEndRecord(bytes) >= 0;
}

// Whether the built file needs its code page recorded: some name or text is
// not plain ASCII.
bool needsCodePage(const std::vector<ArchiveEntry>& entries, const TextHeaderStrings& text) {
    for (const std::string* s :
         {&text.folder, &text.question, &text.caption, &text.info, &text.arguments})
        if (!isAscii(*s)) return true;
    return std::any_of(entries.begin(), entries.end(),
                       [](const ArchiveEntry& e) { return !isAscii(e.name); });
}

// Whether to tell how the build goes: on a terminal, unless -q. Off a
// terminal only warnings and errors are written.
bool chatty(const CommandLine& cl) {
    return !cl.quiet && isatty(STDERR_FILENO);
}

std::string mebibytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(bytes) / (1 << 20));
    return text;
}

// The folder the output goes into: it must be there and writable.
std::string outputFolder(const std::string& output) {
    std::filesystem::path folder = std::filesystem::path(output).parent_path();
    return folder.empty() ? "." : folder.string();
}

std::string durationText(double seconds) {
    char text[32];
    unsigned long whole = (unsigned long)(seconds + 0.5);
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%lu:%02lu", whole / 60, whole % 60);
    return text;
}

// Everything a build needs that can be known before the first byte is
// compressed, so that a build that cannot succeed fails at once rather than
// after the work. Each further check of that kind belongs here.
void preflight(const CommandLine& cl, ByteView stub, const std::vector<ArchiveEntry>& entries,
               const std::string& comment) {
    // The output's folder; a set makes its folder, in one that is there.
    std::string folder = outputFolder(cl.output);
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(folder, ec);
    while (cl.span.diskSize && !std::filesystem::exists(status) && folder != "." && folder != "/") {
        folder = outputFolder(folder);
        status = std::filesystem::status(folder, ec);
    }
    if (!std::filesystem::exists(status))
        throw BuildError("cannot write " + cl.output + ": the folder " + folder +
                         " does not exist");
    if (!std::filesystem::is_directory(status))
        throw BuildError("cannot write " + cl.output + ": " + folder + " is not a folder");
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        throw BuildError("cannot write " + cl.output + ": the folder " + folder +
                         " is not writable");
    if (std::filesystem::is_directory(cl.output, ec))
        throw BuildError("cannot write " + cl.output + ": it is a folder");

    // The stub takes a payload section, and the texts fit the TextHeader.
    readPeLayout(stub);
    findParameterBlock(stub);
    uint64_t textSize = makeTextHeader(cl.options.text).size();
    Bytes probe(stub.begin(), stub.end());
    addPayloadSection(probe, 1);

    // The archive's limits: the entry count of a plain end record, 4 GiB
    // unpacked (the parameter block's total), and 4 GiB for the built file
    // with the data that is kept as it is alone.
    if (entries.size() > maxEntries)
        throw BuildError("the input has " + std::to_string(entries.size()) +
                         " entries; the extractor reads at most " + std::to_string(maxEntries) +
                         " (more need ZIP64)");
    uint64_t unpacked = 0, known = stub.size() + textSize + endRecordSize + comment.size();
    for (const ArchiveEntry& e : entries) {
        unpacked += e.uncompressedSize;
        known += localHeaderSize + centralHeaderSize + 2 * e.name.size();
        if (keptAsItIs(e, cl.keepCompressed)) known += dataSize(e);
    }
    if (unpacked > UINT32_MAX)
        throw BuildError("the input unpacks to " + std::to_string(unpacked) +
                         " bytes; the extractor unpacks at most 4 GiB (4294967295 bytes)");
    if (known > UINT32_MAX)
        throw BuildError("the built file would exceed 4 GiB: the data kept as it is from the "
                         "input comes to " +
                         std::to_string(known) + " bytes with the stub and headers");
}

int build(CommandLine& cl) {
    auto warn = [&](const std::string& text) {
        std::fprintf(stderr, "tolvex-build: warning: %s\n", text.c_str());
    };
    auto note = [&](const std::string& text) {
        std::fprintf(stderr, "tolvex-build: %s\n", text.c_str());
    };
    // Every text in the bytes the extractor will show, checked before any
    // work is done.
    cl.options.text = textsInCodePage(cl.options.text, cl.codePage);
    TextHeaderStrings measured = cl.options.text;
    measured.codePage = cl.codePage; // for the messages
    makeTextHeader(measured);
    if (cl.stub.empty()) cl.stub = installedStub(cl.x64);
    Bytes stub =
        withResources(readFileBytes(cl.stub), cl.resources, cl.codePageGiven ? cl.codePage : 0);
    std::string raw = readPassword(cl);
    std::string password =
        raw.empty() && cl.passwordFile.empty() && cl.passwordEnv.empty() && !cl.askPassword
            ? std::string()
            : stubPassword(raw, cl.codePage);
    struct Wiper {
        std::string& secret;
        ~Wiper() { wipe(secret); }
    } wiper{password};

    std::vector<ArchiveEntry> entries;
    std::string comment;
    if (isArchiveInput(cl)) {
        cl.inputNames.warn = warn;
        cl.inputNames.shownCodePage = cl.codePage;
        ZipContents zip = readZipFile(cl.inputs[0], nameCodePage(cl), cl.recompress, cl.inputNames);
        bool hadFiles = !std::all_of(zip.entries.begin(), zip.entries.end(), isFolderEntry);
        std::erase_if(zip.entries, [&](const ArchiveEntry& e) {
            std::string name = e.shownName;
            bool folder = !name.empty() && name.back() == '/';
            if (folder) name.pop_back();
            bool excluded = isExcluded(cl.files.exclusions, name, folder);
            if (excluded && cl.verbose) note("leaving out entry " + ::quoted(name));
            return excluded;
        });
        // A self-extractor that would unzip nothing is a mistake, whether the
        // archive is empty or the exclusions left out all its files.
        bool hasFiles = !std::all_of(zip.entries.begin(), zip.entries.end(), isFolderEntry);
        if (hadFiles && !hasFiles)
            throw BuildError("nothing to pack: every file of " + printable(cl.inputs[0]) +
                             " is excluded");
        if (!hasFiles)
            throw BuildError("nothing to pack: " + printable(cl.inputs[0]) + " holds no files");
        entries = std::move(zip.entries);
        comment = std::move(zip.comment);
        // A built file's comment ends in the padding of its section.
        while (!comment.empty() && comment.back() == '\0')
            comment.pop_back();
    } else {
        FileInputOptions& input = cl.files;
        input.codePage = nameCodePage(cl);
        input.sourceDateEpoch = sourceDateEpoch();
        input.warn = warn;
        if (cl.verbose) input.note = note;
        input.output = cl.output;
        entries = collectFiles(cl.inputs, input);
    }
    if (cl.run) checkRunCommand(cl.runCommand, entries, cl.options.text);
    if (needsCodePage(entries, cl.options.text)) cl.options.text.codePage = cl.codePage;
    preflight(cl, stub, entries, comment);

    // Files to compress, entries to check or to compress again; nothing to do
    // for a ZIP whose entries are all encrypted.
    bool showProgress = chatty(cl);
    auto started = std::chrono::steady_clock::now();
    auto progress = [&](const CompressProgress& p) {
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        double rate = seconds > 0 ? double(p.bytesDone) / seconds : 0;
        int percent = p.bytesTotal ? int(p.bytesDone * 100 / p.bytesTotal) : 100;
        std::string left =
            rate > 0 ? ", " + durationText(double(p.bytesTotal - p.bytesDone) / rate) + " left"
                     : "";
        std::fprintf(stderr, "\r\033[K%3d%%, %zu/%zu files, %s of %s MiB, %s MiB/s%s", percent,
                     p.filesDone, p.filesTotal, mebibytes(p.bytesDone).c_str(),
                     mebibytes(p.bytesTotal).c_str(), mebibytes(uint64_t(rate)).c_str(),
                     left.c_str());
    };
    CompressOptions compress;
    compress.effort = cl.effort;
    compress.threads = cl.threads ? cl.threads : std::thread::hardware_concurrency();
    compress.keepCompressed = cl.keepCompressed;
    // Beside the output, on its file system (a set's folder may not be there yet).
    compress.spillFolder = cl.span.diskSize ? "" : outputFolder(cl.output);
    compressEntries(entries, compress,
                    showProgress ? std::function<void(const CompressProgress&)>(progress)
                                 : nullptr);
    if (showProgress) std::fprintf(stderr, "\r\033[K");
    if (!password.empty()) encryptEntries(entries, password, compress.spillFolder);
    for (const ArchiveEntry& e : entries)
        if (e.bitFlags & entryFlagEncrypted) cl.options.flags |= flagEncrypted;
    if (cl.span.diskSize) {
        unsigned disks = buildSpannedSet(cl.output, stub, entries, comment, cl.options, cl.span);
        if (chatty(cl))
            std::fprintf(stderr, "tolvex-build: a set of %u disk%s: disk1 to disk%u beside %s\n",
                         disks, disks == 1 ? " (the archive fits on one)" : "s", disks,
                         cl.output.c_str());
        return 0;
    }
    writeSelfExtractor(cl.output, stub, entries, comment, cl.options);
    return 0;
}

// A set's first disk with the set's other disks beside it (ROOT/disk1/NAME,
// ROOT/disk2/PART, ...): the bytes the stub reads as one stream, that is the
// self-extractor up to its archive and then every disk's part in turn, so
// that --test walks the whole set. Any other file comes back as it is.
// pastTheEnd receives what it means when the set's archive runs off the
// end: the disk after the last one found is missing, or that one is short.
Bytes withTheSetsOtherDisks(const std::string& path, Bytes file, std::string* pastTheEnd) {
    namespace fs = std::filesystem;
    uint32_t blockAt = 0;
    try {
        blockAt = findParameterBlock(file);
    } catch (const BuildError&) {
        return file;
    }
    uint32_t flags = readU32(file, blockAt + pbFlags);
    uint32_t archiveOffset = readU32(file, blockAt + pbArchiveOffset);
    fs::path disk = fs::path(path).parent_path();
    if (!(flags & flagMultiDisk) || disk.filename() != "disk1" || archiveOffset > file.size())
        return file;
    // With .EXE parts disk 1's part follows the stub in this file; with .ZIP
    // parts every part, disk 1's too, is a file of its own beside it.
    bool partsExe = flags & flagPartsNamedExe;
    std::string part = fs::path(path).filename().string();
    if (!partsExe) part = fs::path(part).stem().string() + ".ZIP";
    if (!partsExe) file.resize(archiveOffset);
    for (unsigned n = partsExe ? 2 : 1;; n++) {
        fs::path next = disk.parent_path() / ("disk" + std::to_string(n)) / part;
        std::error_code ec;
        if (!fs::is_regular_file(next, ec)) {
            *pastTheEnd = "disk " + std::to_string(n) + " is missing (no " +
                          printable(next.string()) + ")" +
                          (n > 1 ? ", or disk " + std::to_string(n - 1) + " is short" : "");
            break;
        }
        Bytes bytes = readFileBytes(next.string());
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    return file;
}

int inspect(const CommandLine& cl) {
    Bytes file = readFileBytes(cl.inspected);
    InspectOptions options;
    if (cl.mode == Mode::Test)
        file = withTheSetsOtherDisks(cl.inspected, std::move(file), &options.pastTheEnd);
    unsigned recorded = codePageOfBuiltFile(file);
    options.codePage = cl.codePageGiven || !recorded ? cl.codePage : recorded;
    std::string raw = readPassword(cl);
    if (!raw.empty()) options.password = stubPassword(raw, options.codePage);
    int code = cl.mode == Mode::List      ? listSelfExtractor(file, options, stdout)
               : cl.mode == Mode::Inspect ? inspectSelfExtractor(file, options, stdout)
                                          : testSelfExtractor(file, options, stdout);
    wipe(options.password);
    return code;
}

// A message as the terminal should show it: its lines kept, any other control
// character (from a name, say) written out.
std::string messageText(const std::string& message) {
    std::string out;
    size_t at = 0;
    for (size_t end; (end = message.find('\n', at)) != std::string::npos; at = end + 1)
        out += printable(message.substr(at, end - at)) + "\n";
    return out + printable(message.substr(at));
}

} // namespace

int main(int argc, char** argv) {
    CommandLine cl;
    try {
        cl = parseCommandLine(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tolvex-build: %s\n(tolvex-build --help lists the options)\n",
                     e.message.c_str());
        return 2;
    } catch (const BuildError& e) { // a set's options
        std::fprintf(stderr, "tolvex-build: %s\n(tolvex-build --help lists the options)\n",
                     e.what());
        return 2;
    }
    if (cl.help) {
        std::fputs(usageText, stdout);
        std::fputs(spanUsageText, stdout);
        std::fputs(usageFooter, stdout);
        return 0;
    }
    if (cl.version) {
        std::printf("tolvex-build %s\n", TOLVEX_VERSION);
        return 0;
    }
    try {
        return cl.mode == Mode::Build ? build(cl) : inspect(cl);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tolvex-build: out of memory: this machine cannot give the memory "
                             "this build needs\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvex-build: %s\n", messageText(e.what()).c_str());
        return 1;
    }
}
