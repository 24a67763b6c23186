/*
 * Precomputes eight bitwise steps for each byte value, so accumulation needs one lookup per byte.
 */
#include "crc32.h"

uint32_t crcTable[256];

void buildCrcTable() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t r = 0;
        uint32_t d = n;
        for (int k = 0; k < 8; k++) {
            // Bit k of n meets the register's low bit here.
            r = ((r ^ d) & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
            d >>= 1;
        }
        crcTable[n] = r;
    }
}

uint32_t crcAccumulate(uint32_t crc, const uint8_t* bytes, uint32_t count) {
    const uint32_t* table = crcTable;
    while (count--)
        crc = (crc >> 8) ^ table[(crc ^ *bytes++) & 0xFF];
    return crc;
}
