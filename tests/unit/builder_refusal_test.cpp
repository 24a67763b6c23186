// What the builder cannot make valid it refuses: a message on stderr, a
// non-zero exit code, and no output file (nor a temporary one) left behind.
#include "builder_fixtures.h"

using namespace builder_test;

namespace {

// in.zip with one stored entry, then edited at its fields by fix
// (tests/support/zipmaker.py).
std::string patchedZip(const std::string& fix) {
    return zipmakerCommand(R"({"archive": "in.zip", "entries": [["a.txt", "hello"]]})") + " && " +
           zipEditCommand("in.zip", fix);
}

// More entries than a plain end record counts: a ZIP64 end record.
const std::string zip64 = zipmakerCommand(
    R"({"archive": "in.zip", "entries": [{"name": "%d", "text": "", "copies": 65536}]})");
const std::string japaneseName =
    zipmakerCommand(R"({"archive": "in.zip", "entries": [["\u65e5\u672c.txt", "data"]]})");
const std::string longName = zipmakerCommand("{\"archive\": \"in.zip\", \"entries\": [[\"" +
                                             std::string(201, 'n') + "\", \"data\"]]}");
const std::string encryptedCentral = patchedZip(
    "data[central(0) + chBitFlags] |= 0x20\ndata[central(0) + chBitFlags + 1] |= 0x20\n");
// A bzip2 entry with its CRC (in both headers) one off.
const std::string bzip2WrongCrc = zipmakerCommand(R"({"archive": "in.zip", "method": "bzip2",
        "entries": [{"name": "a.txt", "text": "hello ", "times": 100}]})") +
                                  " && " +
                                  zipEditCommand("in.zip", "both(0, 'Crc32', lambda v: v ^ 1)\n");
// The last entry's local header offset is off by one.
const std::string gap =
    zipmakerCommand(
        R"({"archive": "in.zip", "entries": [["a.txt", "hello"], ["b.txt", "world"]]})") +
    " && " + zipEditCommand("in.zip", "u32(central(1) + chLocalHeaderOffset, local(1) + 1)\n");

// in.zip with one entry of this name, written by Python's zipfile.
std::string pyNamed(const std::string& name) {
    return zipmakerCommand("{\"archive\": \"in.zip\", \"entries\": [{\"name\": " + jsonText(name) +
                           ", \"text\": \"data\", \"date\": [1980, 1, 1, 0, 0, 0]}]}");
}

std::string longText(size_t n) {
    return std::string(n, 'x');
}

class BuilderRefusal : public ScratchTest {};

TEST_F(BuilderRefusal, LeavesNoOutputFile) {
    const std::string zipOk = "zip -q in.zip hello.txt";
    // Byte patches of a copy of a stub, through Python; table is the section table.
    auto patchStub = [&](const char* stub, const std::string& fix) {
        return "cp " + sh(stub) + " stub.exe && " + zipOk + " && python3 -c " +
               sh("d = bytearray(open('stub.exe', 'rb').read())\n"
                  "pe = int.from_bytes(d[60:64], 'little')\n"
                  "n = int.from_bytes(d[pe + 6:pe + 8], 'little')\n"
                  "table = pe + 24 + int.from_bytes(d[pe + 20:pe + 22], 'little')\n" +
                  fix + "open('stub.exe', 'wb').write(d)\n");
    };
    auto setU16 = [](const std::string& at, uint16_t value) {
        return "d[" + at + ":" + at + " + 2] = (" + std::to_string(value) +
               ").to_bytes(2, 'little')\n";
    };
    struct Case {
        std::string name, setUp, arguments, message;
    };
    std::vector<Case> cases = {
        {"not a PE", "echo text > stub.exe && " + zipOk, "--stub stub.exe", "not a PE32"},
        {"a machine that is neither i386 nor x86-64",
         patchStub(stubPath(), setU16("pe + 4", 0x1C0)), "--stub stub.exe",
         "neither i386 nor x86-64"},
        {"stub without a parameter block",
         patchStub(stubPath(), "i = d.find(b'KDV\\x01sfx\\x02')\nd[i] = 0x4C\n"), "--stub stub.exe",
         "no parameter block"},
        {"stub with two parameter blocks", patchStub(stubPath(), "d += b'KDV\\x01sfx\\x02'\n"),
         "--stub stub.exe", "more than once"},
        {"missing stub", zipOk, "--stub nothing.exe", "cannot open"},
        {"not a ZIP", "head -c 5000 /dev/urandom > in.zip", "", "no end of central directory"},
        {"truncated ZIP", "zip -q full.zip hello.txt && head -c 60 full.zip > in.zip", "", "ZIP"},
        {"ZIP64", zip64, "", "ZIP64"},
        {"a parent-folder step", pyNamed("a/../../evil.txt"), "", "refuses as unsafe"},
        {"a drive letter", pyNamed("C:/evil.txt"), "", "refuses as unsafe"},
        {"a device name", pyNamed("docs/con.txt"), "", "refuses as unsafe"},
        {"AES encryption", "7zz a -tzip -pSECRET -mem=AES256 in.zip lines.txt >/dev/null", "",
         "AES"},
        {"name outside the code page", japaneseName, "--codepage 1252",
         "no form in code page 1252"},
        // Characters whose double-byte form ends in 0x5C, the backslash: the
        // extractor would split the name at that byte.
        {"name cut by a backslash byte in code page 932", pyNamed("\xE3\x82\xBD/a.txt"),
         "--codepage 932", "ends in a backslash byte"},
        {"name cut by a backslash byte in code page 936", pyNamed("\xE4\xB9\x97.txt"),
         "--codepage 936", "ends in a backslash byte"},
        {"name cut by a backslash byte in code page 950", pyNamed("\xE5\x8A\x9F.txt"),
         "--codepage 950", "ends in a backslash byte"},
        {"name over 200 bytes", longName, "", "at most 200"},
        {"encrypted central directory", encryptedCentral, "", "central directory is encrypted"},
        {"local header offset off by one", gap, "", "local header of entry \"b.txt\" is missing"},
        {"spanned over several disks",
         "head -c 300000 /dev/urandom > big.bin && zip -q -0 -s 100k in.zip big.bin", "",
         "several disks"},
        {"compression method other than stored or deflated", "zip -q -Z bzip2 in.zip lines.txt", "",
         "entry \"lines.txt\" uses compression method 12 (bzip2); the extractor reads only "
         "stored (0) and deflated (8): --recompress"},
        {"a method libarchive cannot decode, under --recompress",
         "7zz a -tzip -mm=Deflate64 in.zip lines.txt >/dev/null", "--recompress",
         "cannot recompress entry \"lines.txt\" (compression method 9, Deflate64)"},
        {"an encrypted entry of another method, under --recompress",
         "7zz a -tzip -mm=BZip2 -pSECRET in.zip lines.txt >/dev/null", "--recompress",
         "entry \"lines.txt\" is encrypted and uses compression method 12 (bzip2)"},
        {"a bzip2 entry whose CRC does not match, under --recompress", bzip2WrongCrc,
         "--recompress", "cannot recompress entry \"a.txt\" (compression method 12, bzip2)"},
        {"folder over 260 bytes", zipOk, "--folder " + longText(261), "at most 260"},
        {"question over 513 bytes", zipOk, "--question " + longText(514), "at most 513"},
        {"caption over 64 bytes", zipOk, "--caption " + longText(65), "at most 64"},
        {"info over 511 bytes", zipOk, "--info " + longText(512), "at most 511"},
        {"TextHeader over 1256 bytes", zipOk,
         "--folder " + longText(260) + " --question " + longText(513) + " --info " + longText(511),
         "at most 1256"},
        {"flags that are not hexadecimal", zipOk, "--flags 0xZZ", "hexadecimal"},
        {"flags the stub does not know", zipOk, "--flags 0x4", "unknown bits 0x4"},
        {"flags of a multi-disk set", zipOk, "--flags 1000", "multi-disk"},
        {"a question's buttons without a question", zipOk, "--yes-no", "need a --question"},
        {"two kinds of question buttons", zipOk, "--question Q --yes-no --ok-cancel",
         "exclude each other"},
        {"a code page the stub's names cannot be in", zipOk, "--codepage 437", "not one of"},
        {"a password from an unset variable", zipOk, "--password-env TOLVEX_UNSET_VARIABLE",
         "not set"},
        {"an empty password", zipOk + " && : > empty.txt", "--password-file empty.txt",
         "1 to 254 bytes"},
    };
    // What neither the stub nor its twin may be. The other width's optional
    // header (magic) is the i386 stub's machine with PE32+ and the twin's
    // x86-64 machine with PE32.
    for (const StubKind& kind : stubKinds) {
        bool twin = kind.machine == 0x8664;
        Case kindCases[] = {
            {"optional header of the other width",
             patchStub(kind.path, setU16("pe + 24", twin ? 0x10B : 0x20B)), "--stub stub.exe",
             twin ? "an x86-64 image is not PE32+" : "an i386 image is not PE32"},
            {"optional header of the other width's size",
             patchStub(kind.path, setU16("pe + 20", twin ? 224 : 240)), "--stub stub.exe",
             twin ? "not the standard 240 bytes" : "not the standard 224 bytes"},
            {"no room for a section header",
             patchStub(kind.path, "t = table + 40 * n\nd[t:t + 40] = b'\\x01' * 40\n"),
             "--stub stub.exe", "no room"},
            {"stub that is already built",
             zipOk + " && " + sh(TOLVEX_BUILD_EXE) + " --stub " + sh(kind.path) +
                 " -o stub.exe in.zip",
             "--stub stub.exe", "already carries"},
        };
        for (const Case& c : kindCases)
            cases.push_back({kind.name + (": " + c.name), c.setUp, c.arguments, c.message});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        writeText(dir / "hello.txt", "hello\n");
        std::string lines;
        for (int i = 0; i < 2000; i++)
            lines += std::to_string(i) + "\n";
        writeText(dir / "lines.txt", lines);
        shell(c.setUp);
        RunResult r = build(c.arguments + " -o out.exe in.zip",
                            c.arguments.find("--stub") == std::string::npos ? stubPath() : nullptr);
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        for (auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().rfind("out.exe", 0), std::string::npos)
                << e.path();
    }
}

// A refusal leaves an earlier file of the same name as it was.
TEST_F(BuilderRefusal, KeepsAnExistingOutputFile) {
    writeText(dir / "out.exe", "earlier");
    writeText(dir / "in.zip", "not a zip at all, not a zip at all");
    RunResult r = build("-o out.exe in.zip");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(readBytes(dir / "out.exe"), Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
}

// Strings at their limits fit, as long as the whole stays within 1256 bytes.
TEST_F(BuilderRefusal, StringsAtTheirLimitsAreAccepted) {
    writeText(dir / "hello.txt", "hello\n");
    shell("zip -q in.zip hello.txt");
    Bytes file = buildOk("in.zip", "out.exe",
                         "--folder " + longText(260) + " --question " + longText(513) +
                             " --caption " + longText(64) + " --info " + longText(414));
    uint32_t block = findBlock(file);
    EXPECT_EQ(u32(file, block + pbArchiveOffset) - u32(file, block + pbTextHeaderOffset), 1256u);
}

} // namespace
