// Unicode entry names: the strict UTF-8 decoder, the unsafe-name rule on
// UTF-16 names, the Unicode Path field and its CRC, extraction through the
// wide-character calls of Windows NT, and the exact ANSI form of Windows 9x
// (with a code page that lacks a character).
#include "test_run.h"
#include "extract_fixture.h"

#include "base/utf8.h"
#include "format/entry_names.h"

namespace {

std::u16string decoded(const std::string& utf8, uint32_t capacity = 64) {
    std::vector<uint16_t> out(capacity + 1, 0xEEEE);
    int n = utf8ToWide(utf8.c_str(), out.data(), capacity);
    if (n < 0) return u"<invalid>";
    EXPECT_EQ(out[size_t(n)], 0) << "not terminated";
    return std::u16string(out.begin(), out.begin() + n);
}

TEST(Utf8Decoder, TakesWellFormedTextAndRefusesEveryIllFormedKind) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string expected; // u"<invalid>" when refused
    } cases[] = {
        {"ASCII", "a/b.txt", u"a/b.txt"},
        {"two bytes", "\xC3\xBC", u"\u00FC"},
        {"three bytes", "\xE6\x97\xA5", u"\u65E5"},
        {"the last BMP value", "\xEF\xBF\xBF", u"\uFFFF"},
        {"four bytes: a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"the last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"overlong dot", "\xC0\xAE", u"<invalid>"},
        {"overlong slash in three", "\xE0\x80\xAF", u"<invalid>"},
        {"overlong in four", "\xF0\x80\x80\xAE", u"<invalid>"},
        {"overlong C1", "\xC1\xBF", u"<invalid>"},
        {"a surrogate half", "\xED\xA0\x80", u"<invalid>"},
        {"a low surrogate half", "\xED\xBF\xBF", u"<invalid>"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"<invalid>"},
        {"an F5 lead", "\xF5\x80\x80\x80", u"<invalid>"},
        {"an F8 lead", "\xF8\x88\x80\x80\x80", u"<invalid>"},
        {"a stray continuation", "a\x80", u"<invalid>"},
        {"a cut sequence", "\xE2\x82", u"<invalid>"},
        {"a lead before ASCII", "\xC3.", u"<invalid>"},
        {"Latin-1 bytes", "\xE4\xF6", u"<invalid>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoded(c.bytes), c.expected) << c.what;
}

TEST(Utf8Decoder, ARefusedResultThatDoesNotFitIsNeverCut) {
    EXPECT_EQ(decoded("abc", 4), u"abc");
    EXPECT_EQ(decoded("abcd", 4), u"<invalid>");
    // A pair needs both units and the terminator.
    EXPECT_EQ(decoded("a\xF0\x9F\x98\x80", 4), u"a\U0001F600");
    EXPECT_EQ(decoded("ab\xF0\x9F\x98\x80", 4), u"<invalid>");
}

bool unsafeWide(const std::u16string& name) {
    return isUnsafeWideName(reinterpret_cast<const uint16_t*>(name.c_str()), uint32_t(name.size()));
}

TEST(WideNameRule, TheRulesOfCodePageNamesHoldForUtf16Names) {
    for (const char16_t* name :
         {u"../x", u"a/../../x", u"a\\..\\x", u"a/.. /x", u"C:x", u"x:s", u"//srv/x", u"\\\\srv\\x",
          u"CON", u"nul.txt", u"com1", u"COM\u00B9", u"lpt\u00B2.txt", u"\u00E9/aux/x"})
        EXPECT_TRUE(unsafeWide(name))
            << std::string(name, name + std::char_traits<char16_t>::length(name));
    // A NUL inside cuts the name short.
    EXPECT_TRUE(unsafeWide(std::u16string(u"a\0b", 3)));
}

TEST(WideNameRule, LookAlikesOfDotAndSeparatorsAreLetters) {
    // Full-width full stop and solidus, full-width reverse solidus, division
    // slash: Windows NT takes none of them for a separator or a dot.
    for (const char16_t* name :
         {u"\uFF0E\uFF0E/x", u".\uFF0F.", u"..\uFF0Fx", u"a\uFF0F..\uFF0Fb", u"..\uFF3C..",
          u"..\u2215..", u"CON\u00B4", u"\u0421ON", u"\U0001F600/..x", u"e\u0301.txt"})
        EXPECT_FALSE(unsafeWide(name));
}

class UnicodeNames : public ExtractFixture {
  protected:
    void SetUp() override {
        ExtractFixture::SetUp();
        onNt();
    }

    // The wide-character calls as the start-up finds them on Windows NT, or
    // none as on Windows 9x.
    void onNt() { lookUpWideCalls(&testRun.wide, 0x23F00206); }
    void on9x() { testRun.wide = WideCalls{}; }

    Bytes pythonZip(const std::vector<std::string>& names) { return zipfileInOrder(names); }

    // Every host path under out, folders with a trailing '/'.
    std::vector<std::string> outNames() {
        std::vector<std::string> names;
        for (auto& [name, data] : readTree(out()))
            names.push_back(name);
        return names;
    }
};

const std::vector<std::string> languages = {
    "Кириллица/файл.txt",  "Ελληνικά.txt", "日本語/ファイル.txt", "عربي.txt",
    "e\u0301te\u0301.txt", // combining acute accents, not precomposed
    "😀 smile.txt",
};

TEST_F(UnicodeNames, FlaggedNamesAreCreatedUnderTheirExactNamesOnNt) {
    Bytes zip = pythonZip(languages);
    EXPECT_EQ(run(zip), 0) << lastBox();
    EXPECT_EQ(testRun.filesDone, 6);
    Tree tree = readTree(out());
    for (const std::string& name : languages)
        EXPECT_EQ(tree[name], Bytes(name.begin(), name.end())) << name;
    EXPECT_EQ(tree.size(), 8u); // and the two folders
    // The narrow calls never saw these names; the wide ones did.
    EXPECT_GT(host::callCount("CreateFileW"), 0u);
    EXPECT_GT(host::callCount("CreateDirectoryW"), 0u);
}

TEST_F(UnicodeNames, TheStatusLineAndTheQuestionsShowTheUnicodeName) {
    Bytes zip = pythonZip({"Ελληνικά.txt"});
    dialogState.window = HWND(uintptr_t(0x1234));
    ASSERT_EQ(run(zip), 0) << lastBox();
    std::vector<host::Call> status = host::callsNamed("SetWindowTextW");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].text, "Unzipping Ελληνικά.txt");
    // Again, the file there and overwriting off: the question names it in UTF-16.
    nextCase();
    onNt();
    testRun.overwriteAll = 0;
    fs::create_directories(out());
    writeBytes(out() / "Ελληνικά.txt", {'o', 'l', 'd'});
    host::answerNextBox(IDNO);
    EXPECT_EQ(run(zip), 0);
    ASSERT_EQ(host::boxes().size(), 1u);
    EXPECT_TRUE(host::boxes()[0].wide);
    EXPECT_EQ(host::boxes()[0].text, "File C:\\out\\Ελληνικά.txt already exists.  Overwrite file?");
    EXPECT_EQ(host::boxes()[0].caption, "Tolvex Self-Extractor");
    EXPECT_EQ(readBytes(out() / "Ελληνικά.txt"), (Bytes{'o', 'l', 'd'}));
}

TEST_F(UnicodeNames, AUnicodePathFieldStandsOnlyWhileItsCrcMatchesTheName) {
    // Info-ZIP's field beside a header name in another encoding: the field's
    // name is taken when its CRC is that of the header's name, else ignored.
    shell(work(), zipmakerCommand(R"({"archive": "field.zip", "entries": [
        {"name": "kept.txt", "text": "x", "unicode_path": {"name": "Grüße.txt"}},
        {"name": "stale.txt", "text": "x",
         "unicode_path": {"name": "../evil.txt", "crc_of": "other.txt"}}]})"));
    Bytes zip = readBytes(work() / "field.zip");
    EXPECT_EQ(run(zip), 0) << lastBox();
    EXPECT_EQ(outNames(), (std::vector<std::string>{"Grüße.txt", "stale.txt"}));
    EXPECT_TRUE(strayFiles().empty());
}

// A NUL inside the field's name would cut it short; a NUL first would leave
// no name, and the target folder's own path would be taken for a folder entry
// (the folder "C:\out\C:" asked for, found by the names fuzzer).
TEST_F(UnicodeNames, AUnicodePathFieldWithANulInsideIsRefused) {
    using namespace std::string_literals;
    for (const std::string& field : {"\0\0C"s, "a\0/../x.txt"s}) {
        SCOPED_TRACE(jsonText(field));
        nextCase();
        onNt();
        shell(work(), zipmakerCommand(R"({"archive": "nul.zip", "entries": [["ok.txt", "x"],
            {"name": "kept.txt", "text": "x", "unicode_path": {"name": )" +
                                      jsonText(field) + "}}]}"));
        EXPECT_EQ(run(readBytes(work() / "nul.zip")), 2);
        EXPECT_EQ(lastBox().rfind("Unsafe file name in Zip file: kept.txt", 0), 0u) << lastBox();
        EXPECT_EQ(outNames(), (std::vector<std::string>{"ok.txt"}));
        EXPECT_TRUE(strayFiles().empty());
    }
}

// The flag set and the name's bytes patched after zipfile wrote an ASCII name
// of the same length.
Bytes withRawName(Bytes zip, size_t entry, const std::string& raw) {
    size_t at = localHeaders(zip).at(entry);
    setU16(zip, at + lhBitFlags, uint16_t(fieldU16(zip, at + lhBitFlags) | entryFlagUtf8));
    for (size_t i = 0; i < raw.size(); i++)
        zip[at + localHeaderSize + i] = uint8_t(raw[i]);
    return zip;
}

TEST_F(UnicodeNames, HostileNamesAreRefusedAndNothingLandsOutsideTheTarget) {
    struct Case {
        const char* what;
        std::string placeholder; // the ASCII name zipfile writes
        std::string raw;         // the bytes that replace it
    } cases[] = {
        {"overlong dots", "ABCD/x.txt", "\xC0\xAE\xC0\xAE/x.txt"},
        {"overlong slash", "..ABCx.txt", "..\xE0\x80\xAFx.txt"},
        {"a surrogate half", "ABCx.txt", "\xED\xA0\x80x.txt"},
        {"Latin-1 under the flag", "Ax.txt", "\xE4x.txt"},
        {"a cut sequence", "xAB", "x\xE2\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nextCase();
        onNt();
        Bytes zip = withRawName(pythonZip({"ok.txt", c.placeholder}), 1, c.raw);
        EXPECT_EQ(run(zip), 2);
        EXPECT_EQ(lastBox().rfind("Unsafe file name in Zip file: ", 0), 0u) << lastBox();
        EXPECT_EQ(outNames(), (std::vector<std::string>{"ok.txt"}));
        EXPECT_TRUE(strayFiles().empty());
    }
}

TEST_F(UnicodeNames, FullWidthSeparatorsStayLettersOnNt) {
    Bytes zip = pythonZip({".\uFF0F.", "..\uFF0F..\uFF0Fx.txt", "a\u2215b.txt"});
    EXPECT_EQ(run(zip), 0) << lastBox();
    EXPECT_EQ(outNames(),
              (std::vector<std::string>{"..\uFF0F..\uFF0Fx.txt", ".\uFF0F.", "a\u2215b.txt"}));
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(UnicodeNames, On9xANameTakesItsExactAnsiForm) {
    on9x();
    host::setCodePage(1251);
    Bytes zip = pythonZip({"Кириллица/файл.txt"});
    EXPECT_EQ(run(zip), 0) << lastBox();
    // The host keeps names as bytes: these are the code page 1251 ones.
    EXPECT_EQ(outNames(), (std::vector<std::string>{"\xCA\xE8\xF0\xE8\xEB\xEB\xE8\xF6\xE0/",
                                                    "\xCA\xE8\xF0\xE8\xEB\xEB\xE8\xF6\xE0/"
                                                    "\xF4\xE0\xE9\xEB.txt"}));
    EXPECT_EQ(host::callCount("CreateFileW"), 0u);
}

TEST_F(UnicodeNames, On9xACharacterTheCodePageLacksRefusesTheEntry) {
    struct Case {
        UINT codePage;
        std::string name;
        std::string shown; // as the refusal shows it
    } cases[] = {
        {1251, "Ελληνικά.txt", "????????.txt"},
        {1252, "Кириллица.txt", "?????????.txt"},
        // Best fit would make these a '/' and a '\': never a separator.
        {1252, "a\u2215..\u2215b.txt", "a?..?b.txt"},
        {1252, "..\uFF3Cx.txt", "..?x.txt"},
        {1252, ".\uFF0F.", ".?."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        on9x();
        host::setCodePage(c.codePage);
        Bytes zip = pythonZip({"ok.txt", c.name});
        EXPECT_EQ(run(zip), 2);
        EXPECT_EQ(lastBox(), "Unsafe file name in Zip file: " + c.shown +
                                 "\nIt would be written outside the chosen folder or to a "
                                 "device; unzip operation cancelled.");
        EXPECT_EQ(outNames(), (std::vector<std::string>{"ok.txt"}));
        EXPECT_TRUE(strayFiles().empty());
    }
}

TEST_F(UnicodeNames, On9xTheRulesHoldForTheConvertedBytes) {
    // In code page 932 the full-width solidus has an exact form, 81 5E, and
    // a name whose double-byte character ends in a 5C byte is refused.
    on9x();
    host::setCodePage(932, {{0x81, 0x9F}, {0xE0, 0xFC}});
    Bytes zip = pythonZip({"a\uFF0Fb.txt"});
    EXPECT_EQ(run(zip), 0) << lastBox();
    EXPECT_EQ(outNames(), (std::vector<std::string>{"a\x81\x5E"
                                                    "b.txt"}));
    nextCase();
    on9x();
    host::setCodePage(932, {{0x81, 0x9F}, {0xE0, 0xFC}});
    zip = pythonZip({"ok.txt", "\u30BD.txt"}); // katakana so: 83 5C
    EXPECT_EQ(run(zip), 2);
    EXPECT_EQ(outNames(), (std::vector<std::string>{"ok.txt"}));
}

TEST_F(UnicodeNames, NamesWithoutFlagOrFieldKeepTheirBytes) {
    // Info-ZIP's name bytes as they are, without flag or field: the narrow calls.
    Bytes zip = withRawName(pythonZip({"Ax.txt"}), 0, "\xE4x.txt");
    size_t at = localHeaders(zip).at(0);
    setU16(zip, at + lhBitFlags, uint16_t(fieldU16(zip, at + lhBitFlags) & ~entryFlagUtf8));
    EXPECT_EQ(run(zip), 0) << lastBox();
    EXPECT_EQ(outNames(), (std::vector<std::string>{"\xE4x.txt"}));
    EXPECT_EQ(host::callCount("CreateFileW"), 0u);
    EXPECT_EQ(host::callCount("CreateDirectoryW"), 0u);
}

TEST(WideCallLookup, AllOnNtNoneOn9xOrWhenOneIsMissing) {
    resetProcess();
    host::reset();
    WideCalls calls{};
    lookUpWideCalls(&calls, 0xC0000004); // Windows 95: high bit set
    EXPECT_FALSE(calls.createFile || calls.createDirectory || calls.findFirstFile ||
                 calls.setWindowText);
    lookUpWideCalls(&calls, 0x0A280105);
    EXPECT_TRUE(calls.createFile && calls.createDirectory && calls.findFirstFile &&
                calls.setWindowText);
    calls = WideCalls{};
    host::setWideCalls(false);
    lookUpWideCalls(&calls, 0x0A280105);
    EXPECT_FALSE(calls.createFile || calls.setWindowText);
}

} // namespace
