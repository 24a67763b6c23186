#include "builder/pack/encrypt.h"

#include "builder/input/names.h"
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
    return (e.bitFlags & entryFlagDescriptor) ? uint8_t(e.modTime >> 8) : uint8_t(e.crc32 >> 24);
}

} // namespace

namespace {

// plain encrypted onto the end of out, the keys stepped on.
void encryptPiece(CipherKeys& keys, ByteView plain, Bytes& out) {
    for (uint8_t b : plain) {
        out.push_back(uint8_t(b ^ decryptByte(&keys)));
        updateKeys(&keys, b);
    }
}

} // namespace

void encryptEntries(std::vector<ArchiveEntry>& entries, const std::string& password,
                    const std::string& spillFolder) {
    std::shared_ptr<SpillFile> spill; // for the spilled entries' encrypted data, made when needed
    for (ArchiveEntry& e : entries) {
        if (isFolderEntry(e)) continue;
        if (e.bitFlags & entryFlagEncrypted)
            throw BuildError("entry " + quoted(e.shownName) +
                             " is encrypted already; a password can only be given for an "
                             "archive without encrypted entries");
        uint8_t header[encryptionHeaderSize];
        randomBytes(header, encryptionHeaderSize - 1);
        header[encryptionHeaderSize - 1] = checkByte(e);
        CipherKeys keys;
        prepareCipher(&keys, password);
        Bytes out;
        out.reserve(encryptionHeaderSize + (e.spilled.file ? pieceSize : e.data.size()));
        encryptPiece(keys, header, out);
        if (!e.spilled.file) {
            encryptPiece(keys, e.data, out);
            e.data = std::move(out);
        } else {
            // Piece by piece from one spill file into another.
            if (!spill) spill = makeSpillFile(spillFolder);
            SpilledData encrypted{spill, spill->size, 0};
            appendToSpill(encrypted, out);
            readSpill(e.spilled, [&](ByteView piece) {
                out.clear();
                encryptPiece(keys, piece, out);
                appendToSpill(encrypted, out);
            });
            e.spilled = encrypted;
        }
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
    if (plain[encryptionHeaderSize - 1] != checkByte(e)) return false;
    plain.erase(plain.begin(), plain.begin() + encryptionHeaderSize);
    return true;
}
