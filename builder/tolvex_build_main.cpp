// tolvex-build: turns folders, files or a ZIP archive into a self-extractor,
// and looks into built ones.
//
// Exit codes: 0 built (or the inspection found nothing wrong), 1 refused or
// found faults (the reason on stderr, no output file), 2 wrong command line.
#include "builder/compress.h"
#include "builder/encrypt.h"
#include "builder/file_input.h"
#include "builder/inspect.h"
#include "builder/names.h"
#include "builder/self_extractor.h"
#include "builder/span.h"
#include "builder/zip_archive.h"
#include "format/parameter_block.h"
#include "format/zip_records.h"

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
    "  -o, --output PATH     the self-extractor to write\n"
    "  FOLDER|FILE...        pack these (names relative to each folder); one ZIP\n"
    "                        archive (or a built file) is taken as it is instead\n"
    "  --codepage N          names in code page N (874, 932, 936, 949, 950,\n"
    "                        1250-1258), for sets meant for Windows 95, 98 and Me\n"
    "                        in that code page. Without it, names are UTF-8 (the\n"
    "                        ZIP flag): exact on Windows NT and later in every\n"
    "                        language; on 9x only where its code page has every\n"
    "                        character of a name (others are refused there).\n"
    "                        Texts and the password use N, or 1252\n"
    "  -q, --quiet           no progress line on the terminal (warnings and errors\n"
    "                        still go to stderr; off a terminal they are all it gets)\n"
    "\n"
    "Compression:\n"
    "  --fast                quicker, a little larger (libdeflate level 6)\n"
    "  --best                smallest, much slower (zopfli or libdeflate, per file)\n"
    "  --threads N           compress on N threads (default: every core)\n"
    "  --recompress          decode a ZIP's bzip2, LZMA, xz, PPMd... entries and\n"
    "                        deflate them again (the stub reads stored and deflated)\n"
    "\n"
    "What the self-extractor does:\n"
    "  --folder TEXT         default target folder; \".\" is its own folder\n"
    "  --overwrite           \"Overwrite files without prompting\" starts ticked\n"
    "  --auto                unzip without asking, then close\n"
    "  --question TEXT       a question asked at start-up (OK button)\n"
    "  --yes-no              ... with Yes and No buttons (No ends it)\n"
    "  --ok-cancel           ... with OK and Cancel buttons (Cancel ends it)\n"
    "  --setup-caption[=TEXT] caption the dialog \"Setup\", or TEXT (which also\n"
    "                        captions the question)\n"
    "  --info TEXT           the text that OUT.exe -info shows\n"
    "  --for-signing         leave the PE headers out of the stub's own CRC, so\n"
    "                        the file can be signed; writes the PE checksum\n"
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
    "Looking into a built file:\n"
    "  --list FILE           its entries with sizes, method, ratio, time, CRC\n"
    "  --inspect FILE        stub, parameter block, flags, texts, start-up checks\n"
    "  --test FILE           decode every entry with the stub's decoder, check its\n"
    "                        CRC and the stub's checks (exit 1 on any fault)\n"
    "\n"
    "For experts:\n"
    "  --caption TEXT        custom caption text (used under flag 0x10)\n"
    "  --flags HEX           parameter block flags, added to those of the options\n"
    "  --version, --help\n"
    "\n"
    "Examples:\n"
    "  tolvex-build -o setup.exe myfolder/\n"
    "  tolvex-build --x64 --auto --folder 'C:\\Tools' --best -o tools.exe tools.zip\n"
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
    bool askPassword = false;
    std::string passwordFile, passwordEnv;
    unsigned codePage = 1252;
    bool codePageGiven = false; // names in codePage; else UTF-8
    Effort effort = Effort::Normal;
    unsigned threads = 0;
    bool yesNo = false, okCancel = false;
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
        else if (arg == "--threads") {
            cl.threads = parseNumber(arg, next());
            if (cl.threads == 0) throw UsageError{"--threads wants at least 1"};
        } else if (arg == "--codepage") {
            cl.codePage = parseNumber(arg, next());
            cl.codePageGiven = true;
            if (!isSupportedCodePage(cl.codePage))
                throw UsageError{"--codepage: " + std::to_string(cl.codePage) + " is not one of " +
                                 supportedCodePages()};
        } else if (arg == "--password")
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
    if (cl.x64 && !cl.stub.empty())
        throw UsageError{"--x64 and --stub exclude each other (--stub takes either kind of stub)"};
    try {
        checkSpanOptions(cl.span);
    } catch (const BuildError& e) {
        throw UsageError{e.what()};
    }
    if (cl.yesNo && cl.okCancel) throw UsageError{"--yes-no and --ok-cancel exclude each other"};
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

// A single input that is a ZIP archive (or a built file) is taken as one; a
// name ending in .zip always, to say what is wrong with a damaged one.
bool isArchiveInput(const std::vector<std::string>& inputs) {
    if (inputs.size() != 1) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(inputs[0], ec)) return false;
    std::string extension = std::filesystem::path(inputs[0]).extension().string();
    for (char& c : extension)
        c = char(std::tolower(uint8_t(c)));
    if (extension == ".zip") return true;
    std::ifstream in(inputs[0], std::ios::binary);
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    std::streamoff tail = std::min<std::streamoff>(size, 0xFFFF + endRecordSize);
    Bytes bytes(size_t(std::max<std::streamoff>(tail, 0)));
    in.seekg(size - tail);
    in.read(reinterpret_cast<char*>(bytes.data()), tail);
    return in && findEndRecord(bytes) >= 0;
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

int build(CommandLine& cl) {
    auto warn = [&](const std::string& text) {
        std::fprintf(stderr, "tolvex-build: warning: %s\n", text.c_str());
    };
    if (cl.stub.empty()) cl.stub = installedStub(cl.x64);
    Bytes stub = readFileBytes(cl.stub);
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
    if (isArchiveInput(cl.inputs)) {
        ZipContents zip = readZip(readFileBytes(cl.inputs[0]), nameCodePage(cl), cl.recompress);
        entries = std::move(zip.entries);
        comment = std::move(zip.comment);
    } else {
        FileInputOptions input;
        input.codePage = nameCodePage(cl);
        input.sourceDateEpoch = sourceDateEpoch();
        input.warn = warn;
        entries = collectFiles(cl.inputs, input);
    }
    // Files to compress, or entries to compress again; nothing to do for a
    // ZIP whose entries are all kept as they are.
    bool showProgress = chatty(cl);
    auto started = std::chrono::steady_clock::now();
    auto progress = [&](const CompressProgress& p) {
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "\r%zu/%zu files, %s of %s MiB, %s MiB/s   ", p.filesDone,
                     p.filesTotal, mebibytes(p.bytesDone).c_str(), mebibytes(p.bytesTotal).c_str(),
                     mebibytes(seconds > 0 ? uint64_t(double(p.bytesDone) / seconds) : 0).c_str());
    };
    unsigned threads = cl.threads ? cl.threads : std::thread::hardware_concurrency();
    compressEntries(entries, cl.effort, threads,
                    showProgress ? std::function<void(const CompressProgress&)>(progress)
                                 : nullptr);
    if (showProgress) std::fprintf(stderr, "\r\033[K");
    if (!password.empty()) encryptEntries(entries, password);
    for (const ArchiveEntry& e : entries)
        if (e.bitFlags & entryFlagEncrypted) cl.options.flags |= flagEncrypted;
    if (cl.span.diskSize) {
        uint32_t endRecord = 0;
        Bytes zip = writeZip(entries, comment, 0, &endRecord);
        unsigned disks = buildSpannedSet(cl.output, stub, zip, cl.options, cl.span);
        if (chatty(cl))
            std::fprintf(stderr, "tolvex-build: a set of %u disk%s: disk1 to disk%u beside %s\n",
                         disks, disks == 1 ? " (the archive fits on one)" : "s", disks,
                         cl.output.c_str());
        return 0;
    }
    Bytes built = buildSelfExtractor(stub, entries, comment, cl.options);
    writeFileReplacing(cl.output, built);
    return 0;
}

int inspect(const CommandLine& cl) {
    Bytes file = readFileBytes(cl.inspected);
    InspectOptions options;
    options.codePage = cl.codePage;
    std::string raw = readPassword(cl);
    if (!raw.empty()) options.password = stubPassword(raw, cl.codePage);
    int code = cl.mode == Mode::List      ? listSelfExtractor(file, options, stdout)
               : cl.mode == Mode::Inspect ? inspectSelfExtractor(file, options, stdout)
                                          : testSelfExtractor(file, options, stdout);
    wipe(options.password);
    return code;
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
        return 0;
    }
    if (cl.version) {
        std::printf("tolvex-build %s\n", TOLVEX_VERSION);
        return 0;
    }
    try {
        return cl.mode == Mode::Build ? build(cl) : inspect(cl);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvex-build: %s\n", e.what());
        return 1;
    }
}
