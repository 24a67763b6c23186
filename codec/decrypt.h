// Traditional PKWARE decryption: three 32-bit keys from the password, a 12-byte
// encryption header before each encrypted entry's data, a check on its last byte.
#pragma once

#include <cstdint>

void initKeys(const char* password);
void updateKeys(uint32_t plain);
uint32_t decryptByte();

// Decrypts one byte in order and advances the keys with the plain byte.
inline uint8_t decryptNext(uint8_t c);

// Checks the current entry's 12-byte encryption header, as read from the
// archive, against the password; true on pass (false without a password).
bool checkPassword(const uint8_t* header);

#include "../startup/sfx_state.h"

inline uint8_t decryptNext(uint8_t c) {
    uint8_t p = static_cast<uint8_t>(c ^ decryptByte());
    updateKeys(p);
    return p;
}
