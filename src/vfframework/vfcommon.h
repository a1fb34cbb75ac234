#pragma once
// Small arithmetic helpers shared across the engine.
#include "misc/vfexport.h"

// base^exponent by repeated squaring in 32-bit arithmetic; overflow wraps
// (2^31 gives INT_MIN). A negative exponent is reported and gives 0.
VOXMIRA_API int ipow(int base, int exponent);
