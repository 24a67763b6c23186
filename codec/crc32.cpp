#include "crc32.h"

// The words of a step are read in the machine's order, low byte first.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

uint32_t crcTable[crcSlices][256];

void buildCrcTable() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t r = 0;
        uint32_t d = n;
        for (int k = 0; k < 8; k++) {
            r = ((r ^ d) & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
            d >>= 1;
        }
        crcTable[0][n] = r;
    }
    // One zero byte more per row: a byte step over row k-1's entry.
    for (unsigned k = 1; k < crcSlices; k++)
        for (uint32_t n = 0; n < 256; n++)
            crcTable[k][n] = crcStep(crcTable[k - 1][n], 0);
}

// The little-endian word at bytes.
static inline uint32_t wordAt(const uint8_t* bytes) {
    uint32_t word;
    __builtin_memcpy(&word, bytes, 4);
    return word;
}

// The four bytes of word, which lie `last` bytes and more before the step's
// end: the first byte in the row of its distance from the end.
static inline uint32_t lookUpWord(uint32_t word, unsigned last) {
    return crcTable[last + 3][word & 0xFF] ^ crcTable[last + 2][(word >> 8) & 0xFF] ^
           crcTable[last + 1][(word >> 16) & 0xFF] ^ crcTable[last][word >> 24];
}

// Format notes: the register is linear over the bytes fed, so a step of
// sixteen bytes is the exclusive-or of each byte's own contribution, looked up
// in the row of its distance from the step's end; the register itself is
// folded into the first four bytes. Single bytes take the byte step after the
// last whole step; x86 loads words from any address.
uint32_t crcAccumulate(uint32_t crc, const uint8_t* bytes, uint32_t count) {
    while (count >= crcSlices) {
        crc = lookUpWord(wordAt(bytes) ^ crc, 12) ^ lookUpWord(wordAt(bytes + 4), 8) ^
              lookUpWord(wordAt(bytes + 8), 4) ^ lookUpWord(wordAt(bytes + 12), 0);
        bytes += crcSlices;
        count -= crcSlices;
    }
    while (count--)
        crc = crcStep(crc, *bytes++);
    return crc;
}
