#include "memory.h"

#include "inflate.h"
#include "../base/abort.h"
#include "../base/bytes.h"
#include "../base/sfx_state.h"

namespace {

// The blob is the whole input: once the buffer is empty there is no more.
int blobEnd(uint16_t*) {
    return 0;
}

// A memory target is bounded: output beyond its end is dropped and marked,
// so a damaged blob never writes past the block (outputNext never passes
// outputEnd).
void copyToTarget(uint32_t n) {
    uint32_t room = static_cast<uint32_t>(sfx.outputEnd - sfx.outputNext);
    if (n > room) {
        sfx.outputOverrun = 1;
        n = room;
    }
    copyBytes(sfx.outputNext, sfx.inflateWindow, n);
    sfx.outputNext += n;
}

const InflateStreams memoryStreams = {blobEnd, copyToTarget};

} // namespace

int decodeBlob(const uint8_t* blob, uint32_t length, uint8_t* target, uint32_t size) {
    sfx.inputNext = blob;
    sfx.inputAvail = static_cast<int32_t>(length);
    sfx.outputNext = target;
    sfx.outputEnd = target + size;
    sfx.outputOverrun = 0;
    return decodeDeflate(&memoryStreams);
}

bool decodeIntoMemory(const uint8_t* blob, uint32_t length, uint8_t* target, uint32_t size) {
    // The users judge the output, not the result code; but a table that could
    // not be allocated ends the program, as it would in a run.
    if (decodeBlob(blob, length, target, size) == inflateOutOfMemory)
        fatalError(notEnoughMemoryText);
    sfx.inputNext = nullptr;
    sfx.outputEnd = nullptr;
    return !sfx.outputOverrun;
}
