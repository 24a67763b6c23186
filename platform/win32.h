// The Win32 surface the extractor's logic is written against.
//
// On Windows (the stub, cross-built with mingw-w64) this is the system header.
// On the host build it is our own declarations, served by platform/host/: the
// same names, types and calling conventions as far as the logic can tell, so the
// same sources compile unchanged for unit tests, sanitizers, fuzzers and
// benchmarks.
#pragma once

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include "host/win32_host.h"
#endif
