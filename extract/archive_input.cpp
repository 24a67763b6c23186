// The archive input: the walk and the entry streams take the archive's bytes,
// and pass over them, here alone. In a multi-disk set the bytes run on from
// the end of one part into the next disk's part, and this is the one place
// that asks for that disk.
#include "pipeline.h"

#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"
#include "../platform/win32.h"

// What the current part gives of size bytes at the archive's place: read into
// buffer, or passed over without one. A part that ends gives fewer, a failed
// read none; a skip in a single archive goes the whole way.
static uint32_t takeFromPart(ExtractRun* run, uint8_t* buffer, uint32_t size) {
    HFILE file = run->archiveFile;
    if (buffer) {
        UINT got = _lread(file, buffer, size);
        return got == static_cast<UINT>(HFILE_ERROR) ? 0 : got;
    }
    if (run->multiDisk) {
        LONG at = _llseek(file, 0, FILE_CURRENT);
        LONG end = _llseek(file, 0, FILE_END);
        if (at < 0 || end < at) fatalMessage(msgIoError);
        uint32_t left = static_cast<uint32_t>(end - at);
        if (size > left) return left; // the part's end, where the file now stands
        _llseek(file, at, FILE_BEGIN);
    }
    // _llseek takes a signed distance: a skip of 2 GiB or more goes in
    // pieces, so a damaged length can never move the walk backwards.
    const uint32_t step = 0x7FFFFFFF;
    for (uint32_t distance = size; distance;) {
        uint32_t piece = distance < step ? distance : step;
        _llseek(file, static_cast<LONG>(piece), FILE_CURRENT);
        distance -= piece;
    }
    return size;
}

// The next disk's part in place of the current one.
__attribute__((noinline)) static void nextPart(ExtractRun* run) {
    requestDisk(run, static_cast<uint16_t>(run->currentDisk + 1), run->partsNamedExe);
}

// Takes size bytes of the archive into buffer, or passes over them without
// one (skipForward). In a multi-disk set a part that ends inside them is
// followed by the next part: what the old part gave stays and only the rest
// comes from the new one, so a record, name or encryption header cut by a part
// end is joined rather than taken out of step.
void readArchive(ExtractRun* run, void* buffer, uint32_t size, int singleCode, int nextDiskCode) {
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    uint32_t got = takeFromPart(run, bytes, size);
    while (got != size) {
        if (!run->multiDisk) readError(singleCode);
        nextPart(run);
        uint32_t more = takeFromPart(run, bytes ? bytes + got : nullptr, size - got);
        if (!more) readError(nextDiskCode);
        got += more;
    }
}

void skipForward(ExtractRun* run, uint32_t distance) {
    // A skip never fails in a single archive.
    readArchive(run, nullptr, distance, readErrorData, readErrorData);
}

UINT readEntryPiece(ExtractRun* run, uint8_t* into, UINT want) {
    for (bool again = false;; again = true) {
        UINT got = _lread(run->archiveFile, into, want);
        // A failed read gives HFILE_ERROR, more than any piece.
        if (got == want || (again && got < want)) return got;
        if (!run->multiDisk || got > want || again) readError(readErrorData);
        // The part ended inside the entry's data: the rest comes from the
        // next disk's part, with the pieces after this one, or with this one
        // when the old part gave nothing.
        nextPart(run);
        if (got) return got;
    }
}
