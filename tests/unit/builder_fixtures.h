// Shared helpers of the builder tests: a scratch folder, running programs,
// archives made by real producers, and reading fields out of a built file.
#pragma once

#include "builder/common/bytes.h"
#include "format/parameter_block.h"
#include "base/sizes.h"
#include "format/own_parameter_block.h"
#include "platform/win32.h"
#include "format/zip_records.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/command.h"
#include "tests/support/self_extractor_file.h"
#include "tests/support/zip_records.h"
#include "tests/support/zipmaker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace builder_test {

namespace fs = std::filesystem;

// The two stubs the build makes: the PE32 i386 stub and its PE32+ x86-64 twin.
struct StubKind {
    const char* name;
    const char* path;
    uint16_t machine;
};

inline constexpr StubKind stubKinds[] = {
    {"stub", TOLVEX_BINARY_DIR "/stub/tolvex-sfx.exe", 0x14C},
    {"stub64", TOLVEX_BINARY_DIR "/stub64/tolvex-sfx64.exe", 0x8664},
};

inline const char* stubPath() {
    return stubKinds[0].path;
}

// Runs a command on a terminal of its own (script from util-linux): what the
// terminal showed, "\r\n" line ends and all, and the command's exit code.
inline RunResult runOnTerminal(const std::string& command) {
    return run("script -qec " + sh(command) + " /dev/null");
}

// A fresh folder per test, removed afterwards.
class ScratchTest : public ::testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        const char* base = std::getenv("TOLVEX_TEST_TMP");
        fs::path root = base ? fs::path(base) : fs::temp_directory_path();
        fs::create_directories(root);
        std::string pattern = (root / "builder-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }

    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A small folder tree with text, incompressible and empty files.
    fs::path makeTree(const std::string& name = "tree") {
        fs::path root = dir / name;
        fs::create_directories(root / "sub" / "deeper");
        writeText(root / "hello.txt", "hello, world\n");
        std::string lines;
        for (int i = 0; i < 5000; i++)
            lines += "line " + std::to_string(i) + "\n";
        writeText(root / "sub" / "lines.txt", lines);
        std::string noise;
        uint32_t x = 12345;
        for (int i = 0; i < 4000; i++) {
            x = x * 1103515245 + 12345;
            noise += char(x >> 24);
        }
        writeText(root / "sub" / "deeper" / "noise.bin", noise);
        writeText(root / "sub" / "empty.txt", "");
        return root;
    }

    // Runs a shell command in the scratch folder and expects it to succeed.
    void shell(const std::string& command) {
        RunResult r = run("cd " + sh(dir.string()) + " && " + command);
        ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.output;
    }

    // Runs a Python script in the scratch folder, with shell-quoted arguments.
    void python(const std::string& script, const std::string& arguments = "") {
        writeText(dir / "make.py", script);
        shell("python3 make.py " + arguments);
    }

    // tolvex-build with the given stub, or with no --stub when stub is null.
    RunResult build(const std::string& arguments, const char* stub = stubPath()) {
        std::string stubOption = stub ? " --stub " + sh(stub) : "";
        return run("cd " + sh(dir.string()) + " && " + sh(TOLVEX_BUILD_EXE) + stubOption + " " +
                   arguments);
    }

    // Builds OUT from ARCHIVE (both in the scratch folder) and returns the file.
    Bytes buildOk(const std::string& archive, const std::string& out = "out.exe",
                  const std::string& options = "", const char* stub = stubPath()) {
        RunResult r = build(options + " -o " + sh(out) + " " + sh(archive), stub);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return readBytes(dir / out);
    }
};

// --- reading a built file ---

inline uint16_t u16(ByteView b, uint64_t at) {
    return readU16(b, at);
}
inline uint32_t u32(ByteView b, uint64_t at) {
    return readU32(b, at);
}

inline uint32_t peOffset(ByteView b) {
    return u32(b, 60);
}
inline uint32_t optionalHeader(ByteView b) {
    return peOffset(b) + 24;
}
inline uint16_t machine(ByteView b) {
    return u16(b, peOffset(b) + 4);
}
inline uint16_t sectionCount(ByteView b) {
    return u16(b, peOffset(b) + 6);
}
// The section table follows the optional header, of whatever size it declares.
inline uint32_t sectionTable(ByteView b) {
    return optionalHeader(b) + u16(b, peOffset(b) + 20);
}
inline uint32_t sectionHeader(ByteView b, unsigned i) {
    return sectionTable(b) + 40 * i;
}

inline uint32_t findBlock(ByteView b) {
    long at = blockMagicAt(b);
    if (at < 0) ADD_FAILURE() << "no parameter block";
    return at < 0 ? 0 : uint32_t(at);
}

inline uint32_t blockField(ByteView b, unsigned field) {
    return u32(b, findBlock(b) + field);
}

// The TextHeader's strings of a built file, as many as it holds.
inline std::vector<std::string> textStrings(ByteView file) {
    uint32_t at = blockField(file, pbTextHeaderOffset);
    std::vector<std::string> strings;
    if (at == 0) return strings;
    std::string region(reinterpret_cast<const char*>(&file[at]),
                       blockField(file, pbArchiveOffset) - at);
    for (size_t from = 0, end; (end = region.find('\0', from)) != std::string::npos; from = end + 1)
        strings.push_back(region.substr(from, end - from));
    return strings;
}

// The extractor's start-up check of its own bytes, done the way the stub does
// it: the first magic before archiveOffset, its stubCrc field zeroed, the
// range from 0 or from e_lfanew plus the headers' size of the kind the
// machine field names (248 bytes for i386, 264 for x86-64).
inline bool stubCheckPasses(ByteView file) {
    uint32_t at = findBlock(file);
    uint32_t headers = machine(file) == 0x8664 ? pe32PlusHeadersSize : pe32HeadersSize;
    StubCrcRange range;
    return stubCrcRange(file, at, headers, range) &&
           stubCrcOf(file, at, range) == u32(file, at + pbStubCrc);
}

// Walks the archive front to back from archiveOffset as the stub's record loop
// does (local headers, 16-byte descriptors, central headers, end record) and
// returns the number of local entries, or -1 when it falls out of step.
inline int walkLikeTheStub(ByteView file) {
    ByteReader r{file, blockField(file, pbArchiveOffset)};
    int entries = 0;
    for (;;) {
        uint32_t sig = takeU32(r);
        if (r.overrun) return -1;
        if (sig == sigLocalHeader) {
            skipBytes(r, lhBitFlags - lhVersionNeeded);
            uint16_t flags = takeU16(r);
            skipBytes(r, lhCompressedSize - lhMethod);
            uint32_t compressedSize = takeU32(r);
            skipBytes(r, lhNameLength - lhUncompressedSize);
            uint16_t nameLength = takeU16(r), extraLength = takeU16(r);
            if (nameLength > maxEntryNameLength) return -1;
            skipBytes(r, uint64_t(nameLength) + extraLength + compressedSize);
            if (flags & entryFlagDescriptor) skipBytes(r, dataDescriptorSize);
            entries++;
        } else if (sig == sigCentralHeader) {
            skipBytes(r, chNameLength - chVersionMadeBy);
            uint16_t nameLength = takeU16(r), extraLength = takeU16(r);
            uint16_t commentLength = takeU16(r);
            skipBytes(r, centralHeaderSize - (chCommentLength + 2) + uint64_t(nameLength) +
                             extraLength + commentLength);
        } else if (sig == sigEndRecord) {
            return r.at - 4 == blockField(file, pbEndOfCentralOffset) ? entries : -1;
        } else if (sig != sigSpanMarker) {
            return -1;
        }
    }
}

} // namespace builder_test
