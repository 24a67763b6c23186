// The traditional PKWARE cipher: three 32-bit keys from the password, each
// byte decrypted with them and fed back. The keys are the caller's. Reading
// and checking an entry's encryption header is the entry pipeline's
// (extract/entry.cpp).
#pragma once

#include <cstdint>

struct CipherKeys {
    uint32_t key[3];
};

void initKeys(CipherKeys* keys, const char* password);
void updateKeys(CipherKeys* keys, uint32_t plain);
uint32_t decryptByte(const CipherKeys* keys);

// Decrypts one byte in order and advances the keys with the plain byte.
inline uint8_t decryptNext(CipherKeys* keys, uint8_t c) {
    uint8_t p = static_cast<uint8_t>(c ^ decryptByte(keys));
    updateKeys(keys, p);
    return p;
}
