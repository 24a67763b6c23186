// buildCatalogue and catalogueText: the catalogue decoded by our own decoder in
// memory mode into catalogueBlock, the sentinel check, the bound on the
// decoding, the OEM-to-ANSI conversion of the messages and the failures that
// end as header corrupt.
#include "test_run.h"
#include "catalogue/catalogue.h"

#if __has_include("platform/host/host_control.h")

#include "platform/host/host_control.h"
#include "catalogue/report.h"
#include "extract/extract.h"
#include "base/sizes.h"
#include "format/own_parameter_block.h"
#include "platform/win32.h"

#include <gtest/gtest.h>
#include "zlib_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class BuildCatalogue : public ::testing::Test {
  protected:
    Bytes window = Bytes(inflateWindowAlloc);

    void SetUp() override {
        host::reset();
        installCatalogue(nullptr);
        resetProcess();
        resetTestRun();
        testRun.inflateWindow = window.data();
    }
    void TearDown() override {
        resetProcess();
        installCatalogue(nullptr);
        resetTestRun();
        host::reset();
    }

    // Runs the decoding; true when it ended the program (as header corrupt).
    bool decodeEndsProgram(const Bytes& stream) {
        return host::runGuarded([&] {
                   decodeCatalogue(testRun.inflateWindow, stream.data(), uint32_t(stream.size()));
               }) != -1;
    }

    void expectHeaderCorrupt() {
        ASSERT_EQ(host::boxes().size(), 1u);
        EXPECT_EQ(host::boxes()[0].text, headerCorruptText);
        EXPECT_EQ(host::boxes()[0].caption, programTitle);
        EXPECT_TRUE(host::boxes()[0].style & MB_ICONERROR);
        EXPECT_EQ(catalogueBlock(), nullptr);
        EXPECT_EQ(host::liveBlocks(), 0) << "the decoding block is released";
    }
};

TEST_F(BuildCatalogue, HoldsTheCompiledInCatalogueForEveryLookup) {
    ASSERT_EQ(host::runGuarded([] { buildCatalogue(testRun.inflateWindow); }), -1);
    ASSERT_NE(catalogueBlock(), nullptr);
    EXPECT_TRUE(host::boxes().empty());
    EXPECT_EQ(host::liveBlocks(), 1) << "only catalogueBlock stays";
    EXPECT_EQ(testRun.inflate.inputNext, nullptr);

    Bytes expected = zlibraw::inflate(catalogueStream, catalogueStreamLength);
    const uint8_t* block = reinterpret_cast<const uint8_t*>(catalogueBlock());
    EXPECT_EQ(Bytes(block, block + expected.size()), expected);
    for (uint32_t i = uint32_t(expected.size()); i < catalogueSentinelAt; i++)
        ASSERT_EQ(block[i], 0) << "byte " << i;
    EXPECT_EQ(block[catalogueSentinelAt], 0xDE);
    EXPECT_EQ(block[catalogueSentinelAt + 1], 0xAD);

    // Entry 52 is the template; no message runs into it.
    const char* templ = catalogueText(catalogueMainDialog);
    EXPECT_EQ(templ, catalogueBlock() + catalogueOffsets[catalogueMainDialog]);
    uint32_t style; // the template need not be aligned inside the block
    std::memcpy(&style, templ, 4);
    EXPECT_EQ(style, 0x90C800C4u);
    for (int n = 0; n < catalogueMainDialog; n++) {
        const char* text = catalogueText(n);
        EXPECT_LT(text + std::strlen(text), templ) << "message " << n;
    }
    EXPECT_STREQ(catalogueText(msgUnzipping), "Unzipping %s");
    EXPECT_STREQ(catalogueText(msgThisFile), "this self-extractor file");
}

// Streams that decode to n bytes of 'A'. The block holds 5619 bytes, the last
// two of them sentinels: 5618 bytes and more must end as header corrupt, and
// the decoding must never write past the block (the host heap's blocks are
// exactly their size, so ASan sees any byte beyond).
TEST_F(BuildCatalogue, OutputReachingTheSentinelsIsHeaderCorrupt) {
    struct Case {
        uint32_t size;
        bool corrupt;
    } cases[] = {
        {5616, false}, {5617, false}, {5618, true}, {5619, true}, {5620, true}, {100000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("decoded size " + std::to_string(c.size));
        SetUp();
        Bytes stream = zlibraw::deflate(Bytes(c.size, 'A'));
        EXPECT_EQ(decodeEndsProgram(stream), c.corrupt);
        if (c.corrupt) {
            expectHeaderCorrupt();
        } else {
            ASSERT_NE(catalogueBlock(), nullptr);
            EXPECT_EQ(uint8_t(catalogueBlock()[c.size - 1]), 'A');
        }
        TearDown();
    }
}

// The bound holds even when the bytes over the sentinels repeat them.
TEST_F(BuildCatalogue, OutputPastTheBlockEndsBeforeWritingPastIt) {
    Bytes data(catalogueBlockSize + 40, 'B');
    data[catalogueSentinelAt] = 0xDE;
    data[catalogueSentinelAt + 1] = 0xAD;
    EXPECT_TRUE(decodeEndsProgram(zlibraw::deflate(data)));
    expectHeaderCorrupt();
}

TEST_F(BuildCatalogue, FailedAllocationIsHeaderCorrupt) {
    for (const char* call : {"LocalAlloc", "GlobalAlloc", "GlobalLock"}) {
        SCOPED_TRACE(call);
        SetUp();
        host::failCall(call, 1);
        EXPECT_TRUE(host::runGuarded([] { buildCatalogue(testRun.inflateWindow); }) != -1);
        expectHeaderCorrupt();
        TearDown();
    }
}

// The decoder's tables come after the catalogue's block: when one of them
// cannot be allocated the program ends with the decoder's own message, never
// with a catalogue that is only partly decoded.
TEST_F(BuildCatalogue, FailedTableAllocationEndsWithNotEnoughMemory) {
    host::failCall("LocalAlloc", 2);
    EXPECT_TRUE(host::runGuarded([] { buildCatalogue(testRun.inflateWindow); }) != -1);
    ASSERT_EQ(host::boxes().size(), 1u);
    EXPECT_EQ(host::boxes()[0].text, "not enough memory");
    EXPECT_TRUE(host::boxes()[0].style & MB_ICONERROR);
    EXPECT_EQ(catalogueBlock(), nullptr);
}

// The messages are stored in the OEM character set and reach the user in the
// ANSI one; the template after them is UTF-16 and binary, and full of bytes
// above 127 (its style begins with 0xC4, a line-drawing character in OEM),
// which must stay exactly as they are.
TEST_F(BuildCatalogue, MessagesAreConvertedFromOemAndTheTemplateIsNot) {
    Bytes catalogue = zlibraw::inflate(catalogueStream, catalogueStreamLength);
    const uint32_t unzipping = catalogueOffsets[msgUnzipping];
    ASSERT_EQ(catalogue[unzipping], 'U');
    catalogue[unzipping] = 0x9A;     // OEM code page 437: U with diaeresis
    catalogue[unzipping + 1] = 0x82; // e with acute

    ASSERT_FALSE(decodeEndsProgram(zlibraw::deflate(catalogue)));
    const uint8_t* text = reinterpret_cast<const uint8_t*>(catalogueText(msgUnzipping));
    EXPECT_EQ(text[0], 0xDC); // ANSI code page 1252: U with diaeresis
    EXPECT_EQ(text[1], 0xE9); // e with acute
    EXPECT_STREQ(catalogueText(msgUnzipping) + 2, "zipping %s");

    const uint32_t templateAt = catalogueOffsets[catalogueMainDialog];
    const uint8_t* templ = reinterpret_cast<const uint8_t*>(catalogueText(catalogueMainDialog));
    EXPECT_EQ(templ[0], 0xC4);
    EXPECT_EQ(Bytes(templ, templ + 650), Bytes(catalogue.begin() + templateAt, catalogue.end()));
}

} // namespace

#endif
