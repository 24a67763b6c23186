// The decoder against real producers: zlib at every level and strategy and
// libdeflate at every level, over text, machine code, incompressible data and
// long runs; through memory mode and through the file's 2 KiB input buffer.
#include "inflate_corpus.h"
#include "inflate_support.h"

#ifndef TOLVEX_DECODER_ONLY // decoder_tests_stub: the decoder alone, memory mode only
#include "codec/crc32.h"
#include "extract/pipeline.h"
#include "ui/ui.h"
#endif

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <fstream>
#include <memory>

using namespace inflate_test;

namespace {

// The producers, failing the test when they fail.
Bytes zlibStream(const Bytes& data, int level, int strategy) {
    Bytes out = inflate_test::zlibRaw(data, level, strategy);
    EXPECT_FALSE(out.empty());
    return out;
}

Bytes libdeflateStream(const Bytes& data, int level) {
    Bytes out = inflate_test::libdeflateRaw(data, level);
    EXPECT_FALSE(out.empty());
    return out;
}

const std::vector<CorpusItem>& corpus() {
    static const std::vector<CorpusItem> items = makeCorpus(TOLVEX_SOURCE_DIR, 160 * 1024);
    return items;
}

constexpr size_t junkBytes = 7;

class InflateRoundTrip : public ::testing::Test {
  protected:
    MemoryModeStreams streams;
    void SetUp() override { host::reset(); }
    void TearDown() override { host::reset(); }

    // Decodes the stream with junk behind it: the output is the original and
    // exactly the stream's bytes are taken.
    void expectRoundTrip(const Bytes& original, Bytes stream, const std::string& what) {
        stream.insert(stream.end(), junkBytes, 0xC3);
        Decoded d = streams.decode(stream, original.size());
        ASSERT_EQ(d.result, 0) << what;
        ASSERT_TRUE(d.output == original) << what;
        EXPECT_EQ(d.inputLeft, int32_t(junkBytes)) << what;
    }
};

TEST_F(InflateRoundTrip, ZlibEveryLevelAndStrategy) {
    ASSERT_GE(corpus().size(), 4u);
    for (const CorpusItem& item : corpus())
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED})
            for (int level = 0; level <= 9; level++)
                expectRoundTrip(item.data, zlibStream(item.data, level, strategy),
                                item.name + " zlib level " + std::to_string(level) + " strategy " +
                                    std::to_string(strategy));
}

TEST_F(InflateRoundTrip, LibdeflateEveryLevel) {
    for (const CorpusItem& item : corpus())
        for (int level = 0; level <= 12; level++)
            expectRoundTrip(item.data, libdeflateStream(item.data, level),
                            item.name + " libdeflate level " + std::to_string(level));
}

// Small inputs, where producers choose fixed-code and stored blocks.
TEST_F(InflateRoundTrip, SmallInputsOfEverySize) {
    const Bytes& text = corpus()[0].data;
    for (size_t n = 0; n < 300; n += 7) {
        Bytes part(text.begin(), text.begin() + n);
        expectRoundTrip(part, zlibStream(part, 6, Z_DEFAULT_STRATEGY), "zlib " + std::to_string(n));
        expectRoundTrip(part, libdeflateStream(part, 1), "libdeflate " + std::to_string(n));
    }
}

// Through pieces whose rest moves in front of the next one: the output is the
// original, and of the source exactly the stream's bytes are taken, whatever
// the piece size, the bytes read ahead handed back across the moves.
TEST_F(InflateRoundTrip, ThroughPiecesThatMoveTheirRestAhead) {
    for (const CorpusItem& item : corpus())
        for (int producer = 0; producer < 4; producer++) {
            Bytes stream = producer < 3
                               ? zlibStream(item.data, producer * 4 + 1, Z_DEFAULT_STRATEGY)
                               : libdeflateStream(item.data, 12);
            stream.insert(stream.end(), junkBytes, 0x5A);
            for (size_t piece : {size_t(24), size_t(100), size_t(777), size_t(2048)}) {
                SCOPED_TRACE(item.name + " producer " + std::to_string(producer) + " piece " +
                             std::to_string(piece));
                MovingPieces p{};
                ASSERT_EQ(p.decode(streams.window.data(), stream.data(), stream.size(), piece),
                          inflateDone);
                EXPECT_TRUE(p.output == item.data);
                EXPECT_EQ(p.left(), junkBytes);
            }
        }
}

#ifndef TOLVEX_DECODER_ONLY
// Through the entry input's 2 KiB loads from a file and the output file: the
// bytes read ahead go back across load boundaries, and the unread rest of the
// entry plus what the buffer still holds is exactly the junk behind the stream.
TEST_F(InflateRoundTrip, FileModeThroughTheInputBuffer) {
    std::string root = host::freshFolder("inflate-file");
    host::mapDrive('C', root);
    buildCrcTable();
    for (const CorpusItem& item : corpus())
        for (int level : {1, 6, 9}) {
            Bytes stream = zlibStream(item.data, level, Z_DEFAULT_STRATEGY);
            stream.insert(stream.end(), junkBytes, 0x3C);
            std::ofstream(root + "/in.bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(stream.data()),
                       std::streamsize(stream.size()));
            ExtractRun run{};
            run.inflateWindow = streams.window.data();
            run.inputBuffer = streams.inputBuffer.data();
            run.outputBuffer = streams.outputBuffer.data();
            run.archiveFile = _lopen("C:\\in.bin", OF_READ);
            run.outputFile = _lcreat("C:\\out.bin", 0);
            ASSERT_NE(run.archiveFile, HFILE_ERROR);
            ASSERT_NE(run.outputFile, HFILE_ERROR);
            run.entryHeader.compressedSize = uint32_t(stream.size());
            run.entryHeader.uncompressedSize = uint32_t(item.data.size());
            run.entryBytesWritten = 0;
            run.multiDisk = 0;
            run.entryEncrypted = 0;
            MainDialog dialog{};
            run.progress = &dialogProgress;
            run.progressContext = &dialog;
            run.inflate.inputAvail = 0;
            run.outputNext = run.outputBuffer;
            run.outputCount = 0;
            run.crcValue = 0xFFFFFFFF;
            run.inflate.window = run.inflateWindow;
            run.inflate.streams = &entryStreams;
            EXPECT_EQ(decodeDeflate(&run.inflate), 0) << item.name << " level " << level;
            _lwrite(run.outputFile, reinterpret_cast<LPCSTR>(run.outputBuffer),
                    UINT(run.outputCount));
            _lclose(run.outputFile);
            _lclose(run.archiveFile);
            run.outputFile = 0;
            run.archiveFile = 0;
            EXPECT_EQ(run.entryHeader.compressedSize + uint32_t(run.inflate.inputAvail), junkBytes)
                << item.name << " level " << level;
            std::ifstream in(root + "/out.bin", std::ios::binary);
            Bytes written((std::istreambuf_iterator<char>(in)), {});
            EXPECT_TRUE(written == item.data) << item.name << " level " << level;
        }
}

#endif

// Every proper prefix of a valid stream ends, and with a failure: the
// decoder never takes bits of the bytes it was given past the source's end.
TEST_F(InflateRoundTrip, EveryProperPrefixFails) {
    const Bytes& text = corpus()[0].data;
    Bytes part(text.begin(), text.begin() + 4000);
    for (const Bytes& stream : {zlibStream(part, 6, Z_DEFAULT_STRATEGY),
                                zlibStream(part, 6, Z_FIXED), zlibStream(part, 0, 0)}) {
        for (size_t n = 0; n < stream.size(); n++) {
            Bytes prefix(stream.begin(), stream.begin() + n);
            Decoded d = streams.decode(prefix, 1 << 16);
            ASSERT_GT(d.result, 0) << "prefix of " << n << " of " << stream.size();
        }
    }
}

} // namespace
