// Memory mode: the decoder over a DEFLATE blob in memory into a block of
// memory, for the program's own compressed data (the message catalogue and
// the password prompt's template).
#pragma once

#include <cstdint>

// Decodes a raw DEFLATE blob into a zero-filled target of size bytes. Output
// beyond the target is dropped; the result is false then. A decoding table
// that cannot be allocated ends the program with "not enough memory".
bool decodeIntoMemory(const uint8_t* blob, uint32_t length, uint8_t* target, uint32_t size);

// The same decode, giving decodeDeflate's result; the streams are left as the
// decoder left them (sfx.inputNext and inputAvail at the first byte it did not
// take, sfx.outputNext after the last byte written, sfx.outputOverrun set when
// output was dropped).
int decodeBlob(const uint8_t* blob, uint32_t length, uint8_t* target, uint32_t size);
