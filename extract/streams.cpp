// EntryInput and EntryOutput: the byte streams between the archive, the
// decoder and the output file, in pieces of at most 2 KiB. In memory mode the
// input is a blob inside the program and the output a block of memory.
#include "extract.h"

#include "../codec/crc32.h"
#include "../codec/decrypt.h"
#include "../codec/inflate.h"
#include "../startup/bytes.h"
#include "../startup/catalogue/catalogue.h"
#include "../startup/fatal.h"
#include "../startup/sfx_state.h"
#include "../ui/ui.h"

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
        if (sfx.memoryMode || refillInput() == 0) return 0;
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
    if (pumpMessages()) abortRun();
}

// done * 100 / total, truncated, exact for every 32-bit pair, in 32-bit
// arithmetic: the stub carries no 64-bit division helpers. total is not 0.
static uint32_t percentOf(uint32_t done, uint32_t total) {
    uint32_t percent = done / total * 100;
    uint32_t part = done % total; // part < total, so part * 100 / total < 100
    uint32_t rest = 0;            // rest < total throughout
    for (int i = 0; i < 100; i++) {
        if (rest >= total - part) {
            rest -= total - part;
            percent++;
        } else {
            rest += part;
        }
    }
    return percent;
}

// The meter position in percent of the archive's total, without overflow and
// without dividing by a zero total.
void updateMeter() {
    uint32_t total = parameterBlock.totalUncompressed;
    if (sfx.meterShown && total) {
        WPARAM percent = static_cast<WORD>(percentOf(sfx.bytesDone, total));
        SendDlgItemMessageA(sfx.mainDialog, idMeter, METER_SETPOS, percent, 0);
    }
    InvalidateRect(GetDlgItem(sfx.mainDialog, idMeter), nullptr, FALSE);
    UpdateWindow(sfx.mainDialog);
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
    if (sfx.memoryMode) {
        sfx.outputCount = 0;
        return 0;
    }
    sfx.bytesDone += static_cast<uint32_t>(sfx.outputCount);
    if (sfx.bytesDone >= sfx.bytesAtMeterUpdate + 65536u) {
        sfx.bytesAtMeterUpdate = sfx.bytesDone;
        updateMeter();
    }
    writeOutput();
    sfx.outputNext = sfx.outputBuffer;
    sfx.outputCount = 0;
    return 0;
}

void flushWindow(uint32_t n) {
    // A memory target is bounded: output beyond its end is dropped and marked,
    // so a damaged blob never writes past the block.
    if (sfx.memoryMode) {
        uintptr_t next = reinterpret_cast<uintptr_t>(sfx.outputNext);
        uintptr_t end = reinterpret_cast<uintptr_t>(sfx.outputEnd);
        uintptr_t room = end > next ? end - next : 0;
        if (n > room) {
            sfx.outputOverrun = 1;
            n = static_cast<uint32_t>(room);
        }
    }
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

int decodeBlob(const uint8_t* blob, uint32_t length, uint8_t* target, uint32_t size) {
    sfx.inputNext = blob;
    sfx.inputAvail = static_cast<int32_t>(length);
    sfx.outputNext = target;
    sfx.outputEnd = target + size;
    sfx.outputOverrun = 0;
    sfx.memoryMode = 1;
    int result = decodeDeflate();
    sfx.memoryMode = 0;
    return result;
}

bool decodeIntoMemory(const uint8_t* blob, uint32_t length, uint8_t* target, uint32_t size) {
    decodeBlob(blob, length, target, size); // the users judge the output, not the result code
    sfx.inputNext = nullptr;
    sfx.outputEnd = nullptr;
    return !sfx.outputOverrun;
}
