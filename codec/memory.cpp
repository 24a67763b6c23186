#include "memory.h"

#include "../base/bytes.h"

namespace {

// The blob is the whole input: once the view is empty there is no more.
int blobEnd(InflateState*, uint16_t*) {
    return 0;
}

// A memory target is bounded: output beyond its end is dropped and marked,
// so a damaged blob never writes past the block (outputNext never passes
// outputEnd).
void copyToTarget(InflateState* state, uint32_t n) {
    MemoryDecode* decode = reinterpret_cast<MemoryDecode*>(state);
    uint32_t room = static_cast<uint32_t>(decode->outputEnd - decode->outputNext);
    if (n > room) {
        decode->outputOverrun = 1;
        n = room;
    }
    copyBytes(decode->outputNext, state->window, n);
    decode->outputNext += n;
}

const InflateStreams memoryStreams = {blobEnd, copyToTarget, nullptr};

} // namespace

InflateResult decodeBlob(MemoryDecode* decode, const uint8_t* blob, uint32_t length,
                         uint8_t* target, uint32_t size) {
    decode->inflate.inputNext = blob;
    decode->inflate.inputAvail = static_cast<int32_t>(length);
    decode->inflate.streams = &memoryStreams;
    decode->outputNext = target;
    decode->outputEnd = target + size;
    decode->outputOverrun = 0;
    // One stream: its block of tables goes with it.
    decode->inflate.tables = nullptr;
    InflateResult result = decodeDeflate(&decode->inflate);
    releaseInflateTables(&decode->inflate);
    return result;
}
