// Shared set-up for the start-up tests: a small fake self-extractor on a host
// drive (DOS header, PE headers, section table, "code", a ParameterBlock, a
// TextHeader and an archive made by Info-ZIP zip), sealed by the builder's own
// writer: the ParameterBlock as every built file carries it, and the stub CRC
// computed with zlib, independently of the extractor's table code.
#pragma once

#include "test_run.h"
#include "builder/output/self_extractor.h"
#include "platform/host/host_control.h"
#include "catalogue/report.h"
#include "extract/extract.h"
#include "format/byte_cursor.h"
#include "format/parameter_block.h"
#include "base/sizes.h"
#include "format/own_parameter_block.h"
#include "platform/win32.h"
#include "startup/startup.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/command.h"
#include "tests/support/zip_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace startup_test {

// Layout of the fake executable.
constexpr uint32_t lfanew = 0x80;
constexpr uint32_t entryPoint = 0x1234;
constexpr uint32_t sectionTableAt = lfanew + 248;
constexpr uint32_t codeAt = 0x200;
constexpr uint32_t blockAt = 0x300;
constexpr uint32_t textHeaderAt = 0x400;
constexpr const char* exeWinPath = "C:\\SFX\\SETUP.EXE";

// A small archive made by Info-ZIP zip.
inline std::vector<uint8_t> infoZipArchive(const std::string& dir) {
    writeText(dir + "/hello.txt", "hello from the start-up tests\n");
    RunResult zipped = runIn(dir, "zip -q -X archive.zip hello.txt");
    EXPECT_EQ(zipped.exitCode, 0) << zipped.output;
    return readBytes(dir + "/archive.zip");
}

struct FakeExe {
    std::vector<uint8_t> bytes;
    ParameterBlock block{};
    std::string hostFile; // where it lies on the host
    std::string hostRoot; // the host folder behind drive C:

    // The TextHeader strings (1 to 5) as one region; extra bytes are appended raw.
    std::string textHeader = std::string("C:\\Target") + '\0' + "unused" + '\0' + "Go ahead?" +
                             '\0' + "My Setup" + '\0' + "Info text" + '\0';
    uint32_t flags = 0;

    // Builds the bytes, then seals them with the builder's writer: the block
    // at blockAt, last the CRC (and under flag 0x800 the PE checksum). `block`
    // is the sealed block as the loaded image holds it.
    void build(const std::vector<uint8_t>& archive) {
        bytes.assign(textHeaderAt, 0);
        bytes[0] = 'M';
        bytes[1] = 'Z';
        setU32(bytes, 60, lfanew);
        std::memcpy(&bytes[lfanew], "PE\0\0", 4);
        for (uint32_t i = lfanew + 4; i < sectionTableAt; i++)
            bytes[i] = uint8_t(i * 7);
        // The header fields the builder reads: an i386 executable with the
        // standard PE32 optional header and one section.
        setU16(bytes, lfanew + 4, 0x14C);                 // Machine
        setU16(bytes, lfanew + 6, 1);                     // NumberOfSections
        setU16(bytes, lfanew + 20, pe32HeadersSize - 24); // SizeOfOptionalHeader
        setU16(bytes, lfanew + 22, 0x0102);               // Characteristics
        setU16(bytes, lfanew + 24, 0x10B);                // Magic
        setU32(bytes, lfanew + 24 + 32, 0x1000);          // SectionAlignment
        setU32(bytes, lfanew + 24 + 36, 0x200);           // FileAlignment
        setU32(bytes, lfanew + 24 + 60, codeAt);          // SizeOfHeaders
        setU32(bytes, lfanew + 24 + 92, 16);              // NumberOfRvaAndSizes
        setU32(bytes, lfanew + 40, entryPoint);           // AddressOfEntryPoint
        std::memcpy(&bytes[sectionTableAt], PAYLOAD_SECTION_NAME, 8);
        for (uint32_t i = codeAt; i < blockAt; i++)
            bytes[i] = uint8_t(0x90 ^ i);
        const uint8_t magic[parameterBlockMagicSize] = PARAMETER_BLOCK_MAGIC;
        std::memcpy(&bytes[blockAt], magic, parameterBlockMagicSize);
        bytes.insert(bytes.end(), textHeader.begin(), textHeader.end());
        uint32_t archiveOffset = uint32_t(bytes.size());
        bytes.insert(bytes.end(), archive.begin(), archive.end());

        uint32_t endRecord = uint32_t(std::max(endRecordAt(archive), 0L));
        ParameterValues values{};
        values.archiveOffset = archiveOffset;
        values.textHeaderOffset = textHeaderAt;
        values.endOfCentralOffset = archiveOffset + endRecord;
        values.totalUncompressed = 30;
        values.flags = flags;
        values.expectedEntryPoint = entryPoint;
        sealSelfExtractor(bytes, blockAt, values);
        std::memcpy(&block, &bytes[blockAt], sizeof block);
    }

    // Writes the file and makes the extractor see it as its own executable.
    void install() {
        hostRoot = host::freshFolder("startup");
        host::mapDrive('C', hostRoot);
        std::string dir = hostRoot + "/SFX";
        std::filesystem::create_directories(dir);
        hostFile = dir + "/SETUP.EXE";
        writeBytes(hostFile, bytes);
        host::setModuleFileName(exeWinPath);
        parameterBlock = block;
    }
};

// Resets the host world and the process records around every test, and keeps
// the ParameterBlock as the program was linked.
class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::reset();
        resetProcess();
        resetTestRun();
        savedBlock = parameterBlock;
        zipFolder = host::freshFolder("startup-zip");
        archive = infoZipArchive(zipFolder);
    }
    void TearDown() override {
        setStartupFrame(nullptr);
        closeRunFrame();
        parameterBlock = savedBlock;
        host::reset();
    }

    ParameterBlock savedBlock{};
    std::string zipFolder;
    std::vector<uint8_t> archive;
};

// Runs fn inside a start-up frame; true when a RunAbort reached the frame.
inline bool unwindsToStartupFrame(void (*fn)()) {
    AbortFrame frame;
    if (SET_STARTUP_FRAME(frame) == 0) {
        fn();
        setStartupFrame(nullptr);
        return false;
    }
    setStartupFrame(nullptr);
    return true;
}

inline bool lastBoxIs(const char* text) {
    return !host::boxes().empty() && host::boxes().back().text == text;
}

} // namespace startup_test
