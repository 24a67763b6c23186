// The little-endian cursor that the builder, the catalogue generator and the
// tests read and write records through.
#include "format/byte_cursor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ByteCursor, TakesFieldsLowByteFirstInTheRecordsOrder) {
    const Bytes record = {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0xFE, 0xCA, 0x7F, 'n', 'a', 'm', 'e'};
    ByteReader r{record};
    EXPECT_EQ(takeU32(r), 0x04034B50u);
    EXPECT_EQ(takeU16(r), 0x0014u);
    EXPECT_EQ(takeU16(r), 0xCAFEu);
    EXPECT_EQ(takeU8(r), 0x7Fu);
    EXPECT_EQ(takeText(r, 4), "name");
    EXPECT_EQ(r.at, record.size());
    EXPECT_FALSE(r.overrun);
}

// Every take that does not fit gives 0 (or nothing), leaves the offset where
// it was and marks the reader; every take after it does the same, even one
// that would fit, so a parse can check once after the record.
TEST(ByteCursor, ATakePastTheEndGivesZeroAndEveryLaterTakeToo) {
    const Bytes bytes = {1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        uint64_t start;
        uint64_t (*take)(ByteReader&);
    } cases[] = {
        {"u32 straddling the end", 2, [](ByteReader& r) -> uint64_t { return takeU32(r); }},
        {"u16 at the end", 5, [](ByteReader& r) -> uint64_t { return takeU16(r); }},
        {"u8 past the end", 9, [](ByteReader& r) -> uint64_t { return takeU8(r); }},
        {"bytes straddling the end", 3,
         [](ByteReader& r) -> uint64_t { return takeBytes(r, 3).size(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteReader r{bytes, c.start};
        EXPECT_EQ(c.take(r), 0u);
        EXPECT_TRUE(r.overrun);
        EXPECT_EQ(r.at, c.start);
        r.at = 0;
        EXPECT_EQ(takeU8(r), 0u) << "an overrun reader must stay overrun";
    }
}

TEST(ByteCursor, FieldsWhereTheyStandGiveZeroOutsideTheBytes) {
    const Bytes bytes = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(fieldU32(bytes, 0), 0x12345678u);
    EXPECT_EQ(fieldU16(bytes, 2), 0x1234u);
    EXPECT_EQ(fieldU16(bytes, 3), 0u);
    EXPECT_EQ(fieldU32(bytes, 1), 0u);
}

TEST(ByteCursor, AWriterAppendsAtTheEndAndOverwritesInside) {
    Bytes out = {0xAA};
    ByteWriter w = appendingTo(out);
    putU16(w, 0x0201);
    putU32(w, 0x06050403);
    putText(w, "xy");
    EXPECT_EQ(out, (Bytes{0xAA, 1, 2, 3, 4, 5, 6, 'x', 'y'}));
    setU16(out, 1, 0xBBCC);
    setU32(out, 3, 0x0D0C0B0A);
    EXPECT_EQ(out, (Bytes{0xAA, 0xCC, 0xBB, 0x0A, 0x0B, 0x0C, 0x0D, 'x', 'y'}));
}

// A field that would start past the end or run over it is a fault of the
// caller's offsets: it throws and changes nothing.
TEST(ByteCursor, AFieldOverTheEndThrowsAndChangesNothing) {
    const Bytes before = {1, 2, 3};
    struct Case {
        const char* what;
        uint64_t at;
        void (*put)(Bytes&, uint64_t);
    } cases[] = {
        {"u16 straddling the end", 2, [](Bytes& b, uint64_t at) { setU16(b, at, 0xFFFF); }},
        {"u32 straddling the end", 1, [](Bytes& b, uint64_t at) { setU32(b, at, 0xFFFFFFFF); }},
        {"u16 past the end", 4, [](Bytes& b, uint64_t at) { setU16(b, at, 0xFFFF); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = before;
        EXPECT_THROW(c.put(bytes, c.at), std::out_of_range);
        EXPECT_EQ(bytes, before);
    }
}

} // namespace
