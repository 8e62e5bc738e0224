// Taking over a predecessor program's state at start-up. The hand-over is
// not supported yet: a program started with the tag runs as if started
// without it.
#include "converter/converter.h"

void chain_restore() {}
