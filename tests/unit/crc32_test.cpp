#include "codec/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

uint32_t crcOf(const std::vector<std::pair<const uint8_t*, uint32_t>>& pieces) {
    uint32_t crc = 0xFFFFFFFF;
    for (auto& [bytes, count] : pieces)
        crc = crcAccumulate(crc, bytes, count);
    // Subtracting from all ones never borrows, so this equals ~crc; empty input gives 0.
    return 0xFFFFFFFF - crc;
}

uint32_t crcOf(const std::string& s) {
    return crcOf({{reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size())}});
}

class Crc32 : public ::testing::Test {
  protected:
    void SetUp() override { buildCrcTable(); }
};

TEST_F(Crc32, TableMatchesTheStandardEntries) {
    EXPECT_EQ(crcTable[0][0], 0x00000000u);
    EXPECT_EQ(crcTable[0][1], 0x77073096u);
    EXPECT_EQ(crcTable[0][128], 0xEDB88320u);
    EXPECT_EQ(crcTable[0][255], 0x2D02EF8Du);
}

TEST_F(Crc32, EveryLengthAtEveryAlignmentAgreesWithZlib) {
    // Lengths 0..4096 from each start within a step's span, so that the
    // single bytes before the first word boundary, the whole steps and the
    // tail of single bytes take every share; the data changes with the start,
    // and a start register other than the initial one is carried through.
    constexpr uint32_t longest = 4096, starts = crcSlices;
    std::vector<uint8_t> data(longest + starts);
    uint32_t seed = 20270103;
    for (uint8_t& byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 23);
    }
    unsigned wrong = 0;
    for (uint32_t start = 0; start < starts; start++) {
        const uint8_t* from = data.data() + start;
        const uLong prefix = crc32(0, data.data(), start);
        for (uint32_t length = 0; length <= longest; length++) {
            uint32_t ours = ~crcAccumulate(0xFFFFFFFF, from, length);
            uint32_t after = ~crcAccumulate(~uint32_t(prefix), from, length);
            if (ours != crc32(0, from, length) || after != crc32(prefix, from, length))
                if (wrong++ < 10) ADD_FAILURE() << "start " << start << ", length " << length;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(Crc32, CheckValues) {
    struct Case {
        const char* text;
        uint32_t crc;
    } cases[] = {
        {"123456789", 0xCBF43926u},
        {"abc", 0x352441C2u},
        {"", 0x00000000u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crcOf(c.text), c.crc) << c.text;
}

TEST_F(Crc32, PiecesOfAnySizeGiveTheSameResult) {
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 7 + (i >> 8));
    const uint32_t whole = crcOf({{data.data(), uint32_t(data.size())}});
    for (uint32_t piece : {1u, 2u, 3u, 7u, 2048u, 4999u}) {
        uint32_t crc = 0xFFFFFFFF;
        for (uint32_t at = 0; at < data.size(); at += piece) {
            // The last piece is cut to what remains: pieces of 2048 end with 904.
            uint32_t n = std::min<uint32_t>(piece, uint32_t(data.size()) - at);
            crc = crcAccumulate(crc, data.data() + at, n);
            crc =
                crcAccumulate(crc, data.data() + at, 0); // a zero count in between changes nothing
        }
        EXPECT_EQ(0xFFFFFFFF - crc, whole) << "piece " << piece;
    }
}

TEST_F(Crc32, ZeroCountLeavesTheRegister) {
    EXPECT_EQ(crcAccumulate(0x12345678, nullptr, 0), 0x12345678u);
}

TEST_F(Crc32, StepIsOneTableLookupAndLeavesTheRegisterAlone) {
    // Steps between the pieces of another computation leave its register alone.
    uint32_t other = crcAccumulate(0xFFFFFFFF, reinterpret_cast<const uint8_t*>("12345"), 5);
    uint32_t r = 0xFFFFFFFF;
    for (char c : std::string("abc"))
        r = crcStep(r, uint8_t(c));
    EXPECT_EQ(~r, 0x352441C2u);
    // Resumes after "12345", so the result must be that of "123456789".
    other = crcAccumulate(other, reinterpret_cast<const uint8_t*>("6789"), 4);
    EXPECT_EQ(~other, 0xCBF43926u);
}

} // namespace
