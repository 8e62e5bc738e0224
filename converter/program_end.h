// The program end: closes the files, shows "Press any key to continue" on the
// bottom row, waits for a fresh key and hands over to the exit sequence.
#pragma once

[[noreturn]] void program_end();
