// The DEFLATE decoder: one raw stream (RFC 1951) from a source to a sink that
// the caller supplies, over a state record that the caller owns.
//
// Bytes come from the input view (inputNext / inputAvail of the state), and
// from the source's nextByte when that view is empty; decoded bytes collect in
// the 32 KiB window the state points to, which goes to the sink's flush each
// time it is full and once more, with whatever it holds, after the last block.
// The entry streams (extract/) and the memory mode (memory.h) are such pairs;
// each embeds the state as the first member of its own record, so its
// callbacks reach that record from the state they are given.
#pragma once

#include <cstdint>

struct HuffmanEntry;
struct InflateState;

struct InflateStreams {
    // The next input byte into *cell, returning 8; or 0 at the end of the
    // input. Called only when the input view is empty; a source that refills
    // the view sets inputNext and inputAvail past the byte it returns.
    int (*nextByte)(InflateState* state, uint16_t* cell);
    // Takes the first n bytes of the window as decoded output.
    void (*flush)(InflateState* state, uint32_t n);
};

// The decoder's state: the input view, the window, the bit buffer and the
// code sets of the block being decoded (the words first, then the smaller
// fields, so that no padding lies between them). The caller sets inputNext,
// inputAvail, window and streams before decodeDeflate; the rest is the
// decoder's.
struct InflateState {
    const uint8_t* inputNext;
    uint8_t* window;                  // inflateWindowAlloc bytes (base/sizes.h)
    uintptr_t bitBuffer;              // a machine word: the decoder refills it a word at a time
    const uint8_t* inputSegmentStart; // first input byte that can still be handed back
    HuffmanEntry* blockTables[2];     // the code sets of the block being decoded
    const InflateStreams* streams;    // the source and sink of the stream being decoded
    int32_t inputAvail;
    uint16_t windowPos;
    uint16_t bitCount;
    uint16_t fetchedByte;
    uint16_t inputPastEnd; // fetches the source answered with its end
    uint8_t windowFilled;  // the stream's output has filled the window: every distance reaches it
};

// Results of decodeDeflate.
enum InflateResult {
    inflateDone = 0,        // the last block ended and all output went to the sink
    inflateBadData = 1,     // stored length check, too many codes, a repeat past the
                            // end, an incomplete code where that is not accepted, an
                            // invalid code, a match that reaches back before the
                            // stream's first byte, a source that kept answering with
                            // its end
    inflateBadBlock = 2,    // a block of type 3, or an over-subscribed code
    inflateOutOfMemory = 3, // a decoding table could not be allocated
};

// Decodes one whole stream from the state's source to its sink. Of the source
// it takes exactly the stream's bytes: bytes it read ahead and did not need go
// back to the input view. The block tables are none when it starts and when
// it returns.
InflateResult decodeDeflate(InflateState* state);

// Releases the code sets of the block being decoded: those of a stream that an
// unwind abandoned, which the run frame gives back.
void releaseBlockTables(InflateState* state);

// One entry of a decoding table, four bytes, read by the decoder as one
// little-endian word (bits in bits 0..7, op in 8..15, value in 16..31): the
// low byte is the shift that consumes the entry's code.
//
//   bits   op     value
//   8      8      16
//
// op:
//   0000eeee  (0..13)  a length or distance code: eeee extra bits, value = base
//   00001111  (15)     end of block
//   00010000  (16)     a literal: value = the byte (a code-length code uses it
//                      for its symbols 0..18)
//   0001tttt  (17..31) a link to a sub-table indexed by the following op - 16
//   00100000  (32)     bits (tttt, or 16 for op 32); value = the sub-table's
//                      place in its chain (the first-level table is 0)
//   01100011  (99)     an invalid code
// bits: for a code, its whole length from its first bit, at whatever level
// the entry lies, so one shift consumes it; for a link, the bits from the
// code's first bit to those that index the sub-table it leads to.
//
// Every table, first level or sub-table, is one allocation with one hidden
// link in front of its entries; the link is the table allocated after it for
// the same code set, so releasing the first-level table's chain frees the
// whole set, and walking it finds the sub-table of a given place.
struct HuffmanEntry {
    uint8_t bits;
    uint8_t op;
    uint16_t value;
};
static_assert(sizeof(HuffmanEntry) == 4);

// The hidden link in front of a table's entries.
struct HuffmanLink {
    HuffmanEntry* next;
};

constexpr uint8_t opEndOfBlock = 15;
constexpr uint8_t opLiteral = 16;
constexpr uint8_t opInvalid = 99;

// Builds the decoding tables of one code set: count code lengths (0 = unused
// symbol, at most 288 symbols, lengths up to 16). Symbols below simpleCount
// are literals (below 256) or the end of a block; symbol s from simpleCount on
// decodes to bases[s - simpleCount] with extraBits[s - simpleCount] extra bits.
// *width is the wanted first-level width on entry and the width used on return.
// *table receives the first-level table, or none for a set without any code.
// Results: the TableResult values.
enum TableResult {
    tablesComplete = 0,       // complete, or a single one-bit code, or no code at all
    tablesIncomplete = 1,     // built: the caller releases it
    tablesOverSubscribed = 2, // nothing built
    tablesOutOfMemory = 3,    // an allocation failed: what was built of the set is in
                              // *table, and the caller releases it
};
TableResult buildHuffmanTables(const uint8_t* lengths, unsigned count, unsigned simpleCount,
                               const uint16_t* bases, const uint8_t* extraBits,
                               HuffmanEntry** table, unsigned* width);

// Frees every table of the chain that starts at table; none is allowed.
void releaseHuffmanTables(HuffmanEntry* table);
