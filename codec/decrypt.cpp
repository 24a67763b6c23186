/*
 * Derives and advances the cipher keys through crcStep, so buildCrcTable must have run before
 * initKeys.
 */
#include "decrypt.h"

#include "crc32.h"

void updateKeys(CipherKeys* keys, uint32_t plain) {
    uint32_t* key = keys->key;
    // Keys 1 and 2 each take in the key just updated, so the order matters.
    key[0] = crcStep(key[0], plain);
    key[1] = (key[1] + (key[0] & 0xFF)) * 134775813u + 1;
    key[2] = crcStep(key[2], key[1] >> 24);
}

uint32_t decryptByte(const CipherKeys* keys) {
    uint32_t t = (keys->key[2] & 0xFFFF) | 2;
    // At most 0xFFFF * 0xFFFE, which still fits 32 bits.
    return ((t * (t ^ 1)) >> 8) & 0xFF;
}

void initKeys(CipherKeys* keys, const char* password) {
    keys->key[0] = 0x12345678;
    keys->key[1] = 0x23456789;
    keys->key[2] = 0x34567890;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(password); *p; p++)
        updateKeys(keys, *p);
}
