#include "crc32.h"

void buildCrcTable() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t r = 0;
        uint32_t d = n;
        for (int k = 0; k < 8; k++) {
            r = ((r ^ d) & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
            d >>= 1;
        }
        sfx.crcTable[n] = r;
    }
}

void crcAccumulate(const uint8_t* bytes, uint32_t count) {
    uint32_t r = sfx.crcValue;
    const uint32_t* table = sfx.crcTable;
    while (count--)
        r = (r >> 8) ^ table[(r ^ *bytes++) & 0xFF];
    sfx.crcValue = r;
}
