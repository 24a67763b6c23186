// libFuzzer target for the builder's ZIP reader and the normalised archive it
// writes (tests/fuzz/run.sh), with ASan and UBSan. Any input either ends in a
// BuildError or gives entries the extractor can take: every name passes the
// extractor's name rules, every method is stored or deflated, an encrypted
// entry holds at least its encryption header. Whatever is read, written back
// with writeZip and read again, gives the same entries and comment; the
// written archive's end record stands where writeZip says.
#include "builder/input/zip_archive.h"
#include "builder/input/names.h"
#include "tests/fuzz/fuzz_fail.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t maxInput = 64 * 1024;

constexpr char target[] = "builder_zip_fuzz";

bool sameEntry(const ArchiveEntry& a, const ArchiveEntry& b) {
    return a.name == b.name && a.bitFlags == b.bitFlags && a.method == b.method &&
           a.modTime == b.modTime && a.modDate == b.modDate && a.crc32 == b.crc32 &&
           a.uncompressedSize == b.uncompressedSize && a.data == b.data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > maxInput) return 0;
    // A copy of exactly the input's size, so a read past it is caught.
    Bytes input(data, data + size);
    // Odd sizes read names for a double-byte code page.
    unsigned codePage = (size & 1) ? 932 : 1252;
    ZipContents read;
    try {
        read = readZip(input, codePage);
    } catch (const BuildError&) {
        return 0;
    }
    for (const ArchiveEntry& e : read.entries) {
        try {
            checkEntryName(e.name, e.shownName);
        } catch (const BuildError&) {
            fail(target, "an accepted entry has a name the extractor refuses");
        }
        if (e.method != 0 && e.method != 8) fail(target, "an accepted entry has another method");
        if ((e.bitFlags & 1) && e.data.size() < 12)
            fail(target, "an encrypted entry lacks its header");
        if ((e.bitFlags & ~9u) != 0) fail(target, "an entry keeps flags the writer does not write");
    }

    uint32_t base = uint32_t(size & 0xFF);
    uint32_t endRecord = 0;
    Bytes written;
    try {
        written = writeZip(read.entries, read.comment, base, &endRecord);
    } catch (const BuildError&) {
        return 0; // more entries than an archive without ZIP64 holds
    }
    if (written.size() != zipSize(read.entries, read.comment)) fail(target, "zipSize disagrees");
    if (endRecord + 22 > written.size() || std::memcmp(&written[endRecord], "PK\x05\x06", 4) != 0)
        fail(target, "the end record is not where writeZip says");

    // The written archive stands at base in a file: put that much in front.
    Bytes file(base, 0);
    file.insert(file.end(), written.begin(), written.end());
    ZipContents again;
    try {
        again = readZip(file, codePage);
    } catch (const BuildError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        fail(target, "the archive writeZip wrote does not read back");
    }
    if (again.comment != read.comment) fail(target, "the comment changed");
    if (again.entries.size() != read.entries.size()) fail(target, "the number of entries changed");
    for (size_t i = 0; i < read.entries.size(); i++)
        if (!sameEntry(again.entries[i], read.entries[i])) fail(target, "an entry changed");
    return 0;
}
