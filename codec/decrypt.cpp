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

bool checkPassword(const uint8_t* header) {
    if (!sfx.password) return false;
    initKeys(sfx.password);
    uint8_t last = 0;
    for (uint32_t i = 0; i < encryptionHeaderSize; i++)
        last = decryptNext(header[i]);
    // The check byte: the CRC's high byte, or the time's when a data
    // descriptor follows (the CRC was not known when the header was written).
    uint8_t check = sfx.entryHasDescriptor ? static_cast<uint8_t>(sfx.entryHeader.modTime >> 8)
                                           : static_cast<uint8_t>(sfx.entryHeader.crc32 >> 24);
    return last == check;
}
