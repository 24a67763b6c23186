// The message catalogue: decoded once at start-up from the compiled-in DEFLATE
// stream (generated/catalogue_data.cpp) into catalogueBlock, where the entries
// stay for the rest of the program.
#include "catalogue.h"

#include "../codec/memory.h"
#include "../base/bytes.h"
#include "report.h"

namespace {

// The entries stay here for the rest of the program.
char* decodedCatalogue;

} // namespace

void decodeCatalogue(uint8_t* window, const uint8_t* stream, uint32_t length) {
    uint8_t* decoded = static_cast<uint8_t*>(LocalAlloc(LPTR, catalogueBlockSize));
    if (!decoded) headerCorrupt();
    decoded[catalogueSentinelAt] = catalogueSentinel[0];
    decoded[catalogueSentinelAt + 1] = catalogueSentinel[1];

    // The decoding is bounded by the block: output beyond it is dropped and
    // reported. Output that reaches into the sentinels changes them.
    bool fits = decodeIntoMemory(window, stream, length, decoded, catalogueBlockSize);
    if (!fits || bytesDiffer(decoded + catalogueSentinelAt, catalogueSentinel, 2)) {
        LocalFree(decoded);
        headerCorrupt();
    }

    // The messages are stored in the OEM character set; the template after
    // them is UTF-16 and stays as it is.
    char* text = reinterpret_cast<char*>(decoded);
    OemToCharBuffA(text, text, catalogueOffsets[catalogueMainDialog]);

    HGLOBAL handle = GlobalAlloc(GHND, catalogueBlockSize);
    char* block = handle ? static_cast<char*>(GlobalLock(handle)) : nullptr;
    if (!block) {
        if (handle) GlobalFree(handle);
        LocalFree(decoded);
        headerCorrupt();
    }
    copyBytes(block, decoded, catalogueBlockSize);
    LocalFree(decoded);
    installCatalogue(block);
}

char* catalogueBlock() {
    return decodedCatalogue;
}

void installCatalogue(char* block) {
    decodedCatalogue = block;
}

void buildCatalogue(uint8_t* window) {
    decodeCatalogue(window, catalogueStream, catalogueStreamLength);
}

const char* catalogueText(int n) {
    return decodedCatalogue + catalogueOffsets[n];
}
