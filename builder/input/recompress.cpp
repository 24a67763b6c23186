#include "builder/input/recompress.h"

#include "builder/input/names.h"
#include "builder/input/zip_archive.h"
#include "format/zip_records.h"

#include <archive.h>
#include <archive_entry.h>
#include <libdeflate.h>
#include <zlib.h>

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
    return "entry " + quoted(e.shownName) + " (compression method " + std::to_string(e.method) +
           ", " + methodName(e.method) + ")";
}

// The decoded pieces on their way to the sink: counted, refused as soon as
// they run past the stated size, and summed into the CRC.
struct DecodedOutput {
    const ArchiveEntry& entry;
    const PieceSink& sink;
    std::function<BuildError(const std::string&)> fail;
    uint64_t produced = 0;
    uint32_t crc = 0;
};

void emit(DecodedOutput& out, const uint8_t* bytes, size_t n) {
    if (n == 0) return;
    if (out.produced + n > out.entry.uncompressedSize)
        throw out.fail("it decodes to more than its stated " +
                       std::to_string(out.entry.uncompressedSize) + " bytes");
    out.produced += n;
    out.crc = uint32_t(libdeflate_crc32(out.crc, bytes, n));
    out.sink(ByteView(bytes, n));
}

void checkEnd(DecodedOutput& out) {
    if (out.produced != out.entry.uncompressedSize)
        throw out.fail("it decodes to " + std::to_string(out.produced) + " bytes, not its stated " +
                       std::to_string(out.entry.uncompressedSize));
    if (out.crc != out.entry.crc32) throw out.fail("its decoded data does not match its CRC");
}

// The entry's data as it came, in pieces, from memory or from its file.
void forEachDataPiece(const ArchiveEntry& e, const PieceSink& sink) {
    if (e.spilled.file) {
        readSpill(e.spilled, sink);
        return;
    }
    for (size_t at = 0; at < e.data.size(); at += pieceSize)
        sink(ByteView(e.data).subspan(at, std::min(pieceSize, e.data.size() - at)));
}

// A raw DEFLATE stream through zlib, its input in pieces; the stream must
// end exactly where the entry's data ends.
void inflateEntry(DecodedOutput& out) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw BuildError("out of memory for zlib");
    Bytes piece(pieceSize);
    bool ended = false;
    uint64_t unused = 0; // input after the end of the stream
    auto take = [&](ByteView input) {
        if (ended) {
            unused += input.size();
            return;
        }
        z.next_in = const_cast<Bytef*>(input.data());
        z.avail_in = uInt(input.size());
        for (;;) {
            z.next_out = piece.data();
            z.avail_out = uInt(piece.size());
            int result = inflate(&z, Z_NO_FLUSH);
            if (result == Z_BUF_ERROR) break; // it wants more input
            if (result != Z_OK && result != Z_STREAM_END)
                throw out.fail("its DEFLATE data is damaged (zlib: " +
                               std::string(z.msg ? z.msg : "error " + std::to_string(result)) +
                               ")");
            emit(out, piece.data(), piece.size() - z.avail_out);
            if (result == Z_STREAM_END) {
                ended = true;
                unused += z.avail_in;
                return;
            }
            if (z.avail_in == 0 && z.avail_out > 0) break;
        }
    };
    try {
        forEachDataPiece(out.entry, take);
        if (!ended) throw out.fail("its DEFLATE data ends before the end of its stream");
        if (unused != 0)
            throw out.fail("its DEFLATE stream ends " + std::to_string(unused) +
                           " bytes before its stated compressed size");
    } catch (...) {
        inflateEnd(&z);
        throw;
    }
    inflateEnd(&z);
}

// Any other method through libarchive, which reads the entry from an archive
// of its own: the entry alone, under a plain name, with its flags and
// compressed data as they came.
void decodeWithLibarchive(DecodedOutput& out) {
    ArchiveEntry alone = out.entry;
    alone.name = "entry";
    uint32_t endRecord = 0;
    Bytes zip = writeZip({alone}, "", 0, &endRecord);
    alone.data = Bytes();

    ArchiveReader reader(archive_read_new(), archive_read_free);
    if (!reader) throw BuildError("out of memory for libarchive");
    archive* a = reader.get();
    archive_entry* header = nullptr;
    out.fail = [&, fail = out.fail](const std::string& what) {
        const char* why = archive_error_string(a);
        return fail(what + (why ? std::string(" (libarchive: ") + why + ")" : std::string()));
    };
    if (archive_read_support_format_zip_streamable(a) != ARCHIVE_OK ||
        archive_read_open_memory(a, zip.data(), zip.size()) != ARCHIVE_OK ||
        archive_read_next_header(a, &header) != ARCHIVE_OK)
        throw out.fail("libarchive does not read it");
    // Pieces until libarchive has no more: one past the stated size is
    // refused by emit, so a bomb stops there.
    Bytes piece(pieceSize);
    for (;;) {
        la_ssize_t n = archive_read_data(a, piece.data(), piece.size());
        if (n < 0) throw out.fail("its data does not decode");
        if (n == 0) break;
        emit(out, piece.data(), size_t(n));
    }
}

} // namespace

void decodeEntry(const ArchiveEntry& e, const PieceSink& sink) {
    bool otherMethod = e.method != methodStored && e.method != methodDeflated;
    DecodedOutput out{e, sink, nullptr};
    out.fail = [&](const std::string& what) {
        return otherMethod ? BuildError("cannot recompress " + described(e) + ": " + what)
                           : BuildError("cannot use the ZIP archive: entry " + quoted(e.shownName) +
                                        " is damaged: " + what);
    };
    if (e.method == methodStored) {
        if (dataSize(e) != e.uncompressedSize)
            throw out.fail("it is stored, but its compressed size " + std::to_string(dataSize(e)) +
                           " is not its size " + std::to_string(e.uncompressedSize));
        forEachDataPiece(e, [&](ByteView piece) { emit(out, piece.data(), piece.size()); });
    } else if (e.method == methodDeflated) {
        inflateEntry(out);
    } else if (e.uncompressedSize == 0) {
        // An empty entry has nothing to decode (and libarchive stumbles over
        // LZMA's end marker alone, as Python's zipfile writes it for no data).
        if (e.crc32 != 0) throw out.fail("it is empty, but its CRC is not that of no data");
        return;
    } else {
        decodeWithLibarchive(out);
    }
    checkEnd(out);
}
