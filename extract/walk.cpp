// The archive walk. Placeholder: the walk arrives with the extraction work.
#include "extract.h"

void walkArchive() {}
