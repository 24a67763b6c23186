// One extraction run inside the run frame.
#include "pipeline.h"

#include "../base/abort.h"
#include "../codec/inflate.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"

// The run's work inside its frame: the first disk of a set, the archive's
// first byte, the walk. Apart from runExtraction, whose registers the frame's
// jump clobbers: here the run stays in one.
static void walkFromStart(ExtractRun* run) {
    readZoneMark(run);
    if (run->multiDisk) requestDisk(run, 1, run->partsNamedExe);
    // A .ZIP part starts with the archive and is read from its first byte.
    if (!run->multiDisk || run->partsNamedExe) {
        LONG offset = static_cast<LONG>(run->archiveOffset);
        if (_llseek(run->archiveFile, offset, FILE_BEGIN) != offset) fatalMessage(msgIoError);
    }
    walkArchive(run);
}

int runExtraction(ExtractRun* run, const ExtractProgress* progress, void* context) {
    AbortFrame frame;
    run->progress = progress;
    run->progressContext = context;
    run->bytesAtMeterUpdate = 0;
    openRunFrame(&frame);
    run->knownFolders[0] = 0; // the disk may have changed since an earlier run
    volatile int result = 0;
    if (__builtin_setjmp(frame.jumpBuffer) == 0) {
        SetCursor(run->waitCursor);
        walkFromStart(run);
        result = 0;
    } else {
        result = lastAbortCode();
        if (run->outputFile) {
            _lclose(run->outputFile);
            run->outputFile = 0;
            // What was written of the file is marked as a whole file would be.
            markFile(run);
        }
    }
    // The decoder's tables serve every entry of the run, and go with it.
    releaseInflateTables(&run->inflate);
    SetCursor(run->arrowCursor);
    closeRunFrame();
    return result;
}
