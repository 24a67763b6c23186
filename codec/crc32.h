// CRC-32 of the ZIP format (CRC-32/ISO-HDLC): reflected polynomial 0xEDB88320,
// register starting at all ones, result complemented, bytes fed low bit first.
//
// The tables are codec's own, built once; the running register is the caller's:
//   uint32_t crc = 0xFFFFFFFF;  crc = crcAccumulate(crc, ...) per piece;  crc = ~crc;
#pragma once

#include <cstdint>

// Fills the tables. Called once at start-up, before the first computation.
void buildCrcTable();

// Register crc with count bytes folded in, in address order; count 0 changes nothing.
uint32_t crcAccumulate(uint32_t crc, const uint8_t* bytes, uint32_t count);

// Bytes that crcAccumulate takes in one step: one table per byte of the step.
constexpr unsigned crcSlices = 16;

// The tables, read by codec alone (crcStep, crcAccumulate), 16 KiB of
// zero-filled memory that buildCrcTable fills: crcTable[0][n] is the register
// obtained by feeding the 8 bits of n into a zero register (the classic table,
// one byte a step); crcTable[k][n] the same followed by k zero bytes, so that
// the bytes of a step that lie k bytes before its end are looked up in row k.
extern uint32_t crcTable[crcSlices][256];

// One table step of register r with byte b.
inline uint32_t crcStep(uint32_t r, uint32_t b) {
    return (r >> 8) ^ crcTable[0][(r ^ b) & 0xFF];
}
