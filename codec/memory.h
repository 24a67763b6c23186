// Memory mode: the decoder over a DEFLATE blob in memory into a block of
// memory, for the program's own compressed data (the message catalogue and
// the password prompt's template) and for the builder's checks.
#pragma once

#include "inflate.h"

#include <cstdint>

// One decode into memory: the decoder's state (first, so that the sink
// reaches the record) and the bounded target.
struct MemoryDecode {
    InflateState inflate;
    uint8_t* outputNext;
    uint8_t* outputEnd; // the end of the target block
    int outputOverrun;  // output went beyond outputEnd and was dropped
};

// Decodes a raw DEFLATE blob into a zero-filled target of size bytes, with
// window (inflateWindowAlloc bytes) as the decoder's window. Output beyond
// the target is dropped; the result is false then. A block of decoding
// tables that cannot be allocated ends the program with "not enough memory".
bool decodeIntoMemory(uint8_t* window, const uint8_t* blob, uint32_t length, uint8_t* target,
                      uint32_t size);

// The same decode over the caller's record, whose inflate.window the caller
// has set, giving decodeDeflate's result (the decoder's block of tables is
// allocated for this stream alone, and given back); the record is left as the decoder
// left it (inflate.inputNext and inputAvail at the first byte it did not
// take, outputNext after the last byte written, outputOverrun set when output
// was dropped).
InflateResult decodeBlob(MemoryDecode* decode, const uint8_t* blob, uint32_t length,
                         uint8_t* target, uint32_t size);
