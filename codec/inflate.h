// The DEFLATE decoder: one raw stream (RFC 1951) from EntryInput to EntryOutput.
//
// Bytes come from the entry input (sfx.inputNext / sfx.inputAvail, and
// nextInputByte when that buffer is empty); decoded bytes collect in the 32 KiB
// window sfx.inflateWindow, which goes to flushWindow each time it is full and
// once more, with whatever it holds, after the last block.
#pragma once

#include <cstdint>

// Decodes one whole stream from the current EntryInput source to the current
// EntryOutput sink, both set up by the caller. Results:
//   0  the last block ended and all output went to the sink
//   1  bad data (stored length check, too many codes, a repeat past the end,
//      an incomplete code where that is not accepted, an invalid code, a
//      source that kept answering with its end)
//   2  a block of type 3, or an over-subscribed code
// Out of memory for a table is reported through fatalError and never returns.
// Of the source it takes exactly the stream's bytes: bytes it read ahead and
// did not need go back to the input buffer.
int decodeDeflate();

// One entry of a decoding table, four bytes, read by the decoder as one
// little-endian word (op in bits 0..7, bits in 8..15, value in 16..31).
//
//   op     bits   value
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
// bits: the stream bits this entry accounts for at its own level (for a link:
// the width of the table holding it).
//
// Every table, first level or sub-table, is one allocation with one hidden
// link in front of its entries; the link is the table allocated after it for
// the same code set, so releasing the first-level table's chain frees the
// whole set, and walking it finds the sub-table of a given place.
struct HuffmanEntry {
    uint8_t op;
    uint8_t bits;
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
// Results: 0 complete (or a single one-bit code, or no code at all);
// 1 incomplete: built, the caller releases it; 2 over-subscribed: nothing built.
// An allocation that fails releases the block's tables and calls fatalError.
int buildHuffmanTables(const uint8_t* lengths, unsigned count, unsigned simpleCount,
                       const uint16_t* bases, const uint8_t* extraBits, HuffmanEntry** table,
                       unsigned* width);

// Frees every table of the chain that starts at table; none is allowed.
void releaseHuffmanTables(HuffmanEntry* table);
