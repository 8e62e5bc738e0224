// The command line of stl2nff-batch: options, the input and output names,
// the inputs found in folders and lists, and the output name made from an
// input name for -o FOLDER.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct BatchOptions {
    std::vector<std::string> inputs;   // "-" is standard input
    std::string output;                // the one output without -o; "-" is standard output
    std::string folder;                // the -o folder, empty without -o
    unsigned jobs = 0;                 // files at once; 0: the number of processors
    bool quiet = false;
    bool one_based = false;   // polygon vertex numbers from 1 (the window's)
    bool merge = false;
    bool lossless = false;
    bool as_window = false;
    bool count_from_size = false;   // a binary file's triangles: the whole records its size holds
    bool colours = false;           // --colours (or --colors): facet colours as polygon colours
    bool normals = false;           // vertex normals
    bool two_sided = false;         // "both" on every polygon
    bool crease_given = false;
    double crease = 0;   // --crease: degrees at which merged vertices are kept apart
    std::string name;    // --name: the object name of the single input
    bool name_given = false;
    bool recursive = false;
    std::string files_from;   // --files-from: a list of names, "-" for standard input
    bool null_separated = false;
    bool no_clobber = false;
    bool verbose = false;
    bool json = false;
    bool no_sync = false;   // outputs not flushed to the disk before their rename
    bool help = false;
    bool version = false;
};

struct BatchJob {
    std::string input;
    std::string output;
    bool make_folder = false;   // the output's folder is made when missing (a folder mirrored by -r)
};

// Reads the arguments after the program name. False with the message for a
// usage error.
bool batch_parse(const std::vector<std::string>& arguments, BatchOptions* options, std::string* error);

// The usage error for "-" among the inputs while the list is read from standard input.
extern const char batch_standard_input_twice[];

// The longest name a --files-from list may hold: the system's path limit.
constexpr size_t batch_longest_listed_name = 4096;

// The names of a --files-from list taken as its bytes come: one a line (a
// CR before the line feed is no part of the name), or separated by NUL
// bytes; empty names are passed over.
class ListNames {
public:
    explicit ListNames(bool null_separated) : separator_(null_separated ? '\0' : '\n') {}
    // Adds the names that bytes complete to names; false when a name grows
    // past batch_longest_listed_name.
    bool take(std::string_view bytes, std::vector<std::string>* names);
    // Adds the last name, when the list does not end with a separator;
    // false when it is longer than batch_longest_listed_name.
    bool finish(std::vector<std::string>* names);

private:
    char separator_;
    std::string name_;
};

// Each input with its output name; with -r a folder's STL files (any case of
// ".stl", in name order) with their sub-folders mirrored in the -o folder.
// A folder that cannot be read adds its message ("NAME: REASON") to errors.
std::vector<BatchJob> batch_jobs(const BatchOptions& options, std::vector<std::string>* errors);

// FOLDER/NAME.NFF for an input path: its last part with an ending ".stl"
// replaced letter by letter in the same case (".STL" gives ".NFF", ".stl"
// gives ".nff"), or ".nff" added when it has none; standard input gives
// "stdin.nff".
std::string batch_output_name(std::string_view input, std::string_view folder);

// The long option closest to an unknown one, or empty when none is close.
std::string batch_closest_option(std::string_view option);
