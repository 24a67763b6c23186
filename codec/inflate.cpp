// Placeholder until the decoder lands: every stream is bad data.
#include "inflate.h"

int decodeDeflate() {
    return 1;
}
