// One extraction run inside the run frame.
#include "extract.h"

#include "../base/abort.h"
#include "../codec/inflate.h"
#include "../base/sfx_state.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"

int runExtraction(const ExtractProgress* progress) {
    AbortFrame frame;
    sfx.progress = progress;
    sfx.runBusy = 1;
    sfx.runFrame = &frame;
    sfx.knownFolders[0] = 0; // the disk may have changed since an earlier run
    volatile int result = 0;
    if (__builtin_setjmp(frame.jumpBuffer) == 0) {
        SetCursor(sfx.waitCursor);
        if (sfx.multiDisk) requestDisk(1, sfx.partsNamedExe);
        // A .ZIP part starts with the archive and is read from its first byte.
        if (!sfx.multiDisk || sfx.partsNamedExe) {
            LONG offset = static_cast<LONG>(parameterBlock.archiveOffset);
            if (_llseek(sfx.archiveFile, offset, FILE_BEGIN) != offset) fatalMessage(msgIoError);
        }
        walkArchive();
        result = 0;
    } else {
        result = sfx.abortCode;
        releaseBlockTables();
        if (sfx.outputFile) {
            _lclose(sfx.outputFile);
            sfx.outputFile = 0;
        }
    }
    SetCursor(sfx.arrowCursor);
    sfx.runBusy = 0;
    sfx.runFrame = nullptr;
    return result;
}
