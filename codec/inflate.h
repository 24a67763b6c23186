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
struct InflateTables;

struct InflateStreams {
    // The next input byte into *cell, returning 8; or 0 at the end of the
    // input. Called only when the input view is empty; a source that refills
    // the view sets inputNext and inputAvail past the byte it returns.
    int (*nextByte)(InflateState* state, uint16_t* cell);
    // Takes the first n bytes of the window as decoded output.
    void (*flush)(InflateState* state, uint32_t n);
    // Null where the whole input is in the view from the start. Otherwise:
    // moves the view's unread bytes to the start of the source's buffer and
    // loads the source's next piece behind them, so that the fast gear goes on
    // where a piece ends; returns the bytes loaded. At the end of the source it
    // returns 0 and leaves the view as it was. The view never holds more than
    // a piece's bytes: the kept bytes come off the piece loaded behind them.
    uint32_t (*moreInput)(InflateState* state);
};

// The decoder's state: the input view, the window, the bit buffer and the
// block of decoding tables (the words first, then the smaller fields, so that
// no padding lies between them). The caller sets inputNext, inputAvail,
// window and streams before decodeDeflate, and tables to none before its
// first stream; the rest is the decoder's.
struct InflateState {
    const uint8_t* inputNext;
    uint8_t* window;                  // inflateWindowAlloc bytes (base/sizes.h)
    uintptr_t bitBuffer;              // a machine word: the decoder refills it a word at a time
    const uint8_t* inputSegmentStart; // first input byte that can still be handed back
    InflateTables* tables;            // one block for every table: see releaseInflateTables
    const InflateStreams* streams;    // the source and sink of the stream being decoded
    int32_t inputAvail;
    uint16_t windowPos;
    uint16_t bitCount;
    uint16_t fetchedByte;
    uint16_t inputPastEnd; // fetches the source answered with its end
    uint8_t windowFilled;  // the stream's output has filled the window: every distance reaches it
    uint8_t sourceDrained; // moreInput has answered with the end of the source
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
    inflateOutOfMemory = 3, // the block of decoding tables could not be allocated
};

// Decodes one whole stream from the state's source to its sink. Of the source
// it takes exactly the stream's bytes: bytes it read ahead and did not need go
// back to the input view.
//
// The decoding tables of every block are built in place in one block of
// memory sized for the largest code sets: the first block with Huffman codes
// allocates it, once, and it stays in the state for the blocks and streams
// that follow, so that a run of many small files allocates it once.
InflateResult decodeDeflate(InflateState* state);

// Gives back the state's block of decoding tables, if it has one: at the end
// of the decoder's user's work, and when an unwind abandoned a stream.
void releaseInflateTables(InflateState* state);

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
//   00100000  (32)     bits (tttt, or 16 for op 32); value = where the
//                      sub-table starts, in entries from the first-level
//                      table's first
//   01100011  (99)     an invalid code
// bits: for a code, its whole length from its first bit, at whatever level
// the entry lies, so one shift consumes it; for a link, the bits from the
// code's first bit to those that index the sub-table it leads to.
//
// The tables of one code set lie in one array: the first-level table first,
// then its sub-tables in the order they were opened.
struct HuffmanEntry {
    uint8_t bits;
    uint8_t op;
    uint16_t value;
};
static_assert(sizeof(HuffmanEntry) == 4);

constexpr uint8_t opEndOfBlock = 15;
constexpr uint8_t opLiteral = 16;
constexpr uint8_t opInvalid = 99;

// Builds the decoding tables of one code set into table: count code lengths
// (0 = unused symbol, at most 288 symbols, lengths up to 16; a stream's are
// 15 at most). Symbols below
// simpleCount are literals (below 256) or the end of a block; symbol s from
// simpleCount on decodes to bases[s - simpleCount] with
// extraBits[s - simpleCount] extra bits. *width is the wanted first-level
// width on entry and the width used on return; *entries receives the number of
// entries the tables take. A set without any code gets a first-level table of
// one invalid entry, width 0. An incomplete set is built only when
// incompleteAccepted: the decoder refuses the others, and their tables could
// take far more room than any set it uses. Results: the TableResult values.
enum TableResult {
    tablesComplete = 0,       // complete, or a single one-bit code, or no code at all
    tablesIncomplete = 1,     // built only when incompleteAccepted
    tablesOverSubscribed = 2, // nothing built
};
TableResult buildHuffmanTables(const uint8_t* lengths, unsigned count, unsigned simpleCount,
                               const uint16_t* bases, const uint8_t* extraBits,
                               bool incompleteAccepted, HuffmanEntry* table, unsigned* width,
                               unsigned* entries);
