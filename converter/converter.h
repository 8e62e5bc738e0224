// The converter: the program's statements from the banner to the program end.
#pragma once

#include "strings/string_store.h"

// The whole body of the program thread; never returns.
[[noreturn]] void converter_main();

// The conversion alone, from the open of the two names (as typed) to " Done!",
// on the calling thread, and then back to the caller: what the fuzz target
// runs many times in one process. Errors go to the statement guard as in the
// program. Needs the runtime's start-up without the threads.
void converter_convert(StringDesc* stl_name, StringDesc* nff_name);

// Takes over the state a predecessor program handed over, when the command
// line carries the hand-over tag; otherwise does nothing.
void chain_restore();
