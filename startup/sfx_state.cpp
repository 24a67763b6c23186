#include "sfx_state.h"

SfxState sfx;

// Non-const and with external linkage, so the compiler never folds its
// fields: the builder patches them in the file after the stub is linked.
ParameterBlock parameterBlock = {
    PARAMETER_BLOCK_MAGIC,
    0,
    0,
    0,
    0,
    0,
    0,   // stubCrc .. flags: written by the builder
    {},  // reserved
    0,   // completeMarker: 0 until the builder completes the file
    {8}, // reserved: u32 8, then zeros
    0,   // expectedEntryPoint
};
