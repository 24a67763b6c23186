// The names tolvex-build writes: non-ASCII names in UTF-8 with the ZIP flag
// by default, in a code page with --codepage; --list tells which are UTF-8.
#include "builder_fixtures.h"

#include "format/zip_records.h"

using namespace builder_test;

namespace {

class BuilderNames : public ScratchTest {
  protected:
    // The local headers' names and flags of a built file, in order.
    std::vector<std::pair<std::string, uint16_t>> storedNames(ByteView file) {
        std::vector<std::pair<std::string, uint16_t>> names;
        uint32_t at = blockField(file, pbArchiveOffset);
        while (at + localHeaderSize <= file.size() && u32(file, at) == sigLocalHeader) {
            uint16_t length = u16(file, at + lhNameLength);
            names.emplace_back(std::string(file.begin() + at + localHeaderSize,
                                           file.begin() + at + localHeaderSize + length),
                               u16(file, at + lhBitFlags));
            at += localHeaderSize + length + u16(file, at + lhExtraLength) +
                  u32(file, at + lhCompressedSize);
        }
        return names;
    }
};

TEST_F(BuilderNames, NonAsciiNamesAreUtf8WithTheFlagUnlessACodePageIsAsked) {
    // Katakana so ends in a 5C byte in code page 932: refused there alone.
    fs::create_directories(dir / "in");
    writeText(dir / "in" / "ascii.txt", "a\n");
    writeText(dir / "in" / "Ελληνικά.txt", "b\n");
    writeText(dir / "in" / "ソ.txt", "c\n");
    Bytes built = buildOk("in");
    EXPECT_EQ(storedNames(built),
              (std::vector<std::pair<std::string, uint16_t>>{
                  {"ascii.txt", 0}, {"Ελληνικά.txt", entryFlagUtf8}, {"ソ.txt", entryFlagUtf8}}));
    RunResult list =
        run("cd " + sh(dir.string()) + " && " + sh(TOLVEX_BUILD_EXE) + " --list out.exe");
    EXPECT_NE(list.output.find("Ελληνικά.txt  (UTF-8)"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("ascii.txt\n"), std::string::npos) << list.output;

    // A code page: its bytes, no flag; the 5C trail byte refused.
    fs::remove(dir / "in" / "ソ.txt");
    built = buildOk("in", "cp.exe", "--codepage 1253");
    EXPECT_EQ(storedNames(built),
              (std::vector<std::pair<std::string, uint16_t>>{
                  {"ascii.txt", 0}, {"\xC5\xEB\xEB\xE7\xED\xE9\xEA\xDC.txt", 0}}));
    fs::remove(dir / "in" / "Ελληνικά.txt"); // not in code page 932
    writeText(dir / "in" / "ソ.txt", "c\n");
    RunResult refused = build("--codepage 932 -o sjis.exe in", stubPath());
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.output.find("ends in a backslash byte"), std::string::npos) << refused.output;
}

TEST_F(BuilderNames, AZipsUtf8NamesStayUtf8) {
    // Python's zipfile flags the name; Info-ZIP zip carries a Unicode Path field.
    ASSERT_EQ(
        runIn(dir, zipmakerCommand(R"({"archive": "in.zip", "entries": [["Кириллица.txt", "x"]]})"))
            .exitCode,
        0);
    Bytes built = buildOk("in.zip");
    EXPECT_EQ(storedNames(built),
              (std::vector<std::pair<std::string, uint16_t>>{{"Кириллица.txt", entryFlagUtf8}}));
    built = buildOk("in.zip", "cp.exe", "--codepage 1251");
    EXPECT_EQ(storedNames(built), (std::vector<std::pair<std::string, uint16_t>>{
                                      {"\xCA\xE8\xF0\xE8\xEB\xEB\xE8\xF6\xE0.txt", 0}}));
}

} // namespace
