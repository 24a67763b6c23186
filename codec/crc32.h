// CRC-32 of the ZIP format (CRC-32/ISO-HDLC): reflected polynomial 0xEDB88320,
// register starting at all ones, result complemented, bytes fed low bit first.
//
// The table is codec's own, built once; the running register is the caller's:
//   uint32_t crc = 0xFFFFFFFF;  crc = crcAccumulate(crc, ...) per piece;  crc = ~crc;
#pragma once

#include <cstdint>

// Fills the table. Called once at start-up, before the first computation.
void buildCrcTable();

// Register crc with count bytes folded in, in address order; count 0 changes nothing.
uint32_t crcAccumulate(uint32_t crc, const uint8_t* bytes, uint32_t count);

// The table, read by codec alone (crcStep, crcAccumulate).
extern uint32_t crcTable[256];

// One table step of register r with byte b.
inline uint32_t crcStep(uint32_t r, uint32_t b) {
    return (r >> 8) ^ crcTable[(r ^ b) & 0xFF];
}
