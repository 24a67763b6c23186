// The progress meter control and the "Unzipping %s" text it shares with the
// status line.
#include "ui.h"

#include "../extract/extract.h"
#include "../startup/catalogue/catalogue.h"
#include "../startup/sfx_state.h"

UINT registerMeterClass(HINSTANCE instance) {
    (void)instance;
    return 0;
}

void formatUnzippingText(char* buffer) {
    wsprintfA(buffer, catalogueText(msgUnzipping), fileNamePart(sfx.entryDisplayName));
}
