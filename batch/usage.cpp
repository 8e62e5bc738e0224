// Help and version texts of stl2nff-batch.
#include "batch/usage.h"

#ifndef STL2NFF_VERSION
// This fallback applies only when the build passes no STL2NFF_VERSION. The value has to be a
// string literal, quotes included, because version_line joins it to its neighbours by literal
// concatenation; a bare number there would not compile.
#define STL2NFF_VERSION "0"
#endif

namespace {

// Adjacent literals that the compiler joins into one string, so each line must carry its own "\n"
// or it runs into the next. The limits and exit statuses are plain text here: nothing in this file
// ties them to the code that applies them, so a change there has to be repeated by hand.
constexpr char usage_text[] = "Usage: stl2nff-batch [OPTION]... IN.STL OUT.NFF\n"
                              "  or:  stl2nff-batch [OPTION]... IN.STL... -o FOLDER\n"
                              "Convert STL meshes (binary or ASCII) into NFF 2.0 polygon files, byte for byte\n"
                              "as the stl2nff window writes them.\n"
                              "\n"
                              "With -o, each IN.STL becomes FOLDER/IN.NFF (the extension replaced, its letter\n"
                              "case kept). Without -o there are exactly two names; OUT.NFF may be '-' for\n"
                              "standard output and may not end in .stl. An output file is written under a\n"
                              "temporary name and renamed when complete, so a failure leaves no partial file.\n"
                              "\n"
                              "  -o FOLDER         write the outputs into FOLDER\n"
                              "  -j N              convert up to N files at once, 1 to 1024 (default: the\n"
                              "                    number of processors)\n"
                              "  -q, --quiet       no progress line on standard error\n"
                              "      --zero-based  number the polygons' vertices from 0 (default: from 1)\n"
                              "      --no-sync     do not flush each output to the disk before its rename\n"
                              "                    (faster; a power loss may then leave it empty)\n"
                              "  -h, --help        show this help and exit\n"
                              "      --version     show the version and exit\n"
                              "  --                the names that follow are file names, even if they\n"
                              "                    start with '-'\n"
                              "\n"
                              "Exit status: 0 when every file converted, 1 when any failed (the others are\n"
                              "still converted), 2 for a usage error. A signal that ends the run (SIGINT,\n"
                              "SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and the others that end a process) removes\n"
                              "the temporary files first.\n";

// With the fallback version this is "stl2nff-batch 0" and a newline.
constexpr char version_line[] = "stl2nff-batch " STL2NFF_VERSION "\n";

}   // namespace

// The pointer leads to a static array, so it holds for the whole run and must not be freed. The
// text ends in a newline already.
const char* batch_usage_text()
{
    return usage_text;
}

// Static storage as well, joined at compile time, so the call cannot fail.
const char* batch_version_line()
{
    return version_line;
}
