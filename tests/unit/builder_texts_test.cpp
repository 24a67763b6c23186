// Texts and names in the code page the self-extractor shows them in: the
// texts converted from UTF-8 and measured in the bytes the stub reads,
// refused naming the character that has no form; the code page kept in the
// built file for --list and --inspect; the names of input archives that do
// not say they are UTF-8.
#include "builder_fixtures.h"

#include "builder/output/text_header.h"

#include <zlib.h>

using namespace builder_test;

namespace {

// Bytes as hexadecimal digits in single quotes: a string for Python's bytes.fromhex.
std::string hexWord(const std::string& bytes) {
    std::string hex;
    char two[3];
    for (char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", uint8_t(c));
        hex += two;
    }
    return "'" + hex + "'";
}

TEST(BuilderTexts, ConvertedToTheCodePageOrRefusedNamingTheCharacter) {
    struct Case {
        unsigned codePage;
        std::string question; // UTF-8, as typed
        const char* bytes;    // in the code page; null: refused
        const char* message;  // a part of the refusal
    } cases[] = {
        {1252, "Caf\u00e9 \u2013 \u20ac5 Gr\u00f6\u00dfe",
         "Caf\xe9 \x96 \x80"
         "5 Gr\xf6\xdf"
         "e",
         ""},
        {1251, "\u041f\u0440\u0438\u0432\u0435\u0442 \u2116", "\xcf\xf0\xe8\xe2\xe5\xf2 \xb9", ""},
        {932, "\u65e5\u672c\u8a9e\uff76", "\x93\xfa\x96\x7b\x8c\xea\xb6", ""},
        {1251, "Caf\u00e9", nullptr,
         "the character \"\u00e9\" (U+00E9), which has no form in "
         "code page 1251"},
        {932, "\u20ac\u65e5", nullptr, "\"\u20ac\" (U+20AC)"},
        {1252, "a\U0001F600", nullptr, "(U+1F600)"},
        {1252, "bad \xff byte", nullptr, "is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        TextHeaderStrings given;
        given.question = c.question;
        if (c.bytes) {
            EXPECT_EQ(textsInCodePage(given, c.codePage).question, c.bytes);
            continue;
        }
        try {
            textsInCodePage(given, c.codePage);
            ADD_FAILURE() << "accepted";
        } catch (const BuildError& e) {
            EXPECT_NE(std::string(e.what()).find("--question"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

class BuilderTextFiles : public ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        writeText(dir / "hello.txt", "hello\n");
    }
};

// The limits count the bytes the stub reads: 300 x "é" is 300 bytes in 1252
// (600 in UTF-8), a Japanese character two bytes in 932.
TEST_F(BuilderTextFiles, LimitsCountTheBytesInTheCodePage) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; i++)
            out += s;
        return out;
    };
    struct Case {
        std::string options;
        const char* refusal; // null: built
    } cases[] = {
        {"--question " + sh(repeat("\u00e9", 513)), nullptr},
        {"--question " + sh(repeat("\u00e9", 514)),
         "the start-up question (--question) takes 514 bytes in code page 1252; at most 513"},
        {"--codepage 932 --caption " + sh(repeat("\u65e5", 32)), nullptr},
        {"--codepage 932 --caption " + sh(repeat("\u65e5", 33)),
         "takes 66 bytes in code page 932; at most 64"},
        {"--codepage 1251 --info " + sh(repeat("\u0436", 511)), nullptr},
        {"--codepage 1251 --folder " + sh(repeat("\u0436", 261)), "--folder) takes 261 bytes"},
        {"--codepage 1251 --setup-caption=" + sh("\u00e9t\u00e9"), "the caption"},
        // A path the extractor takes apart at every backslash byte.
        {"--codepage 932 --folder " + sh("C:\\\u8868"), "ends in a backslash byte"},
        {"--codepage 932 --question " + sh("\u8868?"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        RunResult r = build(c.options + " -o out.exe hello.txt");
        if (!c.refusal) {
            EXPECT_EQ(r.exitCode, 0) << r.output;
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.output.find(c.refusal), std::string::npos) << r.output;
            EXPECT_FALSE(fs::exists(dir / "out.exe"));
        }
        fs::remove(dir / "out.exe");
    }
}

// --list and --inspect read the code page from the file: no --codepage is
// needed to see the names and texts as they were given.
TEST_F(BuilderTextFiles, TheCodePageTravelsInTheFile) {
    fs::create_directories(dir / "src");
    writeText(dir / "src" / "\u0444\u0430\u0439\u043b.txt", "data\n");
    Bytes file = buildOk("src", "out.exe", "--codepage 1251 --question " + sh("\u0414\u0430?"));
    EXPECT_EQ(textStrings(file).at(1), "cp1251");
    EXPECT_EQ(textStrings(file).at(2), "\xc4\xe0?");
    EXPECT_TRUE(stubCheckPasses(file));
    RunResult list = run(sh(TOLVEX_BUILD_EXE) + " --list " + sh((dir / "out.exe").string()));
    EXPECT_NE(list.output.find("\u0444\u0430\u0439\u043b.txt"), std::string::npos) << list.output;
    RunResult inspect = run(sh(TOLVEX_BUILD_EXE) + " --inspect " + sh((dir / "out.exe").string()));
    EXPECT_NE(inspect.output.find("question  \"\u0414\u0430?\""), std::string::npos)
        << inspect.output;
    EXPECT_NE(inspect.output.find("code page 1251"), std::string::npos) << inspect.output;
    // --codepage still shows them in another.
    RunResult other =
        run(sh(TOLVEX_BUILD_EXE) + " --codepage 1252 --list " + sh((dir / "out.exe").string()));
    EXPECT_NE(other.output.find("\u00f4\u00e0\u00e9\u00eb.txt"), std::string::npos) << other.output;
}

// Names and texts all ASCII need no code page: such a file is made as before,
// without a TextHeader when it has no texts.
TEST_F(BuilderTextFiles, AsciiOnlyRecordsNothing) {
    Bytes file = buildOk("hello.txt");
    EXPECT_EQ(blockField(file, pbTextHeaderOffset), 0u);
    Bytes texts = buildOk("hello.txt", "texts.exe", "--question 'Go on?'");
    EXPECT_EQ(textStrings(texts).at(1), "");
}

// Names of an input archive: the UTF-8 flag, or Info-ZIP's Unicode path
// field whose CRC matches the plain name, make a name UTF-8; an unmarked name
// that reads as UTF-8 gets a warning naming it and --input-names.
TEST_F(BuilderTextFiles, InputArchiveNamesThatDoNotSayWhatTheyAre) {
    // in.zip with one entry named raw (bytes), with flags, and an optional
    // Unicode path field (0x7075) holding utf8 with the CRC crc of the name.
    auto archive = [&](const std::string& raw, int flags, const std::string& field) {
        shell("rm -f in.zip && " +
              zipEditCommand("in.zip", "raw = bytes.fromhex(" + hexWord(raw) +
                                           ")\n"
                                           "flags = " +
                                           std::to_string(flags) +
                                           "\n"
                                           "field = bytes.fromhex(" +
                                           hexWord(field) +
                                           ")\n"
                                           "body = b'data'\n"
                                           "extra = struct.pack('<HH', 0x7075, len(field)) + "
                                           "field if field else b''\n"
                                           "local = local_header(raw, body, flags=flags, "
                                           "dos_date=0x21) + body\n"
                                           "central = central_header(raw, body, 0, flags=flags, "
                                           "made_by=0x31e, dos_date=0x21, extra=extra)\n"
                                           "data = local + central + end_record(1, len(central), "
                                           "len(local))\n"));
    };
    // Info-ZIP's Unicode path field: version 1, the CRC of the plain name, the name.
    auto unicodeField = [](const std::string& plain, const std::string& utf8, uint32_t crcXor) {
        uint32_t crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(plain.data()), uInt(plain.size()))) ^
            crcXor;
        return "\x01" + std::string(reinterpret_cast<const char*>(&crc), 4) + utf8;
    };
    const std::string cafeUtf8 = "caf\u00e9.txt", cafe1252 = "caf\xe9.txt";
    struct Case {
        const char* what;
        std::string raw;
        int flags;
        std::string field;
        const char* options;
        std::string stored; // the name in the built file, in 1252
        bool warned;
    } cases[] = {
        {"flagged UTF-8", cafeUtf8, 0x800, "", "", cafe1252, false},
        {"unmarked UTF-8 with a good field", cafeUtf8, 0, unicodeField(cafeUtf8, cafeUtf8, 0), "",
         cafe1252, false},
        {"unmarked, a field whose CRC is not the name's", cafeUtf8, 0,
         unicodeField(cafeUtf8, "other.txt", 1), "", cafeUtf8, true},
        {"unmarked UTF-8, no field", cafeUtf8, 0, "", "", cafeUtf8, true},
        {"unmarked UTF-8 taken as UTF-8", cafeUtf8, 0, "", "--input-names utf8", cafe1252, false},
        {"unmarked UTF-8 kept raw", cafeUtf8, 0, "", "--input-names raw", cafeUtf8, false},
        {"a DOS name", "caf\x82.txt", 0, "", "--input-names cp437", cafe1252, false},
        {"bytes that are not UTF-8", cafe1252, 0, "", "", cafe1252, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        archive(c.raw, c.flags, c.field);
        // In code page 1252, so that how each name was read shows in its bytes.
        RunResult r = build(std::string(c.options) + " --codepage 1252 -o out.exe in.zip");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        Bytes file = readBytes(dir / "out.exe");
        uint64_t local = blockField(file, pbArchiveOffset);
        std::string name = localNameAt(file, local);
        EXPECT_EQ(name, c.stored);
        bool warned = r.output.find("--input-names") != std::string::npos;
        EXPECT_EQ(warned, c.warned) << r.output;
        if (c.warned) {
            EXPECT_NE(r.output.find("\"" + cafeUtf8 + "\""), std::string::npos) << r.output;
        }
    }
}

// Info-ZIP's zip on Linux writes UTF-8 names with neither the flag nor the
// Unicode path field: the builder says so, and --input-names utf8 takes them.
TEST_F(BuilderTextFiles, InfoZipNamesFromLinux) {
    fs::create_directories(dir / "src");
    writeText(dir / "src" / "caf\u00e9.txt", "data\n");
    shell("cd src && LC_ALL=C.UTF-8 zip -q -X ../in.zip caf\u00e9.txt");
    RunResult warned = build("-o out.exe in.zip");
    ASSERT_EQ(warned.exitCode, 0) << warned.output;
    EXPECT_NE(warned.output.find("\"caf\u00e9.txt\" reads as UTF-8"), std::string::npos)
        << warned.output;
    EXPECT_NE(warned.output.find("--input-names utf8"), std::string::npos) << warned.output;

    RunResult taken = build("--input-names utf8 -o out.exe in.zip");
    ASSERT_EQ(taken.exitCode, 0) << taken.output;
    EXPECT_EQ(taken.output.find("warning"), std::string::npos) << taken.output;
    RunResult list = run(sh(TOLVEX_BUILD_EXE) + " --list " + sh((dir / "out.exe").string()));
    EXPECT_NE(list.output.find(" caf\u00e9.txt  (UTF-8)\n"), std::string::npos) << list.output;
}

} // namespace
