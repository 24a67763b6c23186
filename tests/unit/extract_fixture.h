// Shared set-up for the extraction tests: a host drive C: on a fresh folder,
// the records prepared by the program's own start-up steps (signatures,
// CRC table, decoding buffers, text blocks, message catalogue) with the paths
// of a test, archives made by real producers, and small helpers to look at
// what a run left behind.
#pragma once

#include "test_run.h"
#include "base/sizes.h"
#include "format/own_parameter_block.h"
#include "platform/win32.h"
#include "catalogue/catalogue.h"
#include "catalogue/report.h"
#include "codec/crc32.h"
#include "extract/extract.h"
#include "format/byte_cursor.h"
#include "platform/host/host_control.h"
#include "startup/startup.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/command.h"
#include "tests/support/zip_records.h"
#include "tests/support/zipmaker.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

inline Bytes patternBytes(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        b[i] = uint8_t(seed >> 16);
    }
    return b;
}

// Runs a shell command in `dir` with TZ=UTC (so DOS times are UTC); fails the test on error.
inline void shell(const fs::path& dir, const std::string& command) {
    RunResult r = runIn(dir, "TZ=UTC " + command);
    ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.output;
}

// A tree of files (relative path -> contents; a path ending in '/' is a folder).
using Tree = std::map<std::string, Bytes>;

inline void writeTree(const fs::path& root, const Tree& tree, time_t stamp) {
    for (auto& [name, data] : tree) {
        fs::path p = root / name;
        if (name.back() == '/') {
            fs::create_directories(p);
            continue;
        }
        writeBytes(p, data);
        struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
        utimensat(AT_FDCWD, p.c_str(), times, 0);
    }
}

// The tree under root as the same kind of map (folders with a trailing '/').
inline Tree readTree(const fs::path& root) {
    Tree tree;
    if (!fs::exists(root)) return tree;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).generic_string();
        if (e.is_directory())
            tree[rel + "/"] = {};
        else
            tree[rel] = readBytes(e.path());
    }
    return tree;
}

inline time_t modTime(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mtime;
}

class ExtractFixture : public ::testing::Test {
  public:
    fs::path root;    // host folder behind drive C:
    fs::path archive; // C:\TEST.ZIP

    void SetUp() override {
        resetProcess();
        host::reset();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '-';
        root = host::freshFolder(name);
        fs::create_directories(root / "work");
        host::mapDrive('C', root.string());
        archive = root / "TEST.ZIP";

        prepareStartedRecords();
        std::strcpy(testStartup.exePath, "C:\\TEST.ZIP");
        std::strcpy(testRun.targetFolder, "C:\\out");
        testRun.archiveOffset = 0;
        dialogState.setup.totalUncompressed = 0;
    }

    void TearDown() override {
        if (testRun.archiveFile) _lclose(testRun.archiveFile);
        testRun.archiveFile = 0;
    }

    // A new scene for the next case of a table: host state and boxes cleared,
    // drive C: mapped again, the output tree removed.
    void nextCase() {
        if (testRun.archiveFile) _lclose(testRun.archiveFile);
        testRun.archiveFile = 0;
        host::reset();
        prepareStartedRecords();
        host::mapDrive('C', root.string());
        fs::remove_all(out());
        testRun.filesDone = 0;
    }

    fs::path out() const { return root / "out"; }
    fs::path work() const { return root / "work"; }

    // Makes TEST.ZIP from a tree with Info-ZIP zip, stored, with extra options.
    void zipTree(const Tree& tree, const std::string& options = "") {
        writeTree(work(), tree, 1234567890);
        shell(work(), "zip -0 -r -q " + options + " '" + archive.string() + "' .");
    }

    // A stored archive of the entries in this order (a name ending in '/' is
    // a folder entry, a file holds its own name), made by Python's zipfile:
    // a non-ASCII name is UTF-8 with the flag (bit 11), as zipfile writes it.
    Bytes zipfileInOrder(const std::vector<std::string>& names) {
        shell(work(), zipmakerCommand(
                          "{\"archive\": \"order.zip\", \"entries\": " + jsonList(names) + "}"));
        return readBytes(work() / "order.zip");
    }

    // Runs one extraction over `bytes` (written as TEST.ZIP first when given).
    int run(const Bytes* bytes = nullptr) {
        if (bytes) writeBytes(archive, *bytes);
        if (testRun.archiveFile) _lclose(testRun.archiveFile);
        testRun.archiveFile = _lopen("C:\\TEST.ZIP", OF_READ | OF_SHARE_DENY_WRITE);
        EXPECT_NE(testRun.archiveFile, HFILE_ERROR);
        return runExtraction(&testRun, &dialogProgress, &dialogState);
    }
    int run(const Bytes& bytes) { return run(&bytes); }

    // Texts of the message boxes shown so far.
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (auto& box : host::boxes())
            texts.push_back(box.text);
        return texts;
    }
    std::string lastBox() const { return host::boxes().empty() ? "" : host::boxes().back().text; }

    // Every host path under root that is not the archive, the work tree or out.
    std::vector<std::string> strayFiles() const {
        std::vector<std::string> stray;
        for (auto& e : fs::recursive_directory_iterator(root)) {
            std::string rel = fs::relative(e.path(), root).generic_string();
            if (rel == "TEST.ZIP" || rel.rfind("work", 0) == 0 || rel.rfind("out", 0) == 0)
                continue;
            stray.push_back(rel);
        }
        return stray;
    }
};
