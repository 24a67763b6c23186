#include "decrypt.h"

#include "crc32.h"

void updateKeys(uint32_t plain) {
    uint32_t* keys = sfx.cipherKeys;
    keys[0] = crcStep(keys[0], plain);
    keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
    keys[2] = crcStep(keys[2], keys[1] >> 24);
}

uint32_t decryptByte() {
    uint32_t t = (sfx.cipherKeys[2] & 0xFFFF) | 2;
    return ((t * (t ^ 1)) >> 8) & 0xFF;
}

void initKeys(const char* password) {
    sfx.cipherKeys[0] = 0x12345678;
    sfx.cipherKeys[1] = 0x23456789;
    sfx.cipherKeys[2] = 0x34567890;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(password); *p; p++)
        updateKeys(*p);
}
