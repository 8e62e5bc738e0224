// The converter: the program's statements from the banner to the program end.
#pragma once

// The whole body of the program thread; never returns.
[[noreturn]] void converter_main();

// Takes over the state a predecessor program handed over, when the command
// line carries the hand-over tag; otherwise does nothing.
void chain_restore();
