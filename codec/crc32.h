// CRC-32 of the ZIP format (CRC-32/ISO-HDLC): reflected polynomial 0xEDB88320,
// register starting at all ones, result complemented, bytes fed low bit first.
//
// The table and the running register live in SfxState (crcTable, crcValue).
// Callers own the start and the end of a computation:
//   sfx.crcValue = 0xFFFFFFFF;  crcAccumulate(...) per piece;  sfx.crcValue = ~sfx.crcValue;
#pragma once

#include <cstdint>

// Fills sfx.crcTable. Called once at start-up, before the first computation.
void buildCrcTable();

// One table step of register r with byte b; touches no state but the table.
inline uint32_t crcStep(uint32_t r, uint32_t b);

// Folds count bytes into sfx.crcValue in address order; count 0 changes nothing.
void crcAccumulate(const uint8_t* bytes, uint32_t count);

#include "../base/sfx_state.h"

inline uint32_t crcStep(uint32_t r, uint32_t b) {
    return (r >> 8) ^ sfx.crcTable[(r ^ b) & 0xFF];
}
