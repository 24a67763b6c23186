// The decoder against streams built bit by bit: the edges of the format, the
// decoder's limits and result codes, and the window's wrap.
#include "inflate_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace inflate_test;

namespace {

const uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t distanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A match in the given codes: length symbol with its extra bits, then the
// distance symbol with its extra bits.
void putMatch(BitWriter& w, const Code& literals, const Code& distances, unsigned length,
              unsigned distance) {
    unsigned l = 28;
    while (lengthBase[l] > length || (l == 28 && length != 258))
        l--;
    literals.put(w, 257 + l);
    w.putBits(length - lengthBase[l], lengthExtra[l]);
    unsigned d = 29;
    while (distanceBase[d] > distance)
        d--;
    distances.put(w, d);
    w.putBits(distance - distanceBase[d], distanceExtra[d]);
}

void putFixedHeader(BitWriter& w, bool last) {
    w.putBits(last, 1);
    w.putBits(1, 2);
}

void putStored(BitWriter& w, bool last, const Bytes& data) {
    w.putBits(last, 1);
    w.putBits(0, 2);
    w.alignToByte();
    w.putBits(uint32_t(data.size()), 16);
    w.putBits(~uint32_t(data.size()) & 0xFFFF, 16);
    for (uint8_t b : data)
        w.putByte(b);
}

// The output an LZ77 sequence gives: copies byte by byte from `distance` back.
void appendMatch(Bytes& out, unsigned length, unsigned distance) {
    for (unsigned i = 0; i < length; i++)
        out.push_back(out[out.size() - distance]);
}

Bytes randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

// Lengths of a dynamic literal/length code (count entries) with the given
// symbols set.
std::vector<unsigned> lengthsWith(unsigned count,
                                  std::initializer_list<std::pair<unsigned, unsigned>> set) {
    std::vector<unsigned> l(count, 0);
    for (auto [symbol, length] : set)
        l[symbol] = length;
    return l;
}

// A dynamic last block with the given codes, sending the lengths plainly, or
// with the given code-length steps.
void putDynamic(BitWriter& w, const std::vector<unsigned>& literalLengths,
                const std::vector<unsigned>& distanceLengths,
                std::vector<CodeLengthStep> steps = {}) {
    w.putBits(1, 1);
    w.putBits(2, 2);
    if (steps.empty()) {
        std::vector<unsigned> all = literalLengths;
        all.insert(all.end(), distanceLengths.begin(), distanceLengths.end());
        steps = plainLengthSteps(all);
    }
    putDynamicHeader(w, unsigned(literalLengths.size() - 257), unsigned(distanceLengths.size() - 1),
                     steps);
}

// The start of a dynamic block with the given HLIT and HDIST fields.
Bytes dynamicHeaderWithCounts(unsigned hlitField, unsigned hdistField) {
    BitWriter w;
    w.putBits(1, 1);
    w.putBits(2, 2);
    w.putBits(hlitField, 5);
    w.putBits(hdistField, 5);
    w.putBits(0, 32);
    return w.bytes;
}

struct Case {
    const char* name;
    std::function<Bytes(Bytes& expected)> build; // returns the stream, fills the output
    int result;
};

// A literal/length code over A, B, end of block, and length symbol 257.
const std::vector<unsigned> abLiterals = lengthsWith(258, {{'A', 2}, {'B', 2}, {256, 2}, {257, 2}});
// A, B and end of block only, complete: A 1 bit, B and end of block 2 bits.
const std::vector<unsigned> abOnlyLiterals = lengthsWith(257, {{'A', 1}, {'B', 2}, {256, 2}});

// A dynamic block without distance codes: literals, then with thenMatch a
// match, which has no distance code to take.
Bytes withoutDistanceCodes(Bytes& expected, bool thenMatch) {
    BitWriter w;
    putDynamic(w, abLiterals, {0});
    const Code lit(abLiterals);
    for (unsigned i = 0; i < 200; i++) {
        lit.put(w, 'A' + i % 3 / 2);
        expected.push_back(uint8_t('A' + i % 3 / 2));
    }
    if (thenMatch) lit.put(w, 257);
    lit.put(w, 256);
    return w.bytes;
}

const Case cases[] = {
    {"EmptyStoredLastBlock",
     [](Bytes&) {
         BitWriter w;
         putStored(w, true, {});
         return w.bytes;
     },
     0},
    {"StoredLengthNotComplementedByNlen",
     [](Bytes&) {
         BitWriter w;
         w.putBits(1, 1);
         w.putBits(0, 2);
         w.alignToByte();
         w.putBits(5, 16);
         w.putBits(0xFFFF, 16);
         w.putBits(0, 16);
         return w.bytes;
     },
     1},
    {"BlockType3",
     [](Bytes&) {
         BitWriter w;
         w.putBits(1, 1);
         w.putBits(3, 2);
         w.putBits(0, 16);
         return w.bytes;
     },
     2},
    {"HlitField30", [](Bytes&) { return dynamicHeaderWithCounts(30, 0); }, 1},
    {"HlitField31", [](Bytes&) { return dynamicHeaderWithCounts(31, 0); }, 1},
    {"HdistField30", [](Bytes&) { return dynamicHeaderWithCounts(0, 30); }, 1},
    {"HdistField31", [](Bytes&) { return dynamicHeaderWithCounts(0, 31); }, 1},
    {"DistanceCodeWithOneOneBitCode",
     [](Bytes& out) {
         BitWriter w;
         putDynamic(w, abLiterals, {1});
         Code lit(abLiterals), dist({1});
         lit.put(w, 'A');
         lit.put(w, 'B');
         putMatch(w, lit, dist, 3, 1);
         lit.put(w, 256);
         out = {'A', 'B', 'B', 'B', 'B'};
         return w.bytes;
     },
     0},
    {"DistanceCodeWithNoCode",
     [](Bytes& out) {
         BitWriter w;
         putDynamic(w, abOnlyLiterals, {0});
         Code lit(abOnlyLiterals);
         for (char c : std::string("ABBA"))
             lit.put(w, uint8_t(c));
         lit.put(w, 256);
         out = {'A', 'B', 'B', 'A'};
         return w.bytes;
     },
     0},
    {"CodeLength16InFirstPlaceRepeatsZero",
     [](Bytes& out) {
         BitWriter w;
         // 16 first repeats 0 six times; the rest of the lengths follow plainly.
         std::vector<unsigned> all = abOnlyLiterals;
         all.push_back(0);
         auto rest = plainLengthSteps(std::vector<unsigned>(all.begin() + 6, all.end()));
         std::vector<CodeLengthStep> steps{{16, 3}};
         steps.insert(steps.end(), rest.begin(), rest.end());
         putDynamic(w, abOnlyLiterals, {0}, steps);
         Code lit(abOnlyLiterals);
         lit.put(w, 'B');
         lit.put(w, 'A');
         lit.put(w, 256);
         out = {'B', 'A'};
         return w.bytes;
     },
     0},
    {"RepeatEndingExactlyAtTheLastLength",
     [](Bytes& out) {
         BitWriter w;
         // Four distance lengths, all zero, sent as one 17 with 3 + 1 zeros.
         auto steps = plainLengthSteps(abOnlyLiterals);
         steps.push_back({17, 1});
         putDynamic(w, abOnlyLiterals, {0, 0, 0, 0}, steps);
         Code lit(abOnlyLiterals);
         lit.put(w, 'A');
         lit.put(w, 256);
         out = {'A'};
         return w.bytes;
     },
     0},
    {"RepeatRunningPastTheLastLength",
     [](Bytes&) {
         BitWriter w;
         auto steps = plainLengthSteps(abOnlyLiterals);
         steps.push_back({17, 2}); // five zeros for four lengths
         putDynamic(w, abOnlyLiterals, {0, 0, 0, 0}, steps);
         w.putBits(0, 32);
         return w.bytes;
     },
     1},
    {"IncompleteLiteralCode",
     [](Bytes&) {
         BitWriter w;
         putDynamic(w, lengthsWith(257, {{'A', 2}, {'B', 2}, {256, 2}}), {0});
         w.putBits(0, 32);
         return w.bytes;
     },
     1},
    {"OversubscribedLiteralCode",
     [](Bytes&) {
         BitWriter w;
         putDynamic(w, lengthsWith(257, {{'A', 1}, {'B', 1}, {256, 1}}), {0});
         w.putBits(0, 32);
         return w.bytes;
     },
     2},
    {"FixedSymbol286",
     [](Bytes&) {
         BitWriter w;
         putFixedHeader(w, true);
         fixedLiteralCode().put(w, 286);
         w.putBits(0, 32);
         return w.bytes;
     },
     1},
    {"FixedSymbol287",
     [](Bytes&) {
         BitWriter w;
         putFixedHeader(w, true);
         fixedLiteralCode().put(w, 287);
         w.putBits(0, 32);
         return w.bytes;
     },
     1},
    {"FixedDistance30",
     [](Bytes&) {
         BitWriter w;
         putFixedHeader(w, true);
         fixedLiteralCode().put(w, 'a');
         fixedLiteralCode().put(w, 257);
         fixedDistanceCode().put(w, 30);
         w.putBits(0, 32);
         return w.bytes;
     },
     1},
    {"FixedDistance31",
     [](Bytes&) {
         BitWriter w;
         putFixedHeader(w, true);
         fixedLiteralCode().put(w, 'a');
         fixedLiteralCode().put(w, 257);
         fixedDistanceCode().put(w, 31);
         w.putBits(0, 32);
         return w.bytes;
     },
     1},
    {"TwoFullWindowsThenAnEmptyFinalFlush",
     [](Bytes& out) {
         BitWriter w;
         putFixedHeader(w, true);
         fixedLiteralCode().put(w, 'x');
         out = {'x'};
         for (int i = 0; i < 254; i++) {
             putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 258, 1);
             appendMatch(out, 258, 1);
         }
         putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 3, 1);
         appendMatch(out, 3, 1);
         fixedLiteralCode().put(w, 256);
         return w.bytes;
     },
     0},
    {"StoredFullWindow",
     [](Bytes& out) {
         BitWriter w;
         out = randomBytes(32768, 1);
         putStored(w, true, out);
         return w.bytes;
     },
     0},
    {"Distance1Length258",
     [](Bytes& out) {
         BitWriter w;
         putFixedHeader(w, true);
         fixedLiteralCode().put(w, 'q');
         putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 258, 1);
         fixedLiteralCode().put(w, 256);
         out = Bytes(259, 'q');
         return w.bytes;
     },
     0},
    {"MatchCrossingTheWindowEnd",
     [](Bytes& out) {
         BitWriter w;
         out = randomBytes(32760, 2);
         putStored(w, false, out);
         putFixedHeader(w, true);
         putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 20, 100);
         appendMatch(out, 20, 100);
         // A source that crosses the end too: 32780 - 32770 reaches back over it.
         putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 30, 40);
         appendMatch(out, 30, 40);
         fixedLiteralCode().put(w, 256);
         return w.bytes;
     },
     0},
    {"MatchFillingTheWindowExactlyIsFlushedOnce",
     [](Bytes& out) {
         BitWriter w;
         out = randomBytes(32768 - 258, 4);
         putStored(w, false, out);
         putFixedHeader(w, true);
         putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 258, 1);
         appendMatch(out, 258, 1);
         fixedLiteralCode().put(w, 'e');
         out.push_back('e');
         putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 258, 1);
         appendMatch(out, 258, 1);
         fixedLiteralCode().put(w, 256);
         return w.bytes;
     },
     0},
    {"Distance32768CopiesTheByteAboutToBeOverwritten",
     [](Bytes& out) {
         BitWriter w;
         out = randomBytes(33000, 3);
         putStored(w, false, out);
         putFixedHeader(w, true);
         putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 258, 32768);
         appendMatch(out, 258, 32768);
         putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 10, 32765);
         appendMatch(out, 10, 32765);
         fixedLiteralCode().put(w, 256);
         return w.bytes;
     },
     0},
    // Short matches (far apart, a run of one byte, a short period) each
    // followed by a match that reads the window's previous pass just past
    // them: a copy in whole words that wrote past a match's end and did not
    // put those bytes back would hand on its own bytes there.
    {"FarMatchReadsTheBytesJustPastAShortMatch",
     [](Bytes& out) {
         BitWriter w;
         out = randomBytes(33000, 5);
         putStored(w, false, out);
         putFixedHeader(w, true);
         for (unsigned distance : {100u, 1u, 3u}) {
             putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 3, distance);
             appendMatch(out, 3, distance);
             putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 20, 32765);
             appendMatch(out, 20, 32765);
         }
         fixedLiteralCode().put(w, 256);
         return w.bytes;
     },
     0},
    // Matches at the start of a window's pass whose sources lie in the
    // previous pass: a run of the pass's last byte, a short period that
    // starts there, sources that run into the current pass, far sources
    // copied in words (the closest at 8 bytes ahead of the output) and the
    // farthest ones copied byte by byte. Literals behind them keep the
    // input from running low while they are decoded.
    {"MatchesFromThePreviousPassOfTheWindow",
     [](Bytes& out) {
         BitWriter w;
         out = randomBytes(32768, 6);
         putStored(w, false, out);
         putFixedHeader(w, true);
         const unsigned matches[][2] = {{5, 1},      {10, 7},      {30, 20},    {50, 100},
                                        {258, 1000}, {258, 32760}, {40, 32761}, {258, 32768},
                                        {9, 32767},  {3, 8}};
         for (auto [length, distance] : matches) {
             putMatch(w, fixedLiteralCode(), fixedDistanceCode(), length, distance);
             appendMatch(out, length, distance);
         }
         for (unsigned i = 0; i < 32; i++) {
             fixedLiteralCode().put(w, 'a' + i % 26);
             out.push_back(uint8_t('a' + i % 26));
         }
         fixedLiteralCode().put(w, 256);
         return w.bytes;
     },
     0},
    // Codes of every length up to 15 bits in a dynamic block, literals,
    // lengths, distances and the end of the block among the longest, used
    // again and again after 32 KiB of history: codes longer than the fast
    // gear's lookups go through the tables' sub-tables, the others not. The
    // longest length (a 15-bit code, 5 extra bits) is followed by distances
    // of the longest, the shortest and the distance view's widest codes.
    {"CodesOfEveryLengthUpTo15Bits",
     [](Bytes& out) {
         BitWriter w;
         out = randomBytes(32768, 7);
         putStored(w, false, out);
         const std::vector<unsigned> literals = lengthsWith(286, {{'e', 1},
                                                                  {'t', 2},
                                                                  {'a', 3},
                                                                  {'o', 4},
                                                                  {'i', 5},
                                                                  {'n', 6},
                                                                  {'s', 7},
                                                                  {'h', 8},
                                                                  {'r', 9},
                                                                  {'d', 10},
                                                                  {'l', 11},
                                                                  {'q', 12},
                                                                  {265, 13},
                                                                  {256, 14},
                                                                  {'z', 15},
                                                                  {284, 15}});
         const std::vector<unsigned> distances = lengthsWith(30, {{0, 1},
                                                                  {3, 2},
                                                                  {10, 3},
                                                                  {4, 4},
                                                                  {5, 5},
                                                                  {6, 6},
                                                                  {7, 7},
                                                                  {8, 8},
                                                                  {9, 9},
                                                                  {11, 10},
                                                                  {12, 11},
                                                                  {13, 12},
                                                                  {14, 13},
                                                                  {15, 14},
                                                                  {28, 15},
                                                                  {29, 15}});
         putDynamic(w, literals, distances);
         const Code lit(literals), dist(distances);
         for (unsigned round = 0; round < 60; round++) {
             for (uint8_t c : {'z', 'q', 'l', 'e', 'd', 't', 'z'}) {
                 lit.put(w, c);
                 out.push_back(c);
             }
             const unsigned matches[][2] = {{230, 30000 + round},
                                            {11, 1},
                                            {12, 200},
                                            {11, 20000},
                                            {257, 4},
                                            {11, 40},
                                            {230, 17}};
             for (auto [length, distance] : matches) {
                 putMatch(w, lit, dist, length, distance);
                 appendMatch(out, length, distance);
             }
         }
         lit.put(w, 256);
         return w.bytes;
     },
     0},
    // A match may reach back to the stream's first byte of output and no
    // further: the window before it holds zeros or an earlier stream's bytes,
    // never this stream's data (zlib and libdeflate refuse such a stream).
    {"MatchBeforeAnyOutput",
     [](Bytes&) {
         BitWriter w;
         putFixedHeader(w, true);
         putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 4, 1);
         fixedLiteralCode().put(w, 256);
         return w.bytes;
     },
     1},
    {"DistanceOneByteBeforeTheFirstByte",
     [](Bytes&) {
         BitWriter w;
         putFixedHeader(w, true);
         fixedLiteralCode().put(w, 'k');
         putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 4, 2);
         fixedLiteralCode().put(w, 256);
         return w.bytes;
     },
     1},
    {"DistanceReachingExactlyTheFirstByteOfAStoredBlock",
     [](Bytes& out) {
         BitWriter w;
         out = randomBytes(100, 8);
         putStored(w, false, out);
         putFixedHeader(w, true);
         putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 10, 100);
         appendMatch(out, 10, 100);
         fixedLiteralCode().put(w, 256);
         return w.bytes;
     },
     0},
    {"DistanceOneByteBeforeAStoredBlock",
     [](Bytes&) {
         BitWriter w;
         putStored(w, false, randomBytes(100, 8));
         putFixedHeader(w, true);
         putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 10, 101);
         fixedLiteralCode().put(w, 256);
         return w.bytes;
     },
     1},
    // Literals all round, so the input holds plenty and the fast gear decodes
    // the match (the careful gear in its own build).
    {"DistanceBeforeTheFirstByteAmidLiterals",
     [](Bytes&) {
         BitWriter w;
         putStored(w, false, randomBytes(1000, 9));
         putFixedHeader(w, true);
         for (unsigned i = 0; i < 60; i++)
             fixedLiteralCode().put(w, 'a' + i % 26);
         putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 30, 1061);
         for (unsigned i = 0; i < 60; i++)
             fixedLiteralCode().put(w, 'a' + i % 26);
         fixedLiteralCode().put(w, 256);
         return w.bytes;
     },
     1},
    // One byte short of a full window: distance 32,768 reaches one byte
    // before the stream (with 32,768 bytes of output it reaches the first).
    {"Distance32768AfterOneByteLessOfOutput",
     [](Bytes&) {
         BitWriter w;
         putStored(w, false, randomBytes(32767, 10));
         putFixedHeader(w, true);
         putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 258, 32768);
         fixedLiteralCode().put(w, 256);
         return w.bytes;
     },
     1},
    {"Distance32768AfterAFullWindowOfOutput",
     [](Bytes& out) {
         BitWriter w;
         out = randomBytes(32768, 10);
         putStored(w, false, out);
         putFixedHeader(w, true);
         putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 258, 32768);
         appendMatch(out, 258, 32768);
         fixedLiteralCode().put(w, 256);
         return w.bytes;
     },
     0},
    // In a dynamic block, whose distance codes the fast gear looks up in its
    // own view of them.
    {"DistanceBeforeTheFirstByteInADynamicBlock",
     [](Bytes&) {
         BitWriter w;
         const std::vector<unsigned> distances = lengthsWith(30, {{10, 1}}); // 33..48
         putDynamic(w, abLiterals, distances);
         const Code lit(abLiterals), dist(distances);
         for (unsigned i = 0; i < 40; i++)
             lit.put(w, 'A' + i % 2);
         putMatch(w, lit, dist, 3, 41);
         for (unsigned i = 0; i < 40; i++)
             lit.put(w, 'B');
         lit.put(w, 256);
         return w.bytes;
     },
     1},
    // A block without distance codes: its view of them sends every lookup
    // to the tables, where a match's distance is an invalid code. The lead
    // of literals takes the fast gear to the match.
    {"LiteralsWithoutDistanceCodes", [](Bytes& e) { return withoutDistanceCodes(e, false); }, 0},
    {"MatchWithoutDistanceCodes", [](Bytes& e) { return withoutDistanceCodes(e, true); }, 1},
};

// A table of cases over memory-mode streams, the host layer reset around
// each, every case named for its entry.
template <typename Param> class InflateCases : public ::testing::TestWithParam<Param> {
  protected:
    MemoryModeStreams streams;
    void SetUp() override { host::reset(); }
    void TearDown() override { host::reset(); }
};
template <typename Param> std::string caseName(const ::testing::TestParamInfo<Param>& info) {
    return info.param.name;
}

using InflateCrafted = InflateCases<Case>;

// Each stream is decoded as it stands, where the decoder works near the end of
// its input all the time, and with bytes of junk behind it, where it reads
// ahead a word at a time: both give the same result and output, every table
// is released, and with junk behind the stream exactly the stream is taken.
TEST_P(InflateCrafted, GivesTheExpectedResultAndOutput) {
    const Case& c = GetParam();
    Bytes expected;
    Bytes stream = c.build(expected);
    const int liveBefore = host::liveBlocks();
    for (size_t junk : {size_t(0), size_t(64)}) {
        Bytes input = stream;
        input.insert(input.end(), junk, 0x5A);
        Decoded d = streams.decode(input, 1 << 20);
        EXPECT_EQ(d.result, c.result) << "junk " << junk;
        if (c.result == 0) {
            EXPECT_EQ(d.output, expected) << "junk " << junk;
            EXPECT_EQ(d.inputLeft, int32_t(junk)) << "junk " << junk;
        }
        EXPECT_EQ(host::liveBlocks(), liveBefore) << "tables left allocated";
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, InflateCrafted, ::testing::ValuesIn(cases), caseName<Case>);

class Inflate : public ::testing::Test {
  protected:
    MemoryModeStreams streams;
    void SetUp() override { host::reset(); }
    void TearDown() override { host::reset(); }
};

// A stream cut short used to be decoded on from its repeated last byte: here
// the last byte, repeated, is eight bits of the literal 'a' again and again,
// so the decoder would write 'a' for ever. It stops with bad data instead.
TEST_F(Inflate, TruncatedStreamStopsInsteadOfRepeatingItsLastByte) {
    BitWriter w;
    putFixedHeader(w, true);
    for (int i = 0; i < 100; i++)
        fixedLiteralCode().put(w, 'a');
    Bytes cut(w.bytes.begin(), w.bytes.begin() + 40);
    ASSERT_EQ(cut[38], cut[39]); // the repeated byte continues the literals
    Decoded d = streams.decode(cut, 1 << 20);
    EXPECT_EQ(d.result, 1);
    EXPECT_TRUE(d.output.empty()); // a failed stream hands on no partial window
}

// The same through a fixed-code stream whose source ends in the middle of a
// long run of matches: the output stays bounded.
TEST_F(Inflate, TruncatedRunOfMatchesStops) {
    BitWriter w;
    putFixedHeader(w, false);
    fixedLiteralCode().put(w, 'z');
    for (int i = 0; i < 200; i++)
        putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 258, 1);
    Bytes cut(w.bytes.begin(), w.bytes.end() - 3);
    Decoded d = streams.decode(cut, 1 << 20);
    EXPECT_NE(d.result, 0);
}

// The window keeps the previous stream's last bytes: a match into them (a
// crafted entry that would carry the bytes of the entry before it) is refused,
// whether the stream has written anything of its own first or not.
TEST_F(Inflate, MatchIntoThePreviousStreamsBytesIsRefused) {
    const Bytes secret = randomBytes(300, 11);
    BitWriter first;
    putStored(first, true, secret);
    for (unsigned own : {0u, 1u, 20u}) {
        BitWriter w;
        putFixedHeader(w, true);
        for (unsigned i = 0; i < own; i++)
            fixedLiteralCode().put(w, 'o');
        putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 258, own + 258);
        fixedLiteralCode().put(w, 256);
        Decoded a = streams.decode(first.bytes, 1 << 20);
        ASSERT_EQ(a.result, 0);
        ASSERT_EQ(a.output, secret);
        Decoded d = streams.decode(w.bytes, 1 << 20);
        EXPECT_EQ(d.result, inflateBadData) << "own bytes " << own;
        EXPECT_TRUE(d.output.empty()) << "own bytes " << own;
    }
}

// Literals followed by a match, at every distance from the end of the input
// and from the start of the block: the fast gear, which reads ahead a word at
// a time, never reads past the input (the sanitized build checks every read),
// and the output is the same wherever it hands over to the careful gear.
TEST_F(Inflate, LiteralsThenMatchNearTheEndOfTheInput) {
    for (unsigned lead = 0; lead < 4; lead++)
        for (unsigned tail = 0; tail < 40; tail++) {
            BitWriter w;
            Bytes expected;
            putFixedHeader(w, true);
            auto literal = [&](uint8_t c) {
                fixedLiteralCode().put(w, c);
                expected.push_back(c);
            };
            for (unsigned i = 0; i < lead; i++)
                literal(uint8_t('a' + i));
            for (uint8_t c : {'x', 'y', 'z'})
                literal(c);
            putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 20, 3);
            appendMatch(expected, 20, 3);
            for (unsigned i = 0; i < tail; i++)
                literal(uint8_t('k' + i % 5));
            fixedLiteralCode().put(w, 256);
            Decoded d = streams.decode(w.bytes, 1 << 20);
            EXPECT_EQ(d.result, 0) << "lead " << lead << " tail " << tail;
            EXPECT_EQ(d.output, expected) << "lead " << lead << " tail " << tail;
            EXPECT_EQ(d.inputLeft, 0) << "lead " << lead << " tail " << tail;
        }
}

// A match in the window's second pass that ends near the window's end, for
// lengths on both sides of each short copy and for a run (a gear's copy
// writes whole words past the match and puts the window's bytes there
// back), followed by a match
// at distance 32,768, which reads the previous pass's bytes right after the
// first: they are still the previous pass's. Literals behind keep the input
// long enough for the fast gear.
TEST_F(Inflate, MatchEndingNearTheWindowEndLeavesThePreviousPassAfterIt) {
    const Bytes first = randomBytes(2 * 32768, 12);
    for (unsigned distance : {1u, 5u})
        for (unsigned length : {3u, 4u, 8u, 9u, 16u, 17u, 32u, 33u})
            for (unsigned end = 32768 - 40; end <= 32768 + 2; end++) {
                // Each buffer allocated once: the i386 tests run under QEMU,
                // whose address space many large blocks would use up.
                BitWriter w;
                w.bytes.reserve(first.size() + 256);
                Bytes expected;
                expected.reserve(first.size() + 256);
                expected.assign(first.begin(), first.begin() + 32768 + end - length);
                putStored(w, false, expected);
                putFixedHeader(w, true);
                putMatch(w, fixedLiteralCode(), fixedDistanceCode(), length, distance);
                appendMatch(expected, length, distance);
                putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 40, 32768);
                appendMatch(expected, 40, 32768);
                for (unsigned i = 0; i < 40; i++) {
                    fixedLiteralCode().put(w, 'a' + i % 7);
                    expected.push_back(uint8_t('a' + i % 7));
                }
                fixedLiteralCode().put(w, 256);
                Decoded d = streams.decode(w.bytes, expected.size());
                EXPECT_EQ(d.result, 0)
                    << "distance " << distance << " length " << length << " end " << end;
                EXPECT_TRUE(d.output == expected)
                    << "distance " << distance << " length " << length << " end " << end;
            }
}

// The block of tables that cannot be allocated ends the stream as out of
// memory, with nothing left allocated; a stream of stored blocks alone needs
// no tables and allocates nothing.
TEST_F(Inflate, TableAllocationFailureReportsOutOfMemoryAndLeavesNothingAllocated) {
    BitWriter w;
    putDynamic(w, abLiterals, {1});
    Code lit(abLiterals);
    lit.put(w, 'A');
    lit.put(w, 256);
    const int liveBefore = host::liveBlocks();
    host::failCall("LocalAlloc", 1);
    Decoded d = streams.decode(w.bytes, 1 << 16);
    EXPECT_EQ(d.result, inflateOutOfMemory);
    EXPECT_EQ(host::liveBlocks(), liveBefore);

    host::failCall("LocalAlloc", 1, true);
    BitWriter stored;
    putStored(stored, true, Bytes{'s', 't'});
    d = streams.decode(stored.bytes, 16);
    EXPECT_EQ(d.result, inflateDone);
    EXPECT_EQ(d.output, (Bytes{'s', 't'}));
}

// A decoder's user that keeps the state from stream to stream, as a run does:
// the state first, the output collected.
struct KeptState {
    InflateState inflate{};
    Bytes output;
};
int noMoreInput(InflateState*, uint16_t*) {
    return 0;
}
void collectOutput(InflateState* state, uint32_t n) {
    KeptState* kept = reinterpret_cast<KeptState*>(state);
    kept->output.insert(kept->output.end(), state->window, state->window + n);
}
const InflateStreams keptStreams = {noMoreInput, collectOutput, nullptr};

// A state that keeps its block of tables decodes stream after stream, fixed
// and dynamic blocks alike, with the one allocation its first Huffman block
// made, until the block is given back.
TEST_F(Inflate, OneBlockOfTablesServesEveryStreamOfAState) {
    BitWriter fixedStream;
    putFixedHeader(fixedStream, true);
    for (unsigned symbol : {unsigned('F'), unsigned('i'), unsigned('x'), 256u})
        fixedLiteralCode().put(fixedStream, symbol);
    BitWriter dynamicStream;
    putDynamic(dynamicStream, abLiterals, {1});
    Code lit(abLiterals);
    for (unsigned symbol : {unsigned('A'), unsigned('B'), 256u})
        lit.put(dynamicStream, symbol);
    const unsigned allocationsBefore = host::callCount("LocalAlloc");
    KeptState kept;
    kept.inflate.window = streams.window.data();
    kept.inflate.streams = &keptStreams;
    for (int round = 0; round < 3; round++)
        for (const Bytes* stream : {&fixedStream.bytes, &dynamicStream.bytes}) {
            kept.output.clear();
            kept.inflate.inputNext = stream->data();
            kept.inflate.inputAvail = int32_t(stream->size());
            ASSERT_EQ(decodeDeflate(&kept.inflate), inflateDone) << "round " << round;
            EXPECT_EQ(kept.output,
                      stream == &fixedStream.bytes ? (Bytes{'F', 'i', 'x'}) : (Bytes{'A', 'B'}));
        }
    EXPECT_EQ(host::callCount("LocalAlloc") - allocationsBefore, 1u);
    EXPECT_NE(kept.inflate.tables, nullptr);
    releaseInflateTables(&kept.inflate);
    EXPECT_EQ(kept.inflate.tables, nullptr);
    EXPECT_EQ(host::liveBlocks(), 0);
    releaseInflateTables(&kept.inflate); // none to give back: nothing happens
}

// One block of a stream for the kept tables below, long enough that the
// fast gear decodes most of it from its views:
//   F  the fixed code: literals and a match;
//   D  a dynamic code of its own (a, b, c, end of block, length 3; distances
//      1 and 2): literals and short matches;
//   X  a dynamic header whose code lengths run past their end, found after
//      the code-length code has been built where the literal/length code goes.
void putKeptBlock(BitWriter& w, char kind, bool last, Bytes& expected) {
    if (kind == 'F') {
        putFixedHeader(w, last);
        for (unsigned i = 0; i < 120; i++) {
            fixedLiteralCode().put(w, 'F' + i % 9);
            expected.push_back(uint8_t('F' + i % 9));
        }
        putMatch(w, fixedLiteralCode(), fixedDistanceCode(), 10, 5);
        appendMatch(expected, 10, 5);
        fixedLiteralCode().put(w, 256);
        return;
    }
    w.putBits(last, 1);
    w.putBits(2, 2);
    if (kind == 'X') {
        putDynamicHeader(w, 0, 0, {{18, 127}, {18, 127}}); // 276 of 258 lengths
        return;
    }
    const std::vector<unsigned> literals =
        lengthsWith(258, {{'a', 2}, {'b', 2}, {'c', 2}, {256, 3}, {257, 3}});
    const std::vector<unsigned> distances = {1, 1};
    std::vector<unsigned> all = literals;
    all.insert(all.end(), distances.begin(), distances.end());
    putDynamicHeader(w, 1, 1, plainLengthSteps(all));
    const Code lit(literals), dist(distances);
    for (unsigned i = 0; i < 120; i++) {
        lit.put(w, 'a' + i % 3);
        expected.push_back(uint8_t('a' + i % 3));
        if (i % 10 == 9) {
            putMatch(w, lit, dist, 3, 1 + i % 2);
            appendMatch(expected, 3, 1 + i % 2);
        }
    }
    lit.put(w, 256);
}

struct KeptCase {
    const char* name;
    std::vector<const char*> streams; // the blocks of each stream, in order
};

// The fixed code's tables and views stay in the block of tables for the
// fixed blocks that follow, in the same stream or the next, until a dynamic
// block builds over them: also one that fails after building its
// code-length code there.
const KeptCase keptCases[] = {
    {"FixedBlocksInARow", {"FF", "F", "F"}},
    {"FixedAfterDynamicInOneStream", {"FDF", "DFDF"}},
    {"FixedAfterDynamicInTheNextStream", {"F", "D", "F", "DD", "F"}},
    {"FixedAfterAFailedDynamicHeader", {"F", "X", "F", "FX", "F"}},
};

using InflateKeptTables = InflateCases<KeptCase>;

TEST_P(InflateKeptTables, EachStreamDecodesAsItWouldAlone) {
    KeptState kept;
    kept.inflate.window = streams.window.data();
    kept.inflate.streams = &keptStreams;
    for (const char* blocks : GetParam().streams) {
        BitWriter w;
        Bytes expected;
        for (const char* kind = blocks; *kind; kind++)
            putKeptBlock(w, *kind, !kind[1], expected);
        const bool fails = std::string(blocks).find('X') != std::string::npos;
        // Junk behind the stream: every block is decoded as a whole.
        Bytes input = w.bytes;
        input.insert(input.end(), 64, 0x5A);
        kept.output.clear();
        kept.inflate.inputNext = input.data();
        kept.inflate.inputAvail = int32_t(input.size());
        EXPECT_EQ(decodeDeflate(&kept.inflate), fails ? inflateBadData : inflateDone) << blocks;
        if (fails) continue;
        EXPECT_EQ(kept.output, expected) << blocks;
        // Each stream alone, with tables of its own, decodes the same.
        EXPECT_EQ(streams.decode(w.bytes, 1 << 16).output, expected) << blocks;
    }
    releaseInflateTables(&kept.inflate);
    EXPECT_EQ(host::liveBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, InflateKeptTables, ::testing::ValuesIn(keptCases),
                         caseName<KeptCase>);

} // namespace
