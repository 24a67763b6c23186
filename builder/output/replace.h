// Writing the output safely: a file replaced only once its new form is
// complete, and a temporary folder that a stopping signal empties and removes,
// so that a refusal, a failure or an interrupt leaves no half-written output.
#pragma once

#include "builder/common/spill_file.h"

#include <functional>
#include <string>

// Writes a file through a temporary one next to path, renamed over path
// only once it is complete, so that path holds either the complete file or
// what it held before: produce hands the bytes to its sink, then finish (if
// given) may patch the temporary file through its descriptor.
void writeFileReplacing(const std::string& path,
                        const std::function<void(const PieceSink&)>& produce,
                        const std::function<void(int fd)>& finish = nullptr);
void writeFileReplacing(const std::string& path, ByteView bytes);

// A temporary folder made from pattern (as mkdtemp takes it; false when it
// cannot be made) to be filled and then emptied: until forgetTemporaryFolder,
// an interrupt, a kill or a closed terminal removes the names noted in it
// (files and folders, the last noted first) and the folder itself. Names are
// noted before they are made, so none is left out.
bool makeTemporaryFolder(std::string& pattern);
void noteInTemporaryFolder(const std::string& name);
void forgetTemporaryFolder();
