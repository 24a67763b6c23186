// Memory mode for the program's own compressed data, where a table that
// cannot be allocated ends the program. Apart from decodeBlob, so that a
// user of the decoder that reports its own failures (the builder) carries
// nothing of the program's fatal errors.
#include "memory.h"

#include "../base/abort.h"

bool decodeIntoMemory(uint8_t* window, const uint8_t* blob, uint32_t length, uint8_t* target,
                      uint32_t size) {
    MemoryDecode decode;
    decode.inflate.window = window;
    // The users judge the output, not the result code; but tables that could
    // not be allocated end the program, as they would in a run.
    if (decodeBlob(&decode, blob, length, target, size) == inflateOutOfMemory)
        fatalError(notEnoughMemoryText);
    return !decode.outputOverrun;
}
