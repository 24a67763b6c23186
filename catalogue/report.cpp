// Fatal errors reported with a catalogue text.
#include "report.h"

#include "catalogue.h"
#include "../base/abort.h"
#include "../base/sfx_state.h"

[[noreturn]] void fatalMessage(int message) {
    fatalError(catalogueText(message));
}

[[noreturn]] void fatalErrorWith(int message, const char* text) {
    wsprintfA(sfx.messageBuffer, catalogueText(message), text);
    fatalError(sfx.messageBuffer);
}

[[noreturn]] void readError(int code) {
    int n = wsprintfA(sfx.messageBuffer, catalogueText(msgReadError), sfx.exePath);
    wsprintfA(sfx.messageBuffer + n, " <%d>", code);
    fatalError(sfx.messageBuffer);
}
