// Compression of the entries: a big file under --best is coded in zopfli's
// parts on several threads, and the joined parts are the very stream zopfli
// writes in one pass (so also what one thread writes).
#include "builder/pack/compress.h"
#include "builder_fixtures.h"
#include "format/zip_records.h"

#include <libdeflate.h>
#include <zlib.h>
#include <zopfli/deflate.h>

#include <random>

using namespace builder_test;

namespace {

class BuilderCompress : public ScratchTest {
  protected:
    // An entry still to be read from the file name, written with content.
    ArchiveEntry fileEntry(const std::string& name, ByteView content) {
        writeBytes(dir / name, content);
        ArchiveEntry e;
        e.name = name;
        e.sourcePath = (dir / name).string();
        e.uncompressedSize = uint32_t(content.size());
        return e;
    }
};

// zopfli over the whole input as --best sets it up, in one pass: part after
// part into one stream, as ZopfliDeflate writes it. firstPartBit: where the
// first part's last bit lies in its byte (0 for the byte's end).
Bytes zopfliOnePass(ByteView data, unsigned& firstPartBit) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.blocksplittingmax = 0;
    unsigned char bit = 0, *out = nullptr;
    size_t size = 0;
    for (size_t start = 0; start < data.size(); start += ZOPFLI_MASTER_BLOCK_SIZE) {
        size_t end = std::min(data.size(), start + ZOPFLI_MASTER_BLOCK_SIZE);
        ZopfliDeflatePart(&options, 2, end == data.size(), data.data(), start, end, &bit, &out,
                          &size);
        if (start == 0) firstPartBit = bit;
    }
    Bytes result(out, out + size);
    std::free(out);
    return result;
}

// Words in a seeded random order: compressible, and quick for zopfli.
Bytes wordSoup(size_t size) {
    const char* words[] = {"alpha", "beta", "gamma", "delta",   "epsilon", "zeta", "eta",
                           "theta", "iota", "kappa", "lambda",  "mu",      "nu",   "xi",
                           "omega", "\n",   "sigma", "upsilon", "phi",     "chi",  "psi"};
    std::mt19937 random(7);
    std::string text;
    while (text.size() < size)
        text.append(words[random() % std::size(words)]).push_back(' ');
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

// The entry's data, wherever it lies.
Bytes dataOf(const ArchiveEntry& e) {
    if (!e.spilled.file) return e.data;
    Bytes data;
    readSpill(e.spilled,
              [&](ByteView piece) { data.insert(data.end(), piece.begin(), piece.end()); });
    return data;
}

// The raw DEFLATE stream inflated by zlib.
Bytes inflated(ByteView stream, size_t size) {
    Bytes out(size + 1);
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int result = inflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return result == Z_STREAM_END ? out : Bytes();
}

TEST_F(BuilderCompress, BigFileUnderBestIsZopflisOnePassStream) {
    // A little over one part, with the first part ending inside a byte, so
    // that the second part's bits are shifted when they are joined.
    Bytes content = wordSoup(ZOPFLI_MASTER_BLOCK_SIZE + 20'000);
    unsigned firstPartBit = 0;
    Bytes expected = zopfliOnePass(content, firstPartBit);
    ASSERT_NE(firstPartBit, 0u) << "the fixture's first part should end inside a byte";
    libdeflate_compressor* c = libdeflate_alloc_compressor(12);
    Bytes normal(libdeflate_deflate_compress_bound(c, content.size()));
    size_t normalSize = libdeflate_deflate_compress(c, content.data(), content.size(),
                                                    normal.data(), normal.size());
    libdeflate_free_compressor(c);
    ASSERT_LT(expected.size(), normalSize) << "the fixture should favour zopfli";

    std::string small = "a small file beside it\n";
    std::vector<ArchiveEntry> entries = {fileEntry("big.txt", content),
                                         fileEntry("small.txt", Bytes(small.begin(), small.end()))};
    std::vector<CompressProgress> reports;
    compressEntries(entries, {Effort::Best, 2},
                    [&](const CompressProgress& p) { reports.push_back(p); });

    EXPECT_EQ(entries[0].method, methodDeflated);
    EXPECT_TRUE(dataOf(entries[0]) == expected);
    EXPECT_EQ(entries[0].crc32, uint32_t(crc32(0, content.data(), uInt(content.size()))));
    EXPECT_TRUE(entries[0].sourcePath.empty());
    EXPECT_EQ(entries[1].method, methodStored);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().filesDone, 2u);
    EXPECT_EQ(reports.back().bytesDone, content.size() + 23);
}

// An entry over the streaming size is never held whole: under --best its
// zopfli parts are coded one after the other from a window of the bytes
// before, which must give zopfli's one-pass stream all the same; at the other
// efforts libdeflate's chunks are joined into one stream, which must give
// back the content, stored blocks of incompressible stretches and all.
// Incompressible content is stored, read again into its spill file.
TEST_F(BuilderCompress, StreamedEntriesGiveTheSameContent) {
    Bytes soup = wordSoup(2 * ZOPFLI_MASTER_BLOCK_SIZE + 70'000);
    unsigned firstPartBit = 0;
    Bytes expected = zopfliOnePass(soup, firstPartBit);
    Bytes noise(300'000);
    std::mt19937 random(11);
    for (uint8_t& b : noise)
        b = uint8_t(random());
    for (Effort effort : {Effort::Best, Effort::Normal, Effort::Fast}) {
        SCOPED_TRACE(int(effort));
        Bytes mixed = noise;
        mixed.insert(mixed.end(), soup.begin(), soup.begin() + 500'000);
        std::vector<ArchiveEntry> entries = {fileEntry("soup.txt", soup),
                                             fileEntry("noise.bin", noise),
                                             fileEntry("mixed.bin", mixed)};
        CompressOptions options{effort, 2};
        options.spillFolder = dir.string();
        options.streamAbove = 0;
        compressEntries(entries, options, nullptr);

        ASSERT_EQ(entries[0].method, methodDeflated);
        Bytes data = dataOf(entries[0]);
        if (effort == Effort::Best) {
            EXPECT_TRUE(data == expected);
        }
        EXPECT_TRUE(inflated(data, soup.size()) == soup);
        EXPECT_EQ(entries[0].crc32, uint32_t(crc32(0, soup.data(), uInt(soup.size()))));
        EXPECT_EQ(entries[1].method, methodStored);
        EXPECT_TRUE(dataOf(entries[1]) == noise);
        EXPECT_EQ(entries[1].crc32, uint32_t(crc32(0, noise.data(), uInt(noise.size()))));
        ASSERT_EQ(entries[2].method, methodDeflated);
        EXPECT_TRUE(inflated(dataOf(entries[2]), mixed.size()) == mixed);
    }
    // The spill files are gone from the folder as soon as they are made.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().rfind(".tolvex", 0), std::string::npos);
}

} // namespace
