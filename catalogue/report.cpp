// Fatal errors reported with a catalogue text.
#include "report.h"

#include "catalogue.h"
#include "../base/abort.h"
#include "../base/sizes.h"

namespace {

// Zero until the start-up names the file: the stub's initialised data is
// read-only at run time (only the builder writes it), so nothing that the
// program changes may start with a value.
const char* readErrorFile;

} // namespace

void setReadErrorFile(const char* path) {
    readErrorFile = path;
}

[[noreturn]] void fatalMessage(int message) {
    fatalError(catalogueText(message));
}

[[noreturn]] void fatalErrorWith(int message, const char* text) {
    fatalErrorWithName(message, text, 0);
}

[[noreturn]] void fatalErrorWithName(int message, const char* text, int utf8) {
    char buffer[messageBufferSize];
    wsprintfA(buffer, catalogueText(message), text);
    fatalErrorIn(buffer, utf8);
}

[[noreturn]] void readError(int code) {
    char buffer[messageBufferSize];
    int n = wsprintfA(buffer, catalogueText(msgReadError), readErrorFile);
    wsprintfA(buffer + n, " <%d>", code);
    fatalError(buffer);
}
