#include "builder/recompress.h"

#include "builder/names.h"
#include "builder/zip_archive.h"
#include "format/zip_records.h"

#include <archive.h>
#include <archive_entry.h>
#include <libdeflate.h>

#include <memory>

const char* methodName(uint16_t method) {
    switch (method) {
    case 0:
        return "stored";
    case 1:
        return "shrunk";
    case 6:
        return "imploded";
    case 8:
        return "deflated";
    case 9:
        return "Deflate64";
    case 12:
        return "bzip2";
    case 14:
        return "LZMA";
    case 93:
        return "Zstandard";
    case 95:
        return "xz";
    case 96:
        return "JPEG";
    case 97:
        return "WavPack";
    case 98:
        return "PPMd";
    case 99:
        return "AES";
    default:
        return "unknown";
    }
}

bool needsRecompressing(const ArchiveEntry& e) {
    return e.sourcePath.empty() && e.method != methodStored && e.method != methodDeflated;
}

namespace {

using ArchiveReader = std::unique_ptr<archive, int (*)(archive*)>;

std::string described(const ArchiveEntry& e) {
    return "entry \"" + printable(e.shownName) + "\" (compression method " +
           std::to_string(e.method) + ", " + methodName(e.method) + ")";
}

} // namespace

Bytes decodeEntry(const ArchiveEntry& e) {
    // An empty entry has nothing to decode (and libarchive stumbles over
    // LZMA's end marker alone, as Python's zipfile writes it for no data).
    if (e.uncompressedSize == 0) {
        if (e.crc32 != 0)
            throw BuildError("cannot recompress " + described(e) +
                             ": it is empty, but its CRC is not that of no data");
        return {};
    }
    // libarchive reads the entry from an archive of its own: the entry alone,
    // under a plain name, with its flags and compressed data as they came.
    ArchiveEntry alone = e;
    alone.name = "entry";
    uint32_t endRecord = 0;
    Bytes zip = writeZip({alone}, "", 0, &endRecord);

    ArchiveReader reader(archive_read_new(), archive_read_free);
    if (!reader) throw BuildError("out of memory for libarchive");
    archive* a = reader.get();
    archive_entry* header = nullptr;
    auto fail = [&](const std::string& what) -> BuildError {
        const char* why = archive_error_string(a);
        return BuildError("cannot recompress " + described(e) + ": " + what +
                          (why ? std::string(" (libarchive: ") + why + ")" : std::string()));
    };
    if (archive_read_support_format_zip_streamable(a) != ARCHIVE_OK ||
        archive_read_open_memory(a, zip.data(), zip.size()) != ARCHIVE_OK ||
        archive_read_next_header(a, &header) != ARCHIVE_OK)
        throw fail("libarchive does not read it");
    Bytes content(e.uncompressedSize);
    size_t done = 0;
    for (;;) {
        uint8_t spare;
        // The last read goes past the stated size to find out whether the
        // data holds more than it says.
        la_ssize_t n = done < content.size()
                           ? archive_read_data(a, content.data() + done, content.size() - done)
                           : archive_read_data(a, &spare, 1);
        if (n < 0) throw fail("its data does not decode");
        if (n == 0) break;
        if (done == content.size())
            throw fail("it decodes to more than its stated " + std::to_string(e.uncompressedSize) +
                       " bytes");
        done += size_t(n);
    }
    if (done != content.size())
        throw fail("it decodes to " + std::to_string(done) + " bytes, not its stated " +
                   std::to_string(e.uncompressedSize));
    if (uint32_t(libdeflate_crc32(0, content.data(), content.size())) != e.crc32)
        throw fail("its decoded data does not match its CRC");
    return content;
}
