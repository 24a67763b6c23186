// The command line as the user typed it, read through one table of options
// from which --help is made too; read, never changed, by the modes.
#pragma once

#include "builder/cli/secrets.h"
#include "builder/input/file_input.h"
#include "builder/input/zip_archive.h"
#include "builder/output/resources.h"
#include "builder/output/run_command.h"
#include "builder/output/self_extractor.h"
#include "builder/pack/compress.h"
#include "builder/span/options.h"

#include <cstdio>
#include <string>
#include <vector>

enum class Mode { Build, List, Inspect, Test };

struct CommandLine {
    Mode mode = Mode::Build;
    unsigned modesGiven = 0; // --list, --inspect and --test exclude each other
    bool help = false, version = false;
    std::vector<std::string> inputs; // the operands: what to pack, or the file to look into
    std::string output;              // -o
    std::string stub;                // --stub; empty: the installed one (x64: its twin)
    bool x64 = false;
    bool quiet = false, verbose = false;
    // What goes in.
    bool asFile = false, asArchive = false;
    FileInputOptions files;  // exclusions and links; the rest is the build's
    ZipNameOptions zipNames; // --input-names; warnings are the build's
    unsigned codePage = 1252;
    bool codePageGiven = false; // names in codePage; else UTF-8
    // Compression.
    Effort effort = Effort::Normal;
    unsigned threads = 0; // 0: every core
    bool recompress = false, keepCompressed = false;
    // What the self-extractor does: the texts as typed (UTF-8) and the flags
    // of the options, with those of --flags added once the checks are done.
    BuildOptions options;
    uint32_t rawFlags = 0; // --flags
    bool yesNo = false, okCancel = false;
    bool setupCaption = false;
    std::string setupCaptionText; // --setup-caption=TEXT
    bool run = false, keep = false;
    RunCommand runCommand;     // as typed, checked once the entries are known
    ResourceOptions resources; // --icon, --version-info
    PasswordSource password;
    SpanOptions span;
};

// The command line read and checked. Throws UsageError saying what is wrong.
CommandLine parseCommandLine(int argc, char** argv);

// The --help text, made from the table.
void writeUsage(FILE* out);
