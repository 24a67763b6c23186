// tolvex-build: turns a ZIP archive into a self-extractor.
//
// Exit codes: 0 built, 1 refused (the reason on stderr, no output file),
// 2 wrong command line.
#include "builder/self_extractor.h"
#include "builder/span.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

const char usageText[] =
    "usage: tolvex-build [options] -o OUT.exe ARCHIVE.zip\n"
    "  -o, --output PATH  the self-extractor to write\n"
    "  --stub PATH        the stub or its 64-bit twin\n"
    "                     (default: ../share/tolvex/tolvex-sfx.exe next to this program)\n"
    "  --x64              the installed 64-bit twin, ../share/tolvex/tolvex-sfx64.exe\n"
    "  --folder TEXT      default target folder (at most 260 bytes)\n"
    "  --question TEXT    question asked at start-up (at most 513 bytes)\n"
    "  --caption TEXT     custom caption, used under flag 0x10 (at most 64 bytes)\n"
    "  --info TEXT        information text shown by -info (at most 511 bytes)\n"
    "  --flags HEX        the parameter block's option flags, hexadecimal\n"
    "  --help             show this text\n"
    "Without any text option the file gets no text header.\n";

struct CommandLine {
    std::string output, archive, stub;
    BuildOptions options;
    SpanOptions span;
    bool x64 = false;
    bool help = false;
};

struct UsageError {
    std::string message;
};

uint32_t parseFlags(const std::string& text) {
    std::string_view digits = text;
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        throw UsageError{"--flags wants a hexadecimal number of at most 8 digits, not \"" + text +
                         "\""};
    return uint32_t(std::stoul(std::string(digits), nullptr, 16));
}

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
        auto next = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
            return argv[++i];
        };
        auto flag = [&]() {
            if (inlineValue) throw UsageError{arg + " takes no value"};
            return true;
        };
        if (arg == "--help" || arg == "-h")
            cl.help = flag();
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
            cl.options.flags = parseFlags(next());
        else if (takeSpanOption(arg, next, flag, cl.span)) {
        } else if (arg.size() > 1 && arg[0] == '-')
            throw UsageError{"unknown option " + arg};
        else if (cl.archive.empty())
            cl.archive = arg;
        else
            throw UsageError{"more than one archive given"};
    }
    if (!cl.help && (cl.output.empty() || cl.archive.empty()))
        throw UsageError{"an output file (-o) and an archive are needed"};
    checkSpanOptions(cl.span);
    if (cl.x64 && !cl.stub.empty())
        throw UsageError{"--x64 and --stub exclude each other (--stub takes either kind of stub)"};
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

} // namespace

int main(int argc, char** argv) {
    CommandLine cl;
    try {
        cl = parseCommandLine(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tolvex-build: %s\n%s%s", e.message.c_str(), usageText, spanUsageText);
        return 2;
    } catch (const BuildError& e) { // a set's options
        std::fprintf(stderr, "tolvex-build: %s\n%s%s", e.what(), usageText, spanUsageText);
        return 2;
    }
    if (cl.help) {
        std::fputs(usageText, stdout);
        std::fputs(spanUsageText, stdout);
        return 0;
    }
    try {
        if (cl.stub.empty()) cl.stub = installedStub(cl.x64);
        Bytes stub = readFileBytes(cl.stub);
        Bytes zip = readFileBytes(cl.archive);
        if (cl.span.diskSize) {
            unsigned disks = buildSpannedSet(cl.output, stub, zip, cl.options, cl.span);
            std::printf("tolvex-build: a set of %u disk%s: disk1 to disk%u beside %s\n", disks,
                        disks == 1 ? " (the archive fits on one)" : "s", disks, cl.output.c_str());
        } else {
            writeFileReplacing(cl.output, buildSelfExtractor(stub, zip, cl.options));
        }
    } catch (const BuildError& e) {
        std::fprintf(stderr, "tolvex-build: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvex-build: %s\n", e.what());
        return 1;
    }
    return 0;
}
