// EntryInput and EntryOutput: the byte streams between the archive, the
// decoder and the output file, in pieces of at most 2 KiB.
#include "extract.h"

#include "../codec/crc32.h"
#include "../codec/decrypt.h"
#include "../codec/inflate.h"
#include "../base/bytes.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"
#include "../base/sfx_state.h"

int32_t refillInput() {
    uint32_t left = sfx.entryHeader.compressedSize;
    if (left == 0) {
        sfx.inputAvail = 0;
        return 0;
    }
    UINT want = left < streamBufferSize ? left : streamBufferSize;
    UINT got = _lread(sfx.archiveFile, sfx.inputBuffer, want);
    if (!sfx.multiDisk || got == static_cast<UINT>(HFILE_ERROR)) {
        if (got != want) readError(readErrorData);
    } else if (got < want) {
        // The part ended inside the entry's data: the rest is on the next disk.
        requestNextDisk();
        if (got == 0) {
            got = _lread(sfx.archiveFile, sfx.inputBuffer, want);
            if (got == static_cast<UINT>(HFILE_ERROR)) readError(readErrorData);
        }
    }
    sfx.entryHeader.compressedSize -= got;
    sfx.inputNext = sfx.inputBuffer;
    if (sfx.entryEncrypted)
        for (UINT i = 0; i < got; i++)
            sfx.inputBuffer[i] = decryptNext(sfx.inputBuffer[i]);
    if (got == 0) {
        sfx.inputAvail = 0;
        return 0;
    }
    sfx.inputAvail = static_cast<int32_t>(got) - 1; // the caller takes the first byte now
    return static_cast<int32_t>(got);
}

int nextInputByte(uint16_t* cell) {
    if (sfx.inputAvail == 0) {
        if (refillInput() == 0) return 0;
    } else {
        sfx.inputAvail--;
    }
    *cell = *sfx.inputNext++;
    return 8;
}

void checkWrite(uint32_t written) {
    if (written == static_cast<UINT>(HFILE_ERROR) ||
        written != static_cast<uint32_t>(sfx.outputCount)) {
        fatalErrorWith(msgWriteError, sfx.entryDisplayName);
    }
    sfx.progress->afterWrite();
}

void writeOutput() {
    // An entry never writes more than its header's uncompressed size: output
    // beyond it is damage (or a trap to fill the disk), so the entry ends there
    // with a CRC failure over what was written.
    uint32_t room = sfx.entryHeader.uncompressedSize - sfx.entryBytesWritten;
    bool overrun = static_cast<uint32_t>(sfx.outputCount) > room;
    if (overrun) sfx.outputCount = static_cast<int32_t>(room);
    sfx.entryBytesWritten += static_cast<uint32_t>(sfx.outputCount);
    crcAccumulate(sfx.outputBuffer, static_cast<uint32_t>(sfx.outputCount));
    checkWrite(_lwrite(sfx.outputFile, reinterpret_cast<LPCSTR>(sfx.outputBuffer),
                       static_cast<UINT>(sfx.outputCount)));
    if (overrun) {
        sfx.crcValue = ~sfx.crcValue;
        reportBadCrc();
    }
}

int flushOutput() {
    sfx.bytesDone += static_cast<uint32_t>(sfx.outputCount);
    if (sfx.bytesDone >= sfx.bytesAtMeterUpdate + 65536u) {
        sfx.bytesAtMeterUpdate = sfx.bytesDone;
        sfx.progress->bytesDone();
    }
    writeOutput();
    sfx.outputNext = sfx.outputBuffer;
    sfx.outputCount = 0;
    return 0;
}

void flushWindow(uint32_t n) {
    const uint8_t* from = sfx.inflateWindow;
    while (n > 0) {
        uint32_t room = streamBufferSize - static_cast<uint32_t>(sfx.outputCount);
        uint32_t chunk = n < room ? n : room;
        copyBytes(sfx.outputNext, from, chunk);
        sfx.outputNext += chunk;
        sfx.outputCount += static_cast<int32_t>(chunk);
        if (sfx.outputCount == static_cast<int32_t>(streamBufferSize)) flushOutput();
        n -= chunk;
        from += chunk;
    }
}

const InflateStreams entryStreams = {nextInputByte, flushWindow};
