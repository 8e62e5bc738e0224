// The floating-point unit's precision for intermediate results.
#pragma once

// Sets the x87 unit to its full 64-bit mantissa precision (a no-op on other processors).
void fpu_set_extended_precision();
