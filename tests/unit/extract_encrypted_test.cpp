// Entries with traditional encryption, made by Info-ZIP zip -P and 7-Zip:
// decrypted as they are read, stored and deflated alike, the password checked
// once per entry; a missing or wrong password ends the run before any file of
// that entry exists.
#include "codec/decrypt.h"
#include "extract_fixture.h"
#include "format/zip_records.h"

#include <string>

namespace {

class Encrypted : public ExtractFixture {
  protected:
    char password[32] = "secret word";

    Tree tree() {
        return {
            {"a/", {}},
            {"a/text.txt", Bytes(30000, 'x')},
            {"a/random.bin", patternBytes(9000, 5)},
            {"empty.txt", {}},
        };
    }
};

TEST_F(Encrypted, ProducersArchivesDecryptByteForByte) {
    struct Producer {
        const char* name;
        std::string command;
    } producers[] = {
        {"Info-ZIP stored", "zip -0 -r -q -P 'secret word' '" + archive.string() + "' ."},
        {"Info-ZIP deflated", "zip -9 -r -q -P 'secret word' '" + archive.string() + "' ."},
        // 7-Zip writes data descriptors: the check byte is the time's high byte.
        {"7-Zip ZipCrypto",
         "7zz a -tzip -mem=ZipCrypto '-psecret word' -bd '" + archive.string() + "' ."},
    };
    for (const Producer& p : producers) {
        SCOPED_TRACE(p.name);
        nextCase();
        fs::remove(archive);
        fs::remove_all(work());
        writeTree(work(), tree(), 1234567890);
        shell(work(), p.command);
        testRun.password = password;
        ASSERT_EQ(run(), 0) << lastBox();
        EXPECT_TRUE(host::boxes().empty()) << lastBox();
        EXPECT_EQ(readTree(out()), tree());
    }
}

// A wrong password that the first entry's encryption header refuses. The
// header's last byte lets a wrong password through once in 256 (the producer
// picks the header's other bytes at random), and then the run reports damaged
// data instead, as the format allows: such a password is passed over. Neither
// the CRC's nor the time's high byte may match, whichever the entry uses.
std::string refusedPassword(const Bytes& zip) {
    unsigned header = localHeaderSize + fieldU16(zip, lhNameLength) + fieldU16(zip, lhExtraLength);
    uint8_t crcHigh = zip[lhCrc32 + 3];
    uint8_t timeHigh = zip[lhModTime + 1];
    for (int n = 0;; n++) {
        std::string candidate = "not it " + std::to_string(n);
        CipherKeys keys;
        initKeys(&keys, candidate.c_str());
        uint8_t check = 0;
        for (unsigned i = 0; i < encryptionHeaderSize; i++)
            check = decryptNext(&keys, zip[header + i]);
        if (check != crcHigh && check != timeHigh) return candidate;
    }
}

TEST_F(Encrypted, MissingOrWrongPasswordEndsTheRunBeforeTheFileExists) {
    writeTree(work(), {{"only.txt", Bytes(5000, 'q')}}, 1234567890);
    shell(work(), "zip -q -P 'secret word' '" + archive.string() + "' only.txt");
    std::string refused = refusedPassword(readBytes(archive));
    char* wrong = refused.data();
    struct Case {
        char* password;
        const char* message;
    } cases[] = {{nullptr, "No password specified"}, {wrong, "Incorrect password specified"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        nextCase();
        testRun.password = c.password;
        EXPECT_EQ(run(), abortGiveUp);
        ASSERT_EQ(host::boxes().size(), 1u);
        EXPECT_EQ(lastBox(), c.message);
        EXPECT_FALSE(fs::exists(out() / "only.txt"));
    }
}

// A declined encrypted entry is skipped whole, header included, without the
// password being asked for or checked.
TEST_F(Encrypted, DeclinedEntryNeedsNoPassword) {
    writeTree(work(), {{"one.txt", Bytes(3000, '1')}, {"two.txt", Bytes(10, '2')}}, 1234567890);
    shell(work(), "zip -q -P 'secret word' '" + archive.string() + "' one.txt");
    shell(work(), "zip -q '" + archive.string() + "' two.txt");
    writeBytes(out() / "one.txt", {'o', 'l', 'd'});
    host::answerNextBox(IDNO);
    testRun.password = nullptr;
    EXPECT_EQ(run(), 0) << lastBox();
    EXPECT_EQ(readBytes(out() / "one.txt"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(readBytes(out() / "two.txt"), Bytes(10, '2'));
}

} // namespace

namespace {

// Other encryptions cannot be decrypted here: the run stops at the entry with
// a message naming it, before anything of it is written and before a password
// is checked against bytes that are no traditional encryption header.
TEST_F(Encrypted, OtherEncryptionsAreRefusedNamingTheEntry) {
    struct Case {
        const char* what;
        std::string plain, locked; // the commands that add each file
        uint16_t extraFlags;       // set in the encrypted entry's local header afterwards
    } cases[] = {
        {"7-Zip AES-256", "7zz a -tzip -bd '" + archive.string() + "' plain.txt",
         "7zz a -tzip -mem=AES256 '-psecret word' -bd '" + archive.string() + "' locked.txt", 0},
        {"strong encryption flag", "zip -q '" + archive.string() + "' plain.txt",
         "zip -q -P 'secret word' '" + archive.string() + "' locked.txt", 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nextCase();
        fs::remove(archive);
        fs::remove_all(work());
        writeTree(work(), {{"plain.txt", Bytes(100, 'p')}, {"locked.txt", Bytes(100, 'l')}},
                  1234567890);
        shell(work(), c.plain + " >/dev/null");
        shell(work(), c.locked + " >/dev/null");
        Bytes zip = readBytes(archive);
        for (size_t at : localHeaders(zip))
            if (fieldU16(zip, at + lhBitFlags) & entryFlagEncrypted)
                setU16(zip, at + lhBitFlags,
                       uint16_t(fieldU16(zip, at + lhBitFlags) | c.extraFlags));
        writeBytes(archive, zip);
        testRun.password = password;
        EXPECT_EQ(run(), abortGiveUp);
        ASSERT_EQ(host::boxes().size(), 1u);
        EXPECT_EQ(lastBox().rfind("File locked.txt is encrypted", 0), 0u) << lastBox();
        EXPECT_FALSE(fs::exists(out() / "locked.txt"));
    }
}

// The 12-byte encryption header belongs to the compressed size: an entry
// shorter than that is damaged (its size must not wrap around).
TEST_F(Encrypted, EntryShorterThanItsEncryptionHeaderIsAnInvalidHeader) {
    writeTree(work(), {{"locked.txt", Bytes(40, 'l')}}, 1234567890);
    shell(work(), "zip -q -0 -P 'secret word' '" + archive.string() + "' locked.txt");
    Bytes zip = readBytes(archive);
    size_t local = localHeaders(zip).at(0);
    setU32(zip, local + lhCompressedSize, 11);
    writeBytes(archive, zip);
    testRun.password = password;
    EXPECT_EQ(run(), abortGiveUp);
    ASSERT_EQ(host::boxes().size(), 1u);
    EXPECT_EQ(lastBox(), "Invalid ZIP header.  Possible cause: file transfer error.");
    EXPECT_FALSE(fs::exists(out() / "locked.txt"));
}

} // namespace
