// The decoder's configurations: which build compiles it how, and what each
// macro that chooses does. Every configuration gives the same bytes, results
// and input consumption; they differ in speed, in size and in what the tests
// reach. Only codec/ includes this.
//
//   build                set by the build          gears    bit word  code
//   host                 (none)                    both     machine   the host's flags (*)
//   tolvex-sfx.exe       TOLVEX_STUB               both     32 bits   -Os, the fast gear for speed
//   tolvex-sfx64.exe     TOLVEX_STUB               both     64 bits   as tolvex-sfx.exe
//   the stub's gears     TOLVEX_STUB_GEARS         both     32 bits   as tolvex-sfx.exe
//   careful              TOLVEX_CAREFUL_GEAR_ONLY  careful  machine   -Os
//
// The host's decoder is the builder's, the unit tests', inflate_bench's and
// inflate_fuzz's; (*) on x86-64 it has a second copy of the fast gear for
// processors with BMI2, chosen at run time. The stub's gears are the 32-bit
// stub's decoder built for the host: decoder_tests_stub, inflate_fuzz_stub
// and stub_decode_bench. The careful gear alone is decoder_tests_careful's and
// inflate_fuzz_careful's.
//
// The decoder's i386 tree (cmake/decoder_tests_only.cmake) builds the host,
// stub and careful configurations as i386 programs, where the machine word is
// 32 bits too.
//
// Set by the build:
//   TOLVEX_STUB               the stub, for either processor (cmake/stub.cmake).
//   TOLVEX_STUB_GEARS         the decoder exactly as the 32-bit stub has it,
//                             built for the host: a 32-bit bit word and the
//                             stub's choices for size (TOLVEX_DECODER_AS_STUB),
//                             for its tests, its fuzzer and its benchmark.
//   TOLVEX_CAREFUL_GEAR_ONLY  the careful gear alone, so that the decoder's
//                             tests and its fuzzer run it over every input,
//                             not only near the ends of the buffers, where the
//                             fast gear leaves the symbols to it.
// Chosen here:
//   TOLVEX_DECODER_AS_STUB    1 with TOLVEX_STUB or TOLVEX_STUB_GEARS: the
//                             stub's choices for size. One copy of the fast
//                             gear, which checks every match's reach; the fast
//                             gear's slow-path lookups out of line; and
//                             inflate_fast.cpp compiled for speed (with GCC)
//                             while the rest is compiled for size.
//   TOLVEX_FAST_GEAR_BMI2     1 on the host's x86-64 with the fast gear: a
//                             second copy of it for processors with BMI2.
#pragma once

#include <cstdint>

#if defined(TOLVEX_STUB) || defined(TOLVEX_STUB_GEARS)
#define TOLVEX_DECODER_AS_STUB 1
#else
#define TOLVEX_DECODER_AS_STUB 0
#endif

#if !TOLVEX_DECODER_AS_STUB && !defined(TOLVEX_CAREFUL_GEAR_ONLY) && defined(__x86_64__) &&        \
    defined(__GNUC__)
#define TOLVEX_FAST_GEAR_BMI2 1
#else
#define TOLVEX_FAST_GEAR_BMI2 0
#endif

namespace {

// The bit word: the machine's word, but 32 bits with TOLVEX_STUB_GEARS, as in
// the 32-bit stub.
#if defined(TOLVEX_STUB_GEARS)
using BitWord = uint32_t;
#else
using BitWord = uintptr_t;
#endif

// Whether the fast gear is there, with its views of the tables.
#if defined(TOLVEX_CAREFUL_GEAR_ONLY)
constexpr bool fastGearBuilt = false;
#else
constexpr bool fastGearBuilt = true;
#endif

} // namespace
