/*
 * Puts every file entry under a password with the ZIP stream cipher, and undoes it for one entry
 * at a time. An encrypted entry's data becomes a header of random bytes plus one check byte,
 * followed by the old data, all run through one key stream. The check byte comes from the entry's
 * time or CRC, so data, crc32, modTime and bitFlags must be final before encryptEntries runs.
 */
#include "builder/encrypt.h"

#include "builder/names.h"
#include "codec/crc32.h"
#include "codec/decrypt.h"
#include "format/zip_records.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace {

// The cipher's keys from the password; the codec's CRC table, which the keys
// are stepped with, is built once, by whichever thread comes first.
void prepareCipher(CipherKeys* keys, const std::string& password) {
    static const bool tableBuilt = (buildCrcTable(), true);
    (void)tableBuilt;
    initKeys(keys, password.c_str());
}

void randomBytes(uint8_t* out, size_t n) {
    while (n > 0) {
        ssize_t got = getrandom(out, n, 0);
        // A signal may interrupt the call, and it may return fewer bytes than asked for, hence the
        // loop.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0)
            throw BuildError(std::string("cannot read the system's random source: ") +
                             std::strerror(errno));
        out += got;
        n -= size_t(got);
    }
}

// The byte the extractor compares with the header's last byte.
uint8_t checkByte(const ArchiveEntry& e) {
    // With the descriptor flag a modTime of 0x6DAF gives 0x6D; without it a crc32 of 0x89ABCDEF
    // gives 0x89.
    return (e.bitFlags & entryFlagDescriptor) ? uint8_t(e.modTime >> 8) : uint8_t(e.crc32 >> 24);
}

} // namespace

void encryptEntries(std::vector<ArchiveEntry>& entries, const std::string& password) {
    for (ArchiveEntry& e : entries) {
        if (isFolderEntry(e)) continue;
        if (e.bitFlags & entryFlagEncrypted)
            throw BuildError("entry \"" + printable(e.shownName) +
                             "\" is encrypted already; a password can only be given for an "
                             "archive without encrypted entries");
        Bytes out(encryptionHeaderSize);
        randomBytes(out.data(), encryptionHeaderSize - 1);
        out.back() = checkByte(e);
        out.insert(out.end(), e.data.begin(), e.data.end());
        CipherKeys keys;
        prepareCipher(&keys, password);
        for (uint8_t& b : out) {
            // The keys are stepped with the plain byte, so it is kept before b is overwritten.
            uint8_t plain = b;
            b = uint8_t(plain ^ decryptByte(&keys));
            updateKeys(&keys, plain);
        }
        e.data = std::move(out);
        e.bitFlags |= entryFlagEncrypted;
    }
}

bool decryptEntry(const ArchiveEntry& e, const std::string& password, Bytes& plain) {
    if (e.data.size() < encryptionHeaderSize) return false;
    CipherKeys keys;
    prepareCipher(&keys, password);
    plain.clear();
    plain.reserve(e.data.size());
    for (uint8_t c : e.data)
        plain.push_back(decryptNext(&keys, c));
    // One byte is compared, so a wrong password still passes about once in 256 times; plain is
    // then noise.
    if (plain[encryptionHeaderSize - 1] != checkByte(e)) return false;
    plain.erase(plain.begin(), plain.begin() + encryptionHeaderSize);
    return true;
}
