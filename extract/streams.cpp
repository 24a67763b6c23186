// EntryInput and EntryOutput: the byte streams between the archive, the
// decoder and the output file, in pieces of at most 2 KiB.
#include "pipeline.h"

#include "../codec/crc32.h"
#include "../codec/decrypt.h"
#include "../codec/inflate.h"
#include "../base/bytes.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"
#include "../base/sizes.h"
#include "../platform/win32.h"

namespace {

// Reads the entry's next piece, at most room bytes and never past the entry's
// data, into `into`, decrypting it as it is loaded; the bytes read (0 when the
// entry's data is all read).
UINT readPiece(ExtractRun* run, uint8_t* into, UINT room) {
    uint32_t left = run->entryHeader.compressedSize;
    if (left == 0) return 0;
    UINT want = left < room ? left : room;
    UINT got = readEntryPiece(run, into, want);
    run->entryHeader.compressedSize -= got;
    if (run->entryEncrypted)
        for (UINT i = 0; i < got; i++)
            into[i] = decryptNext(&run->cipherKeys, into[i]);
    return got;
}

// The view's unread bytes moved to the buffer's start, the next piece read
// behind them (a piece the smaller by them, so the view stays within one
// piece's bytes); moreInput of the entry streams.
uint32_t moreEntryInput(InflateState* state) {
    ExtractRun* run = reinterpret_cast<ExtractRun*>(state);
    if (run->entryHeader.compressedSize == 0) return 0;
    uint32_t keep = static_cast<uint32_t>(run->inflate.inputAvail);
    // Front to back: the buffer's start lies before the bytes moved there.
    for (uint32_t i = 0; i < keep; i++)
        run->inputBuffer[i] = run->inflate.inputNext[i];
    UINT got = readPiece(run, run->inputBuffer + keep, streamBufferSize - keep);
    run->inflate.inputNext = run->inputBuffer;
    run->inflate.inputAvail = static_cast<int32_t>(keep + got);
    return got;
}

// The first byte of the entry's next piece is taken at once: the view holds
// the rest. The piece's size, 0 at the end of the entry's data.
int32_t refillInput(ExtractRun* run) {
    UINT got = readPiece(run, run->inputBuffer, streamBufferSize);
    run->inflate.inputNext = run->inputBuffer;
    if (got == 0) {
        run->inflate.inputAvail = 0;
        return 0;
    }
    run->inflate.inputAvail = static_cast<int32_t>(got) - 1; // the caller takes the first byte now
    return static_cast<int32_t>(got);
}

} // namespace

// EntryInput: one byte of the entry's data into cell; 8, or 0 at the end of the
// data. The state is the run's inflate.
static int nextInputByte(InflateState* state, uint16_t* cell) {
    ExtractRun* run = reinterpret_cast<ExtractRun*>(state);
    if (run->inflate.inputAvail == 0) {
        if (refillInput(run) == 0) return 0;
    } else {
        run->inflate.inputAvail--;
    }
    *cell = *run->inflate.inputNext++;
    return 8;
}

[[noreturn]] void reportBadCrc(ExtractRun* run) {
    char text[messageBufferSize];
    wsprintfA(text, catalogueText(msgBadCrc), run->entryDisplayName, run->crcValue,
              run->entryHeader.crc32);
    fatalErrorIn(text, run->entryUtf8);
}

static void checkWrite(ExtractRun* run, uint32_t written) {
    if (written == static_cast<UINT>(HFILE_ERROR) ||
        written != static_cast<uint32_t>(run->outputCount)) {
        fatalErrorWith(msgWriteError, run->entryDisplayName);
    }
    const ExtractProgress* progress = run->progress;
    progress->afterWrite(run->progressContext, run);
}

void writeOutput(ExtractRun* run, const uint8_t* bytes) {
    // An entry never writes more than its header's uncompressed size: output
    // beyond it is damage (or a trap to fill the disk), so the entry ends there
    // with a CRC failure over what was written.
    uint32_t room = run->entryHeader.uncompressedSize - run->entryBytesWritten;
    bool overrun = static_cast<uint32_t>(run->outputCount) > room;
    if (overrun) run->outputCount = static_cast<int32_t>(room);
    run->entryBytesWritten += static_cast<uint32_t>(run->outputCount);
    run->crcValue = crcAccumulate(run->crcValue, bytes, static_cast<uint32_t>(run->outputCount));
    checkWrite(run, _lwrite(run->outputFile, reinterpret_cast<LPCSTR>(bytes),
                            static_cast<UINT>(run->outputCount)));
    if (overrun) {
        run->crcValue = ~run->crcValue;
        reportBadCrc(run);
    }
}

// A full piece of output, outputCount bytes from bytes (the output buffer, or
// a whole piece of the window where it lies): progress, then the write; the
// output buffer is empty afterwards.
static void flushOutput(ExtractRun* run, const uint8_t* bytes) {
    run->bytesDone += static_cast<uint32_t>(run->outputCount);
    if (run->bytesDone >= run->bytesAtMeterUpdate + 65536u) {
        run->bytesAtMeterUpdate = run->bytesDone;
        const ExtractProgress* progress = run->progress;
        progress->bytesDone(run->progressContext, run);
    }
    writeOutput(run, bytes);
    run->outputNext = run->outputBuffer;
    run->outputCount = 0;
}

// n bytes at from as output: whole pieces are written from where they lie,
// the rest goes through the output buffer, which is written each time it is full.
static void takeOutput(ExtractRun* run, const uint8_t* from, uint32_t n) {
    while (n > 0) {
        if (run->outputCount == 0 && n >= streamBufferSize) {
            run->outputCount = static_cast<int32_t>(streamBufferSize);
            flushOutput(run, from);
            n -= streamBufferSize;
            from += streamBufferSize;
            continue;
        }
        uint32_t room = streamBufferSize - static_cast<uint32_t>(run->outputCount);
        uint32_t chunk = n < room ? n : room;
        copyBytes(run->outputNext, from, chunk);
        run->outputNext += chunk;
        run->outputCount += static_cast<int32_t>(chunk);
        if (run->outputCount == static_cast<int32_t>(streamBufferSize))
            flushOutput(run, run->outputBuffer);
        n -= chunk;
        from += chunk;
    }
}

// EntryOutput: the first n bytes of the decoder's window as decoded output.
static void flushWindow(InflateState* state, uint32_t n) {
    takeOutput(reinterpret_cast<ExtractRun*>(state), state->window, n);
}

void copyStored(ExtractRun* run) {
    // Each piece goes to the output as it was read: a full piece at the start
    // of the output buffer is written from the input buffer itself.
    while (UINT got = readPiece(run, run->inputBuffer, streamBufferSize))
        takeOutput(run, run->inputBuffer, got);
    run->inflate.inputAvail = 0;
}

// The run's inflate is its first member: the callbacks reach the run from it.
static_assert(__builtin_offsetof(ExtractRun, inflate) == 0);

const InflateStreams entryStreams = {nextInputByte, flushWindow, moreEntryInput};
