// Reading a whole file into memory: the stub, a password file, a built file
// to look into.
#pragma once

#include "builder/common/bytes.h"

#include <string>

// The file's bytes; throws naming the file and the reason, or saying that it
// is a folder.
Bytes readFileBytes(const std::string& path);
