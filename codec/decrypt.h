// The traditional PKWARE cipher: three 32-bit keys from the password, each
// byte decrypted with them and fed back. Reading and checking an entry's
// encryption header is the entry pipeline's (extract/entry.cpp).
#pragma once

#include <cstdint>

void initKeys(const char* password);
void updateKeys(uint32_t plain);
uint32_t decryptByte();

// Decrypts one byte in order and advances the keys with the plain byte.
inline uint8_t decryptNext(uint8_t c);

#include "../base/sfx_state.h"

inline uint8_t decryptNext(uint8_t c) {
    uint8_t p = static_cast<uint8_t>(c ^ decryptByte());
    updateKeys(p);
    return p;
}
