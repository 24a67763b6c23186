// The extractor's own ParameterBlock, in initialised data where the builder
// finds and patches it. Read at run time, never written.
#pragma once

#include "parameter_block.h"

extern ParameterBlock parameterBlock;
