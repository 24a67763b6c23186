// tolvex-build --span: disk sizes, the set's folders and FAT images, its
// parameter blocks and ZIP records (checked by Info-ZIP joining the parts),
// and the refusal of sizes that are too small.
#include "builder/output/replace.h"
#include "builder/span/span.h"
#include "builder/input/zip_archive.h"
#include "builder_fixtures.h"

#include <csignal>
#include <random>
#include <set>

namespace builder_test {
namespace {

TEST(SpanSize, DiskSizesInTheirUsualNames) {
    struct Case {
        const char* text;
        uint64_t bytes; // 0: refused
    } cases[] = {
        {"1440k", 1474560}, {"1.44m", 1474560},  {"1.44M", 1474560},
        {"2.88m", 2949120}, {"650m", 681574400}, {"1474560", 1474560},
        {"100000", 99840},  {"0.5m", 524288},    {"", 0},
        {"k", 0},           {"12x", 0},          {"1.2.3k", 0},
        {"-5k", 0},         {"5000m", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.bytes)
            EXPECT_EQ(parseDiskSize(c.text), c.bytes);
        else
            EXPECT_THROW(parseDiskSize(c.text), BuildError);
    }
}

TEST(SpanSize, TheRoomOnAFloppyIsWhatTheFormatterLeaves) {
    // 2847 clusters of 512 bytes on a 1440k floppy; SETUP.EXE beside takes its clusters.
    EXPECT_EQ(diskCapacity(1474560, 0), 2847u * 512);
    EXPECT_EQ(diskCapacity(1474560, 24064), (2847u - 47) * 512);
    EXPECT_EQ(diskLabel(1), "PKBACK# 001");
    EXPECT_EQ(diskLabel(999), "PKBACK# 999");
}

class SpanBuild : public ::testing::Test {
  public:
    fs::path dir;
    void SetUp() override {
        dir = fs::path(TOLVEX_BINARY_DIR) / "span-test" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir / "src");
    }
    // On a terminal, the builder tells how many disks the set has.
    RunResult build(const std::string& options, const std::string& archive = "a.zip",
                    bool terminal = false) {
        std::string command = "cd " + sh(dir.string()) + " && " + sh(TOLVEX_BUILD_EXE) +
                              " --stub " + sh(stubPath()) + " " + options + " -o set/SETUP.EXE " +
                              archive;
        return terminal ? runOnTerminal(command) : run(command);
    }
    std::vector<std::string> entries(const fs::path& folder) {
        std::vector<std::string> names;
        if (fs::exists(folder))
            for (auto& e : fs::directory_iterator(folder))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    uint32_t flagsOf(const fs::path& exe) {
        Bytes image = readBytes(exe);
        auto at = std::search(image.begin(), image.end(), std::begin(magic), std::end(magic));
        EXPECT_NE(at, image.end());
        return readU32(image, uint64_t(at - image.begin()) + pbFlags);
    }
    const uint8_t magic[8] = PARAMETER_BLOCK_MAGIC;
    // a.zip of a few megabytes: random bytes (stored) and numbers (deflated).
    void makeArchive() {
        ASSERT_EQ(run("head -c 3500000 /dev/urandom > " + sh((dir / "src/noise.bin").string()) +
                      " && seq 1 150000 > " + sh((dir / "src/numbers.txt").string()) + " && cd " +
                      sh((dir / "src").string()) + " && zip -q ../a.zip noise.bin numbers.txt")
                      .exitCode,
                  0);
    }
};

// The done-when case: an archive of a few megabytes on 1440k floppies, as
// folders and as labelled FAT images that fsck.fat passes, and parts that
// Info-ZIP joins into an archive that tests good; with .ZIP and .EXE parts.
TEST_F(SpanBuild, FloppiesAsFoldersAndLabelledImages) {
    makeArchive();
    for (bool partsExe : {false, true}) {
        SCOPED_TRACE(partsExe ? ".EXE parts" : ".ZIP parts");
        fs::remove_all(dir / "set");
        RunResult r =
            build(std::string("--span 1440k --disk-images") + (partsExe ? " --parts-exe" : ""),
                  "a.zip", true);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("a set of 3 disks"), std::string::npos) << r.output;
        EXPECT_EQ(entries(dir / "set"),
                  (std::vector<std::string>{"disk1", "disk1.img", "disk2", "disk2.img", "disk3",
                                            "disk3.img"}));
        std::string part = partsExe ? "SETUP.EXE" : "SETUP.ZIP";
        std::vector<std::string> disk1 = {"SETUP.EXE"};
        if (!partsExe) disk1.push_back("SETUP.ZIP");
        EXPECT_EQ(entries(dir / "set/disk1"), disk1);
        EXPECT_EQ(flagsOf(dir / "set/disk1/SETUP.EXE"),
                  flagMultiDisk | (partsExe ? flagPartsNamedExe : 0));
        if (partsExe) {
            EXPECT_EQ(fs::file_size(dir / "set/disk1/SETUP.EXE") % 512, 0u);
        }
        fs::path joined = dir / "joined";
        fs::remove_all(joined);
        fs::create_directories(joined);
        for (int n = 1; n <= 3; n++) {
            std::string disk = "set/disk" + std::to_string(n);
            fs::path image = dir / (disk + ".img");
            EXPECT_EQ(fs::file_size(image), 1474560u);
            RunResult fsck = run("fsck.fat -n " + sh(image.string()) + " || /sbin/fsck.fat -n " +
                                 sh(image.string()));
            EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
            RunResult label = run("MTOOLS_SKIP_CHECK=1 mlabel -s -i " + sh(image.string()) + " ::");
            EXPECT_NE(label.output.find("PKBACK# 00" + std::to_string(n)), std::string::npos)
                << label.output;
            // The image holds the folder's files, byte for byte.
            for (const std::string& name : entries(dir / disk)) {
                fs::path copy = dir / "copy.bin";
                fs::remove(copy);
                ASSERT_EQ(run("MTOOLS_SKIP_CHECK=1 mcopy -i " + sh(image.string()) + " ::" + name +
                              " " + sh(copy.string()))
                              .exitCode,
                          0);
                EXPECT_TRUE(readBytes(copy) == readBytes(dir / disk / name)) << name;
            }
            fs::copy_file(dir / disk / part,
                          joined / (n == 3 ? "s.zip" : "s.z0" + std::to_string(n)));
        }
        RunResult join = run("cd " + sh(joined.string()) +
                             " && zip -q -s 0 s.zip --out whole.zip && unzip -tq whole.zip");
        EXPECT_EQ(join.exitCode, 0) << join.output;
        RunResult same =
            run("cd " + sh(joined.string()) + " && unzip -qq whole.zip -d x && cmp x/noise.bin " +
                sh((dir / "src/noise.bin").string()));
        EXPECT_EQ(same.exitCode, 0) << same.output;
    }
}

// An end record with a 60,000-byte archive comment cannot be cut, so a 64k
// disk is too small; the refusal names the smallest size, which works,
// and one k less is refused again. Nothing is written by a refusal.
TEST_F(SpanBuild, TooSmallASizeIsRefusedNamingTheSmallestThatWorks) {
    ASSERT_EQ(runIn(dir, zipmakerCommand(R"({"archive": "a.zip",
        "entries": [{"name": "a.txt", "text": "x", "times": 70000}],
        "comment": {"text": "c", "times": 60000}})"))
                  .exitCode,
              0);
    RunResult tooSmall = build("--span 64k");
    EXPECT_EQ(tooSmall.exitCode, 1);
    size_t at = tooSmall.output.find("the smallest size that works is ");
    ASSERT_NE(at, std::string::npos) << tooSmall.output;
    int smallest = std::atoi(tooSmall.output.c_str() + at + 32);
    EXPECT_GT(smallest, 64);
    EXPECT_FALSE(fs::exists(dir / "set"));
    EXPECT_EQ(build("--span " + std::to_string(smallest - 1) + "k").exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "set/disk1"));
    RunResult works = build("--span " + std::to_string(smallest) + "k");
    EXPECT_EQ(works.exitCode, 0) << works.output;

    RunResult belowFloor = build("--span 40k");
    EXPECT_EQ(belowFloor.exitCode, 1);
    EXPECT_NE(belowFloor.output.find("the smallest size that works is"), std::string::npos);
}

// --span always makes a set: an archive that fits on one disk gives disk1/
// alone with the set's flag, said on the terminal, never one plain file.
TEST_F(SpanBuild, AnArchiveThatFitsOnOneDiskIsStillASetAndSaysSo) {
    ASSERT_EQ(
        run("cd " + sh((dir / "src").string()) + " && echo small > s.txt && zip -q ../a.zip s.txt")
            .exitCode,
        0);
    RunResult r = build("--span 1440k", "a.zip", true);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("a set of 1 disk (the archive fits on one)"), std::string::npos)
        << r.output;
    EXPECT_EQ(entries(dir / "set"), std::vector<std::string>{"disk1"});
    EXPECT_EQ(flagsOf(dir / "set/disk1/SETUP.EXE"), flagMultiDisk);
}

TEST_F(SpanBuild, SetOptionsWithoutASpanAreACommandLineError) {
    for (const char* options : {"--parts-exe", "--disk-images", "--span 12x", "--span"}) {
        SCOPED_TRACE(options);
        RunResult r = build(options);
        EXPECT_EQ(r.exitCode, 2) << r.output;
    }
}

} // namespace
// --test on a set's first disk walks the whole set when the other disks lie
// beside it: every entry, wherever its data is cut, decoded and checked; a
// damaged or missing later disk is a fault.
TEST_F(SpanBuild, TestingTheFirstDiskTestsTheWholeSet) {
    makeArchive();
    std::string test =
        sh(TOLVEX_BUILD_EXE) + " --test " + sh((dir / "set/disk1/SETUP.EXE").string());
    for (bool partsExe : {false, true}) {
        SCOPED_TRACE(partsExe ? ".EXE parts" : ".ZIP parts");
        fs::remove_all(dir / "set");
        ASSERT_EQ(build(std::string("--span 1440k") + (partsExe ? " --parts-exe" : "")).exitCode,
                  0);
        RunResult whole = run(test);
        EXPECT_EQ(whole.exitCode, 0) << whole.output;
        EXPECT_NE(whole.output.find("No errors: 2 files"), std::string::npos) << whole.output;

        fs::path second = dir / "set/disk2" / (partsExe ? "SETUP.EXE" : "SETUP.ZIP");
        Bytes part = readBytes(second);
        Bytes damaged = part;
        damaged[part.size() / 2] ^= 1;
        writeBytes(second, damaged);
        RunResult bad = run(test);
        EXPECT_EQ(bad.exitCode, 1) << bad.output;
        EXPECT_NE(bad.output.find("FAILS  noise.bin: bad CRC"), std::string::npos) << bad.output;
        writeBytes(second, part);

        fs::remove_all(dir / "set/disk3");
        RunResult missing = run(test);
        EXPECT_EQ(missing.exitCode, 1) << missing.output;
    }
}

// The set written from the entries, their data read only as each disk's file
// is made, holds the bytes of the set made in memory from the archive that
// writeZip writes of them: data in memory and in a spill file, cut inside
// its pieces, an entry with a data descriptor, with and without the PE
// checksum over disk 1's file.
TEST(SpanStream, TheSetWrittenFromTheEntriesIsTheSetOfTheirArchive) {
    fs::path dir = fs::path(TOLVEX_BINARY_DIR) / "span-test" / "streamed";
    std::mt19937 random(7);
    auto noise = [&](size_t size) {
        Bytes bytes(size);
        for (uint8_t& b : bytes)
            b = uint8_t(random());
        return bytes;
    };
    std::vector<ArchiveEntry> entries(4);
    entries[0].name = "small.txt";
    entries[0].data = noise(5000);
    entries[1].name = "big.bin";
    entries[1].spilled = spillBytes(makeSpillFile(""), noise(3500000));
    entries[2].name = "sub/";
    entries[3].name = "sealed.bin";
    entries[3].bitFlags = entryFlagEncrypted | entryFlagDescriptor;
    entries[3].data = noise(700000);
    for (ArchiveEntry& e : entries)
        e.uncompressedSize = uint32_t(dataSize(e));
    uint32_t endRecord = 0;
    Bytes zip = writeZip(entries, "a comment", 0, &endRecord);
    Bytes stub = readBytes(stubPath());
    for (bool partsExe : {false, true})
        for (uint32_t flags : {0u, flagCrcAfterHeaders}) {
            SCOPED_TRACE(std::string(partsExe ? ".EXE" : ".ZIP") + " parts, flags " +
                         std::to_string(flags));
            fs::remove_all(dir);
            BuildOptions options;
            options.flags = flags;
            options.text.info = "about this set";
            SpanOptions span;
            span.diskSize = 1474560;
            span.partsExe = partsExe;
            SpannedSet streamed = planSpannedSet(stub, archiveOfEntries(entries, "a comment"),
                                                 options, span, "SETUP.EXE");
            ASSERT_GE(streamed.disks.size(), 3u);
            writeSpannedSet((dir / "SETUP.EXE").string(), streamed, span);
            SpannedSet whole =
                makeSpannedSet(stub, zip, options, partsExe, "SETUP.EXE", streamed.cuts);
            ASSERT_EQ(whole.disks.size(), streamed.disks.size());
            for (size_t n = 1; n <= whole.disks.size(); n++)
                for (const DiskFile& f : whole.disks[n - 1]) {
                    SCOPED_TRACE("disk" + std::to_string(n) + "/" + f.name);
                    EXPECT_TRUE(readBytes(dir / ("disk" + std::to_string(n)) / f.name) == f.bytes);
                }
            // The disks' folders and nothing else: the temporary folder has gone.
            EXPECT_EQ(size_t(std::distance(fs::directory_iterator(dir), {})),
                      streamed.disks.size());
        }
}

// An interrupt, a kill or a closed terminal while a set is being made leaves
// nothing of it: the noted files and folders, the file being written and the
// temporary folder all go before the program ends as the signal says.
TEST(SpanStream, AStoppingSignalRemovesTheSetsTemporaryFolder) {
    fs::path dir = fs::path(TOLVEX_BINARY_DIR) / "span-test" / "signal";
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        fs::remove_all(dir);
        fs::create_directories(dir);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(signalNumber, SIG_DFL);
            std::string folder = (dir / ".set-XXXXXX").string();
            if (!makeTemporaryFolder(folder)) _exit(2);
            fs::path temp = folder;
            noteInTemporaryFolder("disk1");
            fs::create_directory(temp / "disk1");
            noteInTemporaryFolder("disk1/SETUP.EXE");
            writeFileReplacing((temp / "disk1/SETUP.EXE").string(), Bytes(1000, 1));
            noteInTemporaryFolder("disk1.img");
            writeBytes(temp / "disk1.img", Bytes(2000, 2));
            noteInTemporaryFolder("disk2");
            fs::create_directory(temp / "disk2");
            noteInTemporaryFolder("disk2/SETUP.EXE");
            writeFileReplacing((temp / "disk2/SETUP.EXE").string(), [&](const PieceSink& sink) {
                sink(Bytes(3000, 3));
                raise(signalNumber);
            });
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_TRUE(fs::is_empty(dir));
    }
}

// --test on disk 1 of a set with a later disk missing names the disk.
TEST_F(SpanBuild, TestingASetWithADiskMissingNamesTheDisk) {
    makeArchive();
    std::string test =
        sh(TOLVEX_BUILD_EXE) + " --test " + sh((dir / "set/disk1/SETUP.EXE").string());
    for (bool partsExe : {false, true})
        for (int missing : {2, 3}) {
            SCOPED_TRACE(std::string(partsExe ? ".EXE" : ".ZIP") + " parts, disk " +
                         std::to_string(missing) + " missing");
            fs::remove_all(dir / "set");
            ASSERT_EQ(
                build(std::string("--span 1440k") + (partsExe ? " --parts-exe" : "")).exitCode, 0);
            ASSERT_TRUE(fs::exists(dir / "set/disk3"));
            fs::remove_all(dir / ("set/disk" + std::to_string(missing)));
            RunResult r = run(test);
            EXPECT_EQ(r.exitCode, 1) << r.output;
            std::string said = "FAILS  disk " + std::to_string(missing) + " is missing (no ";
            EXPECT_NE(r.output.find(said), std::string::npos) << r.output;
            EXPECT_NE(r.output.find(", or disk " + std::to_string(missing - 1) + " is short"),
                      std::string::npos)
                << r.output;
        }
}

} // namespace builder_test
