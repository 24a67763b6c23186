// The rule for entry names that both sides apply: the extractor refuses such a
// name when it meets it, and the builder refuses to pack it. It stands on the
// byte helpers of base/ alone.
#pragma once

#include <cstdint>

// True when the entry name (length bytes as read) could reach outside the
// target folder or a device: a ".." component, a ':', a device name, a leading
// double separator, or a NUL inside the name.
bool isUnsafeEntryName(const char* name, uint32_t length);
