// Help and version texts of stl2nff-batch.
#include "batch/cli/usage.h"

#ifndef STL2NFF_VERSION
// Holds the help text and the version line as constants fixed at compile time and hands them out
// through two functions. The version is joined into its line by the compiler, so the macro has to
// be a quoted string literal; a build that defines it beforehand keeps its own value, and "0"
// stands in otherwise. There is no state and no order of calls: both functions only return the
// address of a constant array.
#define STL2NFF_VERSION "0"
#endif

namespace {

// The compiler joins the rows into one string and puts nothing between them, so each row carries
// its own \n; a row without it would run into the next one. The layout is kept by hand: option
// descriptions start after 23 characters, an option too long for that is followed by two blanks
// and its description, and no row is longer than 79 characters, so that the text fits a terminal
// of 80 columns. A double quote or a backslash inside a row would have to be escaped, which is why
// quoted names here use single quotes.
constexpr char usage_text[] = "Usage: stl2nff-batch [OPTION]... IN.STL [OUT.NFF]\n"
                              "  or:  stl2nff-batch [OPTION]... IN.STL... -o FOLDER\n"
                              "Convert STL meshes (binary or ASCII) into NFF 2.0 polygon files that standard\n"
                              "NFF readers read right: vertices numbered from 0, the object named after the\n"
                              "input file.\n"
                              "\n"
                              "With -o, each IN.STL becomes FOLDER/IN.NFF (the extension replaced, its letter\n"
                              "case kept). Without -o there are one or two names: IN.STL alone becomes IN.NFF\n"
                              "beside it; IN.STL may be '-' for standard input (or a pipe) when OUT.NFF is\n"
                              "given, OUT.NFF '-' for standard output, and OUT.NFF may not end in .stl, so no\n"
                              "STL file is ever written over. An output file is written under a temporary\n"
                              "name and renamed when complete, so a failure leaves no partial file. Input\n"
                              "that is not a whole STL file (too short, shorter than its count field says,\n"
                              "a count of 0 before whole records, neither ASCII nor binary) is an error.\n"
                              "\n"
                              "  -o, --output FOLDER  write the outputs into FOLDER\n"
                              "  -j, --jobs N         use N threads in all, 1 to 1024: up to N files at once,\n"
                              "                       a large file on several (default: the processors\n"
                              "                       it may run on; -j 1 converts on one thread)\n"
                              "  -m, --merge          write each distinct vertex once (vertices written the\n"
                              "                       same are one), the polygons referring to them\n"
                              "      --lossless       write each coordinate with the fewest digits (up to\n"
                              "                       nine) that read back as the same single-precision value\n"
                              "      --one-based      number the polygons' vertices from 1 (default: from 0)\n"
                              "      --zero-based     number the polygons' vertices from 0 (the default)\n"
                              "      --name NAME      the object name of the single input (default: its file\n"
                              "                       name without folders and extension; 'stdin' for '-')\n"
                              "      --colours, --colors  write each facet's colour as its polygon's colour\n"
                              "                       (0xRRGGBB): a 15-bit colour in the attribute bytes,\n"
                              "                       or a header's COLOR= or MATERIAL= part colour with the\n"
                              "                       facets' own; ASCII files have no colours\n"
                              "      --normals        write a normal after each vertex (norm X Y Z): the\n"
                              "                       facet's, or with -m the vertex's smooth normal\n"
                              "      --crease DEGREES  with -m --normals, keep a vertex apart where its\n"
                              "                       facets meet at more than DEGREES (0 to 180)\n"
                              "      --two-sided      mark every polygon two-sided (both), for meshes that\n"
                              "                       are not closed\n"
                              "      --as-window      write exactly the bytes the stl2nff window writes for\n"
                              "                       the same two names (numbers from 1, the object name from\n"
                              "                       the name as given, a short file read with zeros)\n"
                              "      --count-from-size  convert every whole record a binary file holds, as\n"
                              "                       its size gives them, whatever its count field says\n"
                              "                       (for writers that leave it at 0)\n"
                              "  -r, --recursive      take folders too: every *.stl under them (any case),\n"
                              "                       their sub-folders mirrored in the -o folder\n"
                              "      --files-from FILE  also convert the names in FILE, one a line ('-' for\n"
                              "                       standard input)\n"
                              "  -0, --null           the names of --files-from are separated by NUL bytes\n"
                              "                       (as find -print0 writes them)\n"
                              "  -n, --no-clobber     skip an output that exists, saying so\n"
                              "  -v, --verbose        one line per file on standard error: triangles,\n"
                              "                       vertices, bounding box, degenerate triangles, seconds\n"
                              "      --json           one JSON object per file on standard output (not with\n"
                              "                       '-' as the output)\n"
                              "  -q, --quiet          no progress line on standard error\n"
                              "      --no-sync        do not flush each output to the disk before its rename\n"
                              "                       (faster; a power loss may then leave it empty)\n"
                              "  -h, --help           show this help and exit\n"
                              "      --version        show the version and exit\n"
                              "  --                   the names that follow are file names, even if they\n"
                              "                       start with '-'\n"
                              "\n"
                              "Long options also take their value as --option=VALUE.\n"
                              "\n"
                              "Exit status: 0 when every file converted (or was skipped by -n), 1 when any\n"
                              "failed (the others are still converted), 2 for a usage error. A signal that\n"
                              "ends the run (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and the others that end\n"
                              "a process) removes the temporary files first.\n";

// Three neighbouring literals become one: with the default version the line is "stl2nff-batch 0"
// and a line end. An unquoted version such as 1.2 would not join with its neighbours and the file
// would not compile. As the joining happens before the program runs, the version cannot change
// during a run, and a new one needs this file compiled again.
constexpr char version_line[] = "stl2nff-batch " STL2NFF_VERSION "\n";

}   // namespace

// The pointer leads to an array that lasts as long as the program, so the caller neither frees it
// nor copies it to keep it. The text is constant, so several threads may read it at once. Its size
// is not passed along: a caller finds the length by the closing zero byte. The last row ends with
// a line end, so printing the text needs no further one.
const char* batch_usage_text()
{
    return usage_text;
}

// The returned text includes the line end, which a caller that compares it or puts it inside
// another sentence has to allow for. Ownership and lifetime are as for the help text: a constant
// array that is not to be freed.
const char* batch_version_line()
{
    return version_line;
}
