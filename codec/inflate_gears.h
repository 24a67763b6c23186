// What the decoder's two gears share (inflate.cpp, the careful gear, the
// tables and the blocks; inflate_fast.cpp, the fast gear): the format's
// numbers and tables, the limits, the table entries' words, the bit state
// kept in locals, and the block of tables; the bit word and which gears are
// built come from decoder_config.h. Only codec/ includes this.
#pragma once

#include "decoder_config.h"
#include "inflate.h"

#include "../base/sizes.h"
#include "../platform/win32.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the bit buffer is filled little-endian");

namespace {

static_assert(sizeof(BitWord) <= sizeof(uintptr_t), "s->bitBuffer holds the bit word");
constexpr unsigned wordBytes = sizeof(BitWord);
constexpr unsigned wordBits = 8 * wordBytes;

// --- the format (RFC 1951) ---

// Its numbers, under the names zlib's puff gives them, and zlib's deflate.h
// where puff writes the number out.
constexpr unsigned MAXBITS = 15;                     // the longest code a stream sends
constexpr unsigned MAXLCODES = 286;                  // the most literal/length codes in a header
constexpr unsigned MAXDCODES = 30;                   // the most distance codes in a header
constexpr unsigned MAXCODES = MAXLCODES + MAXDCODES; // the most code lengths a header sends
constexpr unsigned FIXLCODES = 288;                  // the fixed literal/length code's symbols
constexpr unsigned LITERALS = 256;                   // the literal bytes, symbols 0..255
constexpr unsigned END_BLOCK = 256;                  // the symbol that ends a block
constexpr unsigned BL_CODES = 19;                    // the code-length code's symbols

// The first length symbol: the literals and the end of a block come before
// it (a literal/length code's symbols without extra bits), and a dynamic
// header sends at least this many literal/length lengths.
constexpr unsigned firstLengthSymbol = END_BLOCK + 1;
// The code-length symbols from this one on repeat a length: 16 the previous
// one, 17 and 18 zeros. The code-length code's own codes are 7 bits at most
// (its lengths are sent in 3 bits), and so are a repeat's extra bits.
constexpr unsigned firstRepeatSymbol = 16;
constexpr unsigned maxCodeLengthCodeBits = 7;
constexpr unsigned maxRepeatExtraBits = 7;
constexpr unsigned maxMatch = 258;
constexpr unsigned windowMask = inflateWindowSize - 1;

// The table builder takes lengths up to one more than a stream sends.
constexpr unsigned maxCodeBits = MAXBITS + 1;

// Widths of the first-level tables.
constexpr unsigned dynamicLiteralWidth = 9;
constexpr unsigned dynamicDistanceWidth = 6;
constexpr unsigned fixedLiteralWidth = 7;
constexpr unsigned fixedDistanceWidth = 5;
constexpr unsigned codeLengthWidth = maxCodeLengthCodeBits; // one level: its longest code

// Table levels of one code set: every level but the last takes a whole
// first-level width (5 bits at least whenever there is a second level), so
// codes of up to 16 bits need at most 1 + ceil(11 / 5) = 4 levels.
constexpr unsigned maxLevels = 4;

// A source that has answered with its end more often than this has run out
// under a stream that does not end: a well-formed stream reads at most one
// byte past its end.
constexpr unsigned pastEndLimit = 4;

// One turn of the fast gear reads 15 bytes at most from where it starts: a
// 64-bit word is refilled twice at most (after literals, and after a match),
// and a refill reads 8 bytes and takes 7 at most; a 32-bit word four times at
// most, each reading 4 bytes and taking 3 at most.
constexpr int32_t fastInputMargin = 16;
// The fast gear refills once more before its first turn, which may move the
// input on by a word less one byte.
constexpr int32_t fastEntryMargin = fastInputMargin + wordBytes - 1;
// A turn of the fast gear writes three literals at most before its match
// (whose copy is checked on its own, below), so one that starts here or
// before stays inside the window; a window that it fills exactly is flushed
// when the fast gear hands over.
constexpr unsigned fastWindowLimit = inflateWindowSize - 4;
// A match of up to this many words is copied without a loop or a branch on
// its length (16 bytes in a 32-bit word, where most matches fit, and where a
// branch on the length, which follows the data, costs more than the words).
constexpr unsigned fastCopyWords = wordBytes == 4 ? 4 : 2;
// A match copy in words may read and write fastCopyWords words past the
// match's end: a match that ends here or before stays inside the window's
// allocation. One that ends later is copied byte by byte, the careful way.
constexpr unsigned fastMatchEnd = inflateWindowAlloc - fastCopyWords * wordBytes;
static_assert(fastMatchEnd <= inflateWindowSize);

// Base values and extra bits of the length symbols 257..285 (RFC 1951,
// 3.2.5), and the two symbols 286 and 287 of the fixed code, which decode
// as invalid codes: their extra bits are opInvalid (99), which the table
// builder takes as their entries' op.
const uint16_t lengthBases[FIXLCODES - firstLengthSymbol] = {
    3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint8_t lengthExtraBits[FIXLCODES - firstLengthSymbol] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
static_assert(opInvalid == 99, "the fixed code's symbols 286 and 287 are invalid");
// Base values and extra bits of the distance symbols 0..29.
const uint16_t distanceBases[MAXDCODES] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distanceExtraBits[MAXDCODES] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic header sends the code-length code's lengths.
const uint8_t codeLengthOrder[BL_CODES] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
// Entry n keeps the low n bits.
const uint16_t bitMask[maxCodeBits + 1] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                           0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                           0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

inline BitWord loadWord(const uint8_t* p) {
    BitWord w;
    __builtin_memcpy(&w, p, sizeof w);
    return w;
}

inline void storeWord(uint8_t* p, BitWord w) {
    __builtin_memcpy(p, &w, sizeof w);
}

// A table entry as one word (see HuffmanEntry): held in a register, it is not
// read again after a byte of output is stored.
inline uint32_t entryWord(const HuffmanEntry* e) {
    uint32_t w;
    __builtin_memcpy(&w, e, sizeof w);
    return w;
}

inline unsigned entryOp(uint32_t word) {
    return (word >> 8) & 0xFF;
}

inline unsigned entryValue(uint32_t word) {
    return word >> 16;
}

// Hands the first n bytes of the window to the sink as decoded output. Before
// the last block's output the window is handed on only when it is full: from
// then on the stream has written 32 KiB or more, as far back as any distance
// reaches (the flag set by the last hand-over is never read).
inline void emitWindow(InflateState* s, uint32_t n) {
    s->windowFilled = 1;
    s->streams->flush(s, n);
}

// Whether a match at distance reaches back before the stream's first byte of
// output, into what an earlier stream left in the window (or the zeros of a
// fresh one): no encoder writes such a match, so the stream is damaged.
inline bool reachesBeforeStream(InflateState* s, unsigned distance, unsigned windowPos) {
    return distance > windowPos && !s->windowFilled;
}

// --- bits, a word at a time ---

// Fills the bit buffer to a word less 8 bits or more (56 of 64, 24 of 32)
// from in, taking whole bytes: it reads a whole word there, so at least a
// word's bytes must follow in. The bits
// above count are then the start of the next byte, which the next refill (or
// needBits) ORs in again unchanged. Only count's low 6 (or 5) bits are read. A macro
// over the locals bits, count and in, where the bit state is kept while it
// is worked on (the fast gear measures slower with an inline function here).
#define REFILL_BITS()                                                                              \
    do {                                                                                           \
        bits |= loadWord(in) << (count & (wordBits - 1));                                          \
        in += (wordBits - 1 - (count & (wordBits - 1))) >> 3;                                      \
        count |= wordBits - 8;                                                                     \
    } while (0)

// Puts a bit state kept in locals back into the state: the input taken up to in.
inline void storeBitState(InflateState* s, BitWord bits, unsigned count, const uint8_t* in) {
    if (in != s->inputNext) s->fetchedByte = in[-1];
    s->inputAvail -= int32_t(in - s->inputNext);
    s->inputNext = in;
    s->bitBuffer = bits;
    s->bitCount = uint16_t(count & (wordBits - 1));
}

// Follows the links from an entry word whose op is above opLiteral through
// the sub-tables, indexing each with the bits that lie past its link's bits,
// to the word of the code's entry, or of an invalid one. Nothing is consumed:
// the entry found accounts for the whole code. The bit state stays with the
// caller, in registers.
// The stub, whose size counts, keeps one copy of it: it is the slow path.
#if TOLVEX_DECODER_AS_STUB
[[gnu::noinline]]
#endif
inline uint32_t
followLinks(uint32_t entry, const HuffmanEntry* table, BitWord bits) {
    do {
        if (entryOp(entry) == opInvalid) break;
        entry = entryWord(table + entryValue(entry) +
                          ((bits >> (entry & 0xFF)) & bitMask[entryOp(entry) - opLiteral]));
    } while (entryOp(entry) > opLiteral);
    return entry;
}

// The entry of the code in the low bits of bits, from the tables of a code
// set: the first-level entry, or the one its links lead to (opInvalid for an
// invalid code). All the bits the code needs must be there. The fast gear's
// slow path: out of line in the stub, whose size counts.
#if TOLVEX_DECODER_AS_STUB
[[gnu::noinline]]
#endif
inline uint32_t
lookUpCode(const HuffmanEntry* table, BitWord mask, BitWord bits) {
    uint32_t entry = entryWord(table + (bits & mask));
    return entryOp(entry) > opLiteral ? followLinks(entry, table, bits) : entry;
}

} // namespace

// --- the fast gear's views ---

// The fast gear looks codes up in views of the block's code sets: wider
// tables of a single level, filled while the tables are built, whose entries
// tell in one word what the fast gear needs. A code that a view's width does
// not settle (a longer code, the end of the block, an invalid code) is marked
// slow there and looked up in the tables themselves. The views live in the
// block of tables, next to the tables they stand for.
//
// A view entry:
//   bits 0..7    the bits to consume: the code's length plus its extra bits
//   bits 8..11   the code's length, where its extra bits start
//   bit  15      slow: look the code up in the tables
//   bits 16..30  the literal, or the base of a length or distance
//   bit  31      a literal
constexpr unsigned literalViewBits = 11;
constexpr unsigned distanceViewBits = 8;
constexpr uint32_t viewSlow = 0x8000;
constexpr uint32_t viewLiteral = 0x80000000;

struct Views {
    uint32_t literal[fastGearBuilt ? 1u << literalViewBits : 1];
    uint32_t distance[fastGearBuilt ? 1u << distanceViewBits : 1];
};

// The view entry of a code of len bits, no longer than its view's width,
// that decodes as op and value (as in its HuffmanEntry).
inline uint32_t viewEntry(unsigned op, unsigned value, unsigned len) {
    if (op == opInvalid || op == opEndOfBlock) return viewSlow;
    if (op == opLiteral) return viewLiteral | value << 16 | len;
    return value << 16 | len << 8 | (len + op);
}

// Room for the tables of one code set, in entries: the most that
// buildHuffmanTables takes for a set the decoder builds, as
// tools/huffman_room.cpp counts it (run it after any change to the layout of
// the tables). A dynamic literal/length code (286 symbols, codes of up to 15
// bits, width 9) takes 852 at most: its sub-tables are never wider than 6
// bits, so it is laid out as zlib lays it out, and zlib's count for that case
// holds. The fixed one takes 392, the code-length code 128. A dynamic
// distance code (30 symbols, width 6) takes 154 at most, counted over all of
// its 4,309,772 complete codes; the fixed one 32.
constexpr unsigned literalTableRoom = 852;
constexpr unsigned distanceTableRoom = 154;

// The decoder's one block of tables, allocated by the first block with
// Huffman codes and kept in the state (InflateState::tables) for the blocks
// and streams that follow: the code sets of the block being decoded, built
// in place, and the fast gear's views of them. Its code-length code is built
// where the literal/length code goes after it. The fixed code's sets and
// views, once built, stay for the fixed blocks that follow, in this stream
// or the next, until a dynamic block builds over them: fixedBuilt says they
// are there (set when both are built, cleared before a dynamic block's
// first build, zero in a fresh block).
struct InflateTables {
    HuffmanEntry literal[literalTableRoom];
    HuffmanEntry distance[distanceTableRoom];
    BitWord literalMask;
    BitWord distanceMask;
    BitWord fixedBuilt;
    Views views;
};

// What the fast gear gives when it hands over to the careful gear, the block
// not yet ended: below every InflateResult.
constexpr int handOverToCarefulGear = -1;

// The fast gear: symbols while the input buffer holds fastInputMargin bytes
// or more at the start of a turn (fastEntryMargin when it starts) and the
// window has room for a turn. handOverToCarefulGear when it leaves the rest
// of the block to the careful gear, else the block's result as decodeSymbols
// gives it: inflateDone at the end of the block, inflateBadData for an
// invalid code or a match that reaches back before the stream's first byte.
int runFastGear(InflateState* s);
// The careful gear's match copy, byte by byte, wrapping at the window's end and
// flushing the full window on the way: the fast gear's copy near that end.
void copyMatchNearWindowEnd(InflateState* s, unsigned distance, unsigned length);
