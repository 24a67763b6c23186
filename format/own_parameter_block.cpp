#include "own_parameter_block.h"

// The builder patches these bytes in the file after the stub is linked, so
// the compiler must never fold the fields to their initial values: the block
// is writable and, even under link-time optimisation, visible to the outside.
__attribute__((used, externally_visible)) ParameterBlock parameterBlock = {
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
