// The rule for entry names that both sides apply: the extractor refuses such a
// name when it meets it, and the builder refuses to pack it. It stands on the
// byte helpers of base/ alone.
#pragma once

#include <cstdint>

// True when the entry name (length bytes as read) could reach outside the
// target folder or a device: a ".." component, a ':', a device name, a leading
// double separator, or a NUL inside the name.
bool isUnsafeEntryName(const char* name, uint32_t length);

// The same rule for a name in UTF-16 (length units), as the wide-character
// calls of Windows NT receive it. The rule looks at ASCII characters and at
// the superscript digits of device names alone; every other character is a
// plain letter to it, the look-alikes of dot, slash and backslash (U+FF0E,
// U+FF0F, U+FF3C, U+2215) included, which Windows takes as letters too.
bool isUnsafeWideName(const uint16_t* name, uint32_t length);
