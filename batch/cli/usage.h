// The command line's help text and the version line: kept here alone so
// that the manual page can follow them.
#pragma once

// The text --help prints.
const char* batch_usage_text();
// "stl2nff-batch VERSION".
const char* batch_version_line();
