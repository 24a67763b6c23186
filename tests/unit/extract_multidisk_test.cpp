// Multi-disk sets: disk numbers from volume labels, the insert-disk prompts,
// and whole runs over Info-ZIP archives cut into parts on removable disks that
// the scripted user swaps when asked.
#include "test_run.h"
#include "builder/span/span.h"
#include "extract_fixture.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const uint16_t noLabel = 65535;

const std::string wrongLabelText = "The disk in the drive appears to be\nmissing or has an "
                                   "incorrect label.\nInsert disk number 1.";
const std::string headerCorruptMessage =
    "Tolvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

std::string diskLabel(int n) {
    char label[16];
    std::snprintf(label, sizeof label, "PKBACK# %03d", n);
    return label;
}

// Drive A: is a removable drive holding disk 1 of a set; the executable is
// A:\SETUP.EXE and the output goes to C:\out as in every extraction test.
class MultiDisk : public ExtractFixture {
  public:
    void SetUp() override {
        ExtractFixture::SetUp();
        testRun.multiDisk = 1;
        testRun.currentDisk = 1;
        std::strcpy(testStartup.exePath, "A:\\SETUP.EXE");
        insertDisk(1);
    }

    fs::path disk(int n) const { return root / ("disk" + std::to_string(n)); }

    // Puts disk n into drive A: (its own folder and its label).
    void insertDisk(int n) {
        fs::create_directories(disk(n));
        host::mapDrive('A', disk(n).string(), DRIVE_REMOVABLE, diskLabel(n).c_str());
    }

    // requestDisk inside a guard: 0 when it returned, else the RunAbort code.
    int request(uint16_t number, int namedExe) {
        int exit = host::runGuarded([&] { requestDisk(&testRun, number, namedExe); });
        return exit == -1 ? 0 : lastAbortCode();
    }

    std::vector<int> asked; // the disks the insert-disk prompts asked for

    // One run; the scripted user puts in each disk the prompts ask for.
    int runSet() {
        asked.clear();
        host::setBoxHook([&](const host::Box& box) {
            int n = 0;
            if (std::sscanf(box.text.c_str(), "Please insert disk %d in drive A:.", &n) != 1)
                return 0;
            asked.push_back(n);
            insertDisk(n);
            return IDOK;
        });
        return runExtraction(&testRun, &dialogProgress, &dialogState);
    }

    // The bytes of the part file that requestDisk left open.
    Bytes openPart() {
        Bytes got(64);
        UINT n = _lread(testRun.archiveFile, got.data(), UINT(got.size()));
        got.resize(n == UINT(HFILE_ERROR) ? 0 : n);
        return got;
    }
};

TEST_F(MultiDisk, DiskNumbersFromVolumeLabels) {
    struct Case {
        const char* label; // nullptr: no medium in the drive
        uint16_t number;
    } cases[] = {
        {"PKBACK# 001", 1},
        {"PKBACK#.002", 2},
        {"PKBACK#001", noLabel},   // no blank or period after the prefix
        {"pkback# 001", noLabel},  // the prefix is case-sensitive
        {"PKBACK# DISK 3", 3},     // letters before the number are passed over
        {"PKBACK# 12AB34", 12},    // the number ends at the first letter
        {"PKBACK# 7", 7},          // the number ends with the label
        {"PKBACK# ", noLabel},     // a separator but no digit
        {"PKBACK#.DISK", noLabel}, // a separator but no digit
        {"PKBACK#", noLabel},      // the prefix alone
        {"PKBACK", noLabel},       // shorter than the prefix
        {"BACKUP 001", noLabel},   // another prefix
        {"", noLabel},             // no label
        {nullptr, noLabel},        // no disk
        {"PKBACK# 70000", 70000 % 65536},
        {"PKBACK# 65536", 0},
        {"PKBACK#X 9", 9},                      // the separator may come later
        {"PKBACK# 00000000000000000000005", 5}, // 31 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label ? c.label : "(no disk)");
        host::setDriveLabel('A', c.label);
        EXPECT_EQ(readDiskNumber("A:"), c.number);
    }
    host::unmapDrive('A');
    EXPECT_EQ(readDiskNumber("A:"), noLabel);
}

TEST_F(MultiDisk, TheRightDiskInTheDriveIsOpenedWithoutAQuestion) {
    writeBytes(disk(1) / "SETUP.ZIP", {'z', 'i', 'p'});
    writeBytes(disk(1) / "SETUP.EXE", {'e', 'x', 'e'});
    // An open part is closed first.
    testRun.archiveFile = _lopen("A:\\SETUP.EXE", OF_READ);
    ASSERT_NE(testRun.archiveFile, HFILE_ERROR);

    ASSERT_EQ(request(1, 0), 0);
    EXPECT_TRUE(host::boxes().empty());
    EXPECT_EQ(testRun.currentDisk, 1);
    EXPECT_EQ(host::openFiles(), 1);
    EXPECT_EQ(openPart(), (Bytes{'z', 'i', 'p'}));

    ASSERT_EQ(request(1, 1), 0);
    EXPECT_TRUE(host::boxes().empty());
    EXPECT_EQ(host::openFiles(), 1);
    EXPECT_EQ(openPart(), (Bytes{'e', 'x', 'e'}));
}

TEST_F(MultiDisk, AWrongDiskIsNamedAndAskedForAgainUntilTheNumbersAgree) {
    for (int n : {1, 2, 3})
        writeBytes(disk(n) / "SETUP.ZIP", {uint8_t('0' + n)});
    insertDisk(3);
    setMessageOwner(dialogState.window = reinterpret_cast<HWND>(0x1234));
    std::vector<uint16_t> diskAtBox;
    // The first OK comes back with disk 2 still wrong, the second with disk 1.
    host::setBoxHook([&](const host::Box& box) {
        diskAtBox.push_back(testRun.currentDisk);
        EXPECT_EQ(box.text, "Please insert disk 1 in drive A:.");
        EXPECT_EQ(box.caption, "Tolvex Self-Extractor");
        EXPECT_EQ(box.style, UINT(MB_OKCANCEL));
        EXPECT_EQ(box.owner, dialogState.window);
        EXPECT_EQ(testRun.archiveFile, 0);
        insertDisk(diskAtBox.size() == 1 ? 2 : 1);
        return IDOK;
    });
    ASSERT_EQ(request(1, 0), 0) << lastBox();
    EXPECT_EQ(diskAtBox, (std::vector<uint16_t>{3, 2}));
    EXPECT_EQ(testRun.currentDisk, 1);
    EXPECT_EQ(openPart(), Bytes{'1'});
}

TEST_F(MultiDisk, CancelAtTheInsertDiskQuestionGivesUp) {
    writeBytes(disk(2) / "SETUP.ZIP", {'2'});
    host::answerNextBox(IDCANCEL);
    EXPECT_EQ(request(2, 0), abortGiveUp);
    ASSERT_EQ(boxTexts(), std::vector<std::string>{"Please insert disk 2 in drive A:."});
    EXPECT_EQ(testRun.currentDisk, 1); // the disk in the drive
    EXPECT_EQ(testRun.archiveFile, 0);
    EXPECT_EQ(host::openFiles(), 0);
}

TEST_F(MultiDisk, DiskZeroAsksForTheLastDiskOfTheSet) {
    host::answerNextBox(IDCANCEL);
    EXPECT_EQ(request(0, 0), abortGiveUp);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Please insert last disk of set in drive A:."});
}

TEST_F(MultiDisk, ADriveWithoutAValidLabelAsksAbortRetryIgnore) {
    writeBytes(disk(1) / "SETUP.ZIP", {'1'});
    struct Case {
        const char* name;
        const char* label; // nullptr: no disk
        std::vector<int> answers;
        int result;       // 0: the part is open
        unsigned boxes;   // the wrong-label box shown this often
        unsigned lookups; // label reads
    } cases[] = {
        {"abort", nullptr, {IDABORT}, abortGiveUp, 1, 1},
        {"abort on a foreign label", "DATA", {IDABORT}, abortGiveUp, 1, 1},
        {"retry, retry, then the disk", "pkback# 001", {IDRETRY, IDRETRY}, 0, 2, 3},
        {"ignore", "DATA", {IDIGNORE}, 0, 1, 1},
        {"retry, then ignore", "DATA", {IDRETRY, IDIGNORE}, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        host::mapDrive('A', disk(1).string(), DRIVE_REMOVABLE, c.label);
        testRun.currentDisk = 7;
        size_t answered = 0;
        host::setBoxHook([&](const host::Box& box) {
            EXPECT_EQ(box.text, wrongLabelText);
            EXPECT_EQ(box.style, UINT(MB_ABORTRETRYIGNORE | MB_ICONQUESTION));
            int answer = c.answers.at(answered++);
            // After the last Retry the right disk is in the drive.
            if (answer == IDRETRY && answered == c.answers.size())
                host::setDriveLabel('A', "PKBACK# 001");
            return answer;
        });
        EXPECT_EQ(request(1, 0), c.result);
        EXPECT_EQ(host::boxes().size(), c.boxes);
        EXPECT_EQ(host::callCount("GetVolumeInformationA"), c.lookups);
        if (c.result == 0) {
            EXPECT_EQ(testRun.currentDisk, 1);
            EXPECT_EQ(openPart(), Bytes{'1'});
        } else {
            EXPECT_EQ(testRun.archiveFile, 0);
        }
    }
}

TEST_F(MultiDisk, AMissingPartFileIsTheHeaderCorruptError) {
    struct Case {
        const char* label;
        int answer; // 0: no question
    } cases[] = {{"PKBACK# 001", 0}, {"DATA", IDIGNORE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        nextCase();
        host::mapDrive('A', disk(1).string(), DRIVE_REMOVABLE, c.label);
        if (c.answer) host::answerNextBox(c.answer);
        EXPECT_EQ(request(1, 1), abortGiveUp);
        EXPECT_EQ(lastBox(), headerCorruptMessage);
        EXPECT_EQ(host::boxes().back().style, UINT(MB_ICONERROR));
        EXPECT_EQ(testRun.archiveFile, 0);
    }
}

// ---- whole runs over a set cut into parts ----

Tree setTree() {
    return {
        {"readme.txt", patternBytes(700, 11)},
        {"data/", {}},
        {"data/big.bin", patternBytes(9000, 12)},
        {"data/small.bin", patternBytes(33, 13)},
        {"empty.txt", {}},
        {"zz.bin", patternBytes(2500, 14)},
    };
}

const size_t stubSize = 1536; // the executable in front of the first .EXE part

class MultiDiskRun : public MultiDisk {
  public:
    Bytes zip;
    std::vector<size_t> local; // offsets of the local headers
    size_t firstCentral = 0;

    void makeArchive() {
        zipTree(setTree(), "-X");
        zip = readBytes(archive);
        local = localHeaders(zip);
        ASSERT_EQ(local.size(), setTree().size());
        firstCentral = centralHeaders(zip).at(0);
    }
    // Where an entry's data begins.
    size_t dataOf(size_t entry) const { return localDataAt(zip, local.at(entry)); }
    size_t entryOf(const std::string& name) const {
        for (size_t i = 0; i < local.size(); i++)
            if (localNameAt(zip, local[i]) == name) return i;
        ADD_FAILURE() << name;
        return 0;
    }

    // Writes the parts: disk n holds bytes [cuts[n-2], cuts[n-1]) of the
    // archive, the last disk up to 4 bytes into the first central directory
    // header, so a walk that read past that signature would fail.
    void writeParts(const std::vector<size_t>& cuts, bool namedExe) {
        for (int n = 1; n <= 9; n++)
            fs::remove_all(disk(n));
        std::vector<size_t> bounds = {0};
        bounds.insert(bounds.end(), cuts.begin(), cuts.end());
        std::sort(bounds.begin(), bounds.end()); // the entries come in the producer's order
        bounds.push_back(firstCentral + 4);
        for (size_t n = 1; n < bounds.size(); n++) {
            Bytes part(zip.begin() + long(bounds[n - 1]), zip.begin() + long(bounds[n]));
            Bytes stub = patternBytes(stubSize, 99);
            stub[0] = 'M';
            stub[1] = 'Z';
            if (n == 1 && namedExe) part.insert(part.begin(), stub.begin(), stub.end());
            writeBytes(disk(int(n)) / (namedExe ? "SETUP.EXE" : "SETUP.ZIP"), part);
            if (n == 1 && !namedExe) writeBytes(disk(1) / "SETUP.EXE", stub);
        }
        testRun.partsNamedExe = namedExe;
        testRun.archiveOffset = namedExe ? stubSize : 0;
    }

    void expectSet(int result) {
        EXPECT_EQ(result, 0) << lastBox();
        // Names and sizes tell where a run went wrong; the bytes are compared after them.
        Tree got = readTree(out()), want = setTree();
        std::string gotList, wantList;
        for (auto& [name, data] : got)
            gotList += name + ":" + std::to_string(data.size()) + " ";
        for (auto& [name, data] : want)
            wantList += name + ":" + std::to_string(data.size()) + " ";
        EXPECT_EQ(gotList, wantList);
        EXPECT_TRUE(got == want);
        EXPECT_EQ(testRun.filesDone, 5);
    }
    struct Cut {
        const char* name;
        std::vector<size_t> cuts;
    };
    // Each set of cuts with .ZIP and with .EXE parts, starting with disk 1 in
    // the drive: the whole tree, and one prompt for each later disk in order.
    void runEachCut(const std::vector<Cut>& table) {
        for (bool namedExe : {false, true}) {
            for (const Cut& c : table) {
                SCOPED_TRACE(std::string(c.name) + (namedExe ? " (.EXE parts)" : " (.ZIP parts)"));
                nextCase();
                insertDisk(1);
                testRun.currentDisk = 1;
                writeParts(c.cuts, namedExe);
                expectSet(runSet());
                std::vector<int> want;
                for (size_t n = 2; n <= c.cuts.size() + 1; n++)
                    want.push_back(int(n));
                EXPECT_EQ(asked, want);
                EXPECT_EQ(boxTexts().size(), want.size()) << lastBox();
                EXPECT_EQ(testRun.currentDisk, c.cuts.size() + 1);
            }
        }
    }
};

TEST_F(MultiDiskRun, ASetCutIntoPartsComesOutWhole) {
    makeArchive();
    size_t big = entryOf("data/big.bin"), small = entryOf("data/small.bin");
    runEachCut({
        {"at a record boundary", {local[small]}},
        {"inside an entry's data", {dataOf(big) + 3001}},
        {"at the start of an entry's data", {dataOf(big)}},
        {"before the central directory", {firstCentral}},
        {"boundary, then data", {local[big], dataOf(big) + 2048}},
        {"data, then data, then boundary", {dataOf(big) + 100, dataOf(big) + 7000, local[small]}},
    });
}

TEST_F(MultiDiskRun, TheNextRunAsksForDiskOneAgain) {
    makeArchive();
    writeParts({dataOf(entryOf("data/big.bin")) + 10}, false);
    expectSet(runSet());
    EXPECT_EQ(asked, std::vector<int>{2});
    EXPECT_EQ(testRun.currentDisk, 2);

    fs::remove_all(out());
    testRun.filesDone = 0;
    expectSet(runSet());
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));
    EXPECT_EQ(testRun.currentDisk, 2);
}

// A part that ends inside a record's fixed bytes (its signature or the 26
// bytes after it): the bytes from the end of the old part belong to the record
// and are joined with the rest from the next part, not thrown away.
TEST_F(MultiDiskRun, ARecordCutByAPartEndIsJoinedNotReadAgain) {
    makeArchive();
    size_t big = entryOf("data/big.bin"), small = entryOf("data/small.bin");
    runEachCut({
        {"inside a signature", {local[big] + 2}},
        {"inside a local header", {local[small] + 4 + 11}},
        {"at the end of the fixed header", {local[small] + 29}},
        {"header, then data", {local[big] + 20, dataOf(big) + 5000}},
        {"inside the central signature", {firstCentral + 1}},
    });
}

// An empty next part inside a record: the bytes the part end cut off are
// nowhere, and the run ends with the read error of what was being read.
TEST_F(MultiDiskRun, AnEmptyNextPartInsideARecordIsItsReadError) {
    makeArchive();
    size_t small = entryOf("data/small.bin");
    struct Case {
        const char* where;
        size_t cut;
        int code;
    } cases[] = {
        {"inside a local header", local[small] + 4 + 11, readErrorLocalHeaderNextDisk},
        {"inside a signature", local[small] + 2, readErrorSignatureNextDisk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        nextCase();
        insertDisk(1);
        testRun.currentDisk = 1;
        writeParts({c.cut}, false);
        writeBytes(disk(2) / "SETUP.ZIP", Bytes{});
        EXPECT_EQ(runSet(), abortGiveUp);
        EXPECT_EQ(asked, std::vector<int>{2});
        std::string suffix = " <" + std::to_string(c.code) + ">";
        EXPECT_TRUE(lastBox().ends_with(suffix)) << lastBox();
        EXPECT_EQ(testRun.outputFile, 0);
    }
}

// Inside an entry's data an empty next part is a piece of no bytes, not an
// error: the data goes on with the next disk, which is asked for in turn
// (here it is missing).
TEST_F(MultiDiskRun, AnEmptyNextPartInsideDataAsksForTheDiskAfterIt) {
    makeArchive();
    insertDisk(1);
    testRun.currentDisk = 1;
    writeParts({dataOf(entryOf("data/big.bin")) + 3001}, false);
    writeBytes(disk(2) / "SETUP.ZIP", Bytes{});
    EXPECT_EQ(runSet(), abortGiveUp);
    EXPECT_EQ((asked), (std::vector<int>{2, 3}));
    EXPECT_EQ(lastBox(), headerCorruptMessage);
    EXPECT_EQ(testRun.outputFile, 0);
}

TEST_F(MultiDiskRun, AMissingNextPartIsTheHeaderCorruptError) {
    makeArchive();
    writeParts({dataOf(entryOf("data/big.bin")) + 10}, false);
    fs::remove(disk(2) / "SETUP.ZIP");
    EXPECT_EQ(runSet(), abortGiveUp);
    EXPECT_EQ(asked, std::vector<int>{2});
    EXPECT_EQ(lastBox(), headerCorruptMessage);
    EXPECT_EQ(testRun.outputFile, 0);
    EXPECT_EQ(host::openFiles(), 0);
}

} // namespace

// ---- whole runs over sets that the builder made ----

// The builder's stream of a set starts with the 4-byte spanning signature; an
// offset of the input archive sits 4 bytes further on in it.
const uint32_t spanningSignatureSize = 4;

Bytes realStub() {
    return readBytes(TOLVEX_BINARY_DIR "/stub/tolvex-sfx.exe");
}

// A set made by tolvex-build's library from an Info-ZIP archive, its parts
// on the disks of drive A:, with the password the archive was made with.
class BuiltSet : public MultiDisk {
  public:
    Bytes zip;
    std::vector<size_t> local; // offsets of the local headers in the input archive
    Tree tree;
    const char* password = "secret";

    // Every entry encrypted, with Info-ZIP's extra fields and data descriptors.
    void makeArchive(const Tree& files, const std::vector<std::string>& order) {
        tree = files;
        writeTree(work(), files, 1234567890);
        std::string names;
        for (const std::string& name : order)
            names += " '" + name + "'";
        shell(work(), "zip -q -P secret '" + archive.string() + "'" + names);
        zip = readBytes(archive);
        local = localHeaders(zip);
        ASSERT_EQ(local.size(), order.size());
        testRun.password = const_cast<char*>(password);
    }
    uint32_t streamAt(size_t zipOffset) const {
        return uint32_t(zipOffset + spanningSignatureSize);
    }
    size_t nameLength(size_t entry) const { return fieldU16(zip, local.at(entry) + lhNameLength); }
    size_t extraLength(size_t entry) const {
        return fieldU16(zip, local.at(entry) + lhExtraLength);
    }
    size_t dataOf(size_t entry) const { return localDataAt(zip, local.at(entry)); }
    size_t descriptorOf(size_t entry) const {
        return dataOf(entry) + fieldU32(zip, local.at(entry) + lhCompressedSize);
    }

    // The set cut at the given stream positions, its disks' files in disk1/,
    // disk2/, ...; drive A: holds disk 1.
    SpannedSet writeSet(const std::vector<uint32_t>& cuts, bool partsExe) {
        for (int n = 1; n <= 9; n++)
            fs::remove_all(disk(n));
        SpannedSet set =
            makeSpannedSet(realStub(), zip, BuildOptions{}, partsExe, "SETUP.EXE", cuts);
        for (size_t n = 1; n <= set.disks.size(); n++)
            for (const DiskFile& f : set.disks[n - 1])
                writeBytes(disk(int(n)) / f.name, f.bytes);
        testRun.multiDisk = 1;
        testRun.partsNamedExe = partsExe;
        testRun.archiveOffset = set.archiveOffset;
        insertDisk(1);
        testRun.currentDisk = 1;
        return set;
    }

    void expectWholeTree() {
        Tree got = readTree(out());
        std::string gotList, wantList;
        for (auto& [name, data] : got)
            gotList += name + ":" + std::to_string(data.size()) + " ";
        for (auto& [name, data] : tree)
            wantList += name + ":" + std::to_string(data.size()) + " ";
        EXPECT_EQ(gotList, wantList);
        EXPECT_TRUE(got == tree);
    }
};

Tree builtTree() {
    return {
        {"first.bin", patternBytes(1500, 21)},
        {"middle.txt", patternBytes(4000, 22)},
        {"tiny.txt", patternBytes(20, 23)},
        {"last.bin", patternBytes(900, 24)},
    };
}
const std::vector<std::string> builtOrder = {"first.bin", "middle.txt", "tiny.txt", "last.bin"};

// A part end anywhere in an entry: inside each field of its local header, its
// name, its extra field, its encryption header, its data and its data
// descriptor. The stream simply goes on in the next part, and every position
// extracts the whole set with one prompt for the second disk. With .EXE parts
// disk 1 ends at a multiple of 512 bytes, so the cut under test ends disk 2.
TEST_F(BuiltSet, APartEndAnywhereInAnEntryGoesOnInTheNextPart) {
    makeArchive(builtTree(), builtOrder);
    const size_t e = 1; // middle.txt, well past the first 512 bytes of the stream
    size_t at = local[e], name = at + localHeaderSize, extra = name + nameLength(e),
           data = dataOf(e), descriptor = descriptorOf(e);
    ASSERT_GE(extraLength(e), 4u);
    const uint16_t encryptedWithDescriptor = entryFlagEncrypted | entryFlagDescriptor;
    ASSERT_EQ(fieldU16(zip, at + lhBitFlags) & encryptedWithDescriptor, encryptedWithDescriptor);
    struct Cut {
        const char* where;
        size_t at; // offset in the input archive
    } cuts[] = {
        {"local signature", at + 2},
        {"version needed", at + lhVersionNeeded + 1},
        {"flags", at + lhBitFlags + 1},
        {"method", at + lhMethod + 1},
        {"time", at + lhModTime + 1},
        {"date", at + lhModDate + 1},
        {"crc", at + lhCrc32 + 2},
        {"compressed size", at + lhCompressedSize + 2},
        {"uncompressed size", at + lhUncompressedSize + 2},
        {"name length", at + lhNameLength + 1},
        {"extra length", at + lhExtraLength + 1},
        {"at the name", name},
        {"name", name + 1},
        {"name's last byte", extra - 1},
        {"at the extra field", extra},
        {"extra field", extra + 1},
        {"extra field's last byte", data - 1},
        {"at the encryption header", data},
        {"encryption header", data + 5},
        {"encryption header's last byte", data + encryptionHeaderSize - 1},
        {"data's first byte", data + encryptionHeaderSize},
        {"data", data + 2000},
        {"data's last byte", descriptor - 1},
        {"at the descriptor", descriptor},
        {"descriptor signature", descriptor + 2},
        {"descriptor", descriptor + 9},
        {"descriptor's last byte", descriptor + dataDescriptorSize - 1},
        {"at the next entry", descriptor + dataDescriptorSize},
    };
    for (bool partsExe : {false, true}) {
        for (const Cut& c : cuts) {
            SCOPED_TRACE(std::string(c.where) + (partsExe ? " (.EXE parts)" : " (.ZIP parts)"));
            nextCase();
            std::vector<uint32_t> ends = {streamAt(c.at)};
            if (partsExe) ends.insert(ends.begin(), 512);
            writeSet(ends, partsExe);
            EXPECT_EQ(runSet(), 0) << lastBox();
            expectWholeTree();
            EXPECT_EQ(testRun.filesDone, 4);
            std::vector<int> want = partsExe ? std::vector<int>{2, 3} : std::vector<int>{2};
            EXPECT_EQ(asked, want);
            EXPECT_EQ(boxTexts().size(), want.size()) << lastBox();
        }
    }
}

// Skips that cross a part end go on in the next part: the data of an entry the
// user declined to overwrite, and a folder entry's data. Before, the walk lost
// step there, passed over the next entry and asked for a disk that does not exist.
TEST_F(BuiltSet, ASkipAcrossAPartEndGoesOnInTheNextPart) {
    makeArchive(builtTree(), builtOrder);
    const size_t e = 1; // middle.txt, declined
    size_t data = dataOf(e), descriptor = descriptorOf(e);
    for (size_t cut : {data + 1, data + 12, data + 2000, descriptor - 1, descriptor}) {
        SCOPED_TRACE(cut - data);
        nextCase();
        writeSet({streamAt(cut)}, false);
        writeBytes(out() / "middle.txt", {'o', 'l', 'd'});
        host::answerNextBox(IDNO);
        EXPECT_EQ(runSet(), 0) << lastBox();
        Tree want = tree;
        want["middle.txt"] = {'o', 'l', 'd'};
        EXPECT_TRUE(readTree(out()) == want);
        EXPECT_EQ(testRun.filesDone, 3);
        EXPECT_EQ(asked, std::vector<int>{2});
        EXPECT_EQ(host::boxes().size(), 2u) << lastBox(); // the question and the prompt
    }

    // A folder entry whose data (an empty deflated stream) is cut by the part end.
    nextCase();
    Bytes counting(4 * 256);
    for (size_t i = 0; i < counting.size(); i++)
        counting[i] = uint8_t(i);
    writeBytes(work() / "a.bin", counting);
    shell(work(), zipmakerCommand("{\"archive\": " + jsonText(archive.string()) +
                                  R"(, "entries": [{"name": "a.bin", "file": "a.bin"},
        {"name": "d/", "method": "deflated", "date": [1980, 1, 1, 0, 0, 0]},
        ["z.bin", "after the folder"]]})"));
    zip = readBytes(archive);
    local = localHeaders(zip);
    ASSERT_EQ(local.size(), 3u);
    ASSERT_EQ(fieldU32(zip, local[1] + lhCompressedSize), 2u); // the folder entry carries 2 bytes
    writeSet({streamAt(dataOf(1) + 1)}, false);
    testRun.password = nullptr;
    EXPECT_EQ(runSet(), 0) << lastBox();
    Tree got = readTree(out());
    EXPECT_EQ(got.count("d/"), 1u);
    const std::string after = "after the folder";
    EXPECT_EQ(got["z.bin"], Bytes(after.begin(), after.end()));
    EXPECT_EQ(asked, std::vector<int>{2});
}

// Unknown bytes where a record should start are damage in a set as in a single
// archive: before, they were passed over four at a time, and a damaged set
// could report success with files missing.
TEST_F(BuiltSet, UnknownBytesBetweenRecordsAreADamagedSet) {
    makeArchive(builtTree(), builtOrder);
    for (size_t entry : {size_t(1), size_t(3)}) {
        SCOPED_TRACE(entry);
        nextCase();
        SpannedSet set = writeSet({streamAt(local[2])}, false);
        // The entry's signature, on disk 1 or disk 2.
        uint32_t at = streamAt(local[entry]);
        fs::path part = entry < 2 ? disk(1) / "SETUP.ZIP" : disk(2) / "SETUP.ZIP";
        Bytes bytes = readBytes(part);
        bytes.at(entry < 2 ? at : at - set.cuts[0]) = 'X';
        writeBytes(part, bytes);
        EXPECT_EQ(runSet(), abortGiveUp);
        EXPECT_EQ(lastBox(), "Zip file is damaged, truncated, or has been changed since it was "
                             "created.   If you downloaded this file, try downloading again.");
        EXPECT_EQ(testRun.filesDone, int(entry));
    }
}

// Every disk prompt in a run over a builder-made set of three disks.
TEST_F(BuiltSet, EveryDiskPromptOverABuiltSet) {
    makeArchive(builtTree(), builtOrder);
    std::vector<uint32_t> cuts = {streamAt(dataOf(1) + 100), streamAt(dataOf(3) + 10)};
    const std::string wrongLabel1 = wrongLabelText,
                      wrongLabel2 = wrongLabelText.substr(0, wrongLabelText.size() - 2) + "2.";
    const std::string insert2 = "Please insert disk 2 in drive A:.",
                      insert3 = "Please insert disk 3 in drive A:.";
    // The disk number a box asks for.
    auto wanted = [](const host::Box& box) {
        size_t at = box.text.find_last_of("0123456789");
        return at == std::string::npos ? 0 : box.text[at] - '0';
    };
    struct Case {
        const char* name;
        const char* label; // of every disk; nullptr: each its own "PKBACK# 00n"
        // What the user does at the index-th box; returns the answer.
        std::function<int(const host::Box&, size_t index)> user;
        int result;
        int files;
        std::vector<std::string> boxes; // "" = not compared
    } cases[] = {
        {"labelled disks, each asked for and put in",
         nullptr,
         [&](const host::Box& box, size_t) {
             insertDisk(wanted(box));
             return IDOK;
         },
         0,
         4,
         {insert2, insert3}},
        {"no labels: Ignore on each disk, its part put in the same folder",
         "",
         [&](const host::Box& box, size_t) {
             if (wanted(box) > 1)
                 fs::copy_file(disk(wanted(box)) / "SETUP.ZIP", disk(1) / "SETUP.ZIP",
                               fs::copy_options::overwrite_existing);
             return IDIGNORE;
         },
         0,
         4,
         {wrongLabel1, wrongLabel2, ""}},
        {"a wrong disk, then the right one",
         nullptr,
         [&](const host::Box& box, size_t index) {
             insertDisk(index == 0 ? 3 : wanted(box));
             return IDOK;
         },
         0,
         4,
         {insert2, insert2, insert3}},
        {"Cancel when disk 2 is asked for",
         nullptr,
         [](const host::Box&, size_t) { return IDCANCEL; },
         abortGiveUp,
         1,
         {insert2}},
        {"no disk in the drive, then Abort at the wrong-label box",
         nullptr,
         [](const host::Box&, size_t index) {
             host::setDriveLabel('A', nullptr);
             return index == 0 ? IDOK : IDABORT;
         },
         abortGiveUp,
         1,
         {insert2, wrongLabel2}},
        {"the part missing on disk 2",
         nullptr,
         [&](const host::Box&, size_t index) {
             if (index == 0) {
                 insertDisk(2);
                 fs::remove(disk(2) / "SETUP.ZIP");
             }
             return IDOK;
         },
         abortGiveUp,
         1,
         {insert2, headerCorruptMessage}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        writeSet(cuts, false);
        if (c.label) host::setDriveLabel('A', c.label);
        size_t index = 0;
        host::setBoxHook([&](const host::Box& box) { return c.user(box, index++); });
        EXPECT_EQ(runExtraction(&testRun, &dialogProgress, &dialogState), c.result) << lastBox();
        EXPECT_EQ(testRun.filesDone, c.files);
        std::vector<std::string> texts = boxTexts();
        ASSERT_EQ(texts.size(), c.boxes.size()) << lastBox();
        for (size_t i = 0; i < texts.size(); i++)
            if (!c.boxes[i].empty()) {
                EXPECT_EQ(texts[i], c.boxes[i]);
            }
        if (c.result == 0) expectWholeTree();
        EXPECT_EQ(testRun.outputFile, 0);
    }
}
