// Parsing of the options (-o, -j, --quiet, --zero-based, --no-sync, --help, --version,
// "--" before names that start with "-") and the checks that keep an STL
// file from being taken for an output.
#include "batch/command_line.h"

#include <charconv>

#include "batch/quote.h"

namespace {

// Turns the argument list into options and names, then the options into pairs of input and output.
// batch_parse() sorts the arguments in one pass, reading option values through the helpers, and
// leaves the count and form of the names to check_names() once all options are known. batch_jobs()
// relies on that result: an empty folder there means one input with one named output. Failures
// return false with a message, and the options may then be partly filled.
bool ends_in_stl(std::string_view name)
{
    if (name.size() < 4)
        return false;
    std::string_view end = name.substr(name.size() - 4);
    return end[0] == '.' && (end[1] == 's' || end[1] == 'S') && (end[2] == 't' || end[2] == 'T') &&
           (end[3] == 'l' || end[3] == 'L');
}

bool parse_jobs(std::string_view text, unsigned* jobs, std::string* error)
{
    unsigned value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no blank and no sign, and reports overflow in ec; the pointer check refuses
    // "4x". 0 is refused because in the options it means the default.
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || value == 0 || value > 1024) {
        *error = "-j needs a number of files from 1 to 1024, not " + quote_text(text);
        return false;
    }
    *jobs = value;
    return true;
}

// The value of an option given as "-xVALUE" or as the next argument.
bool option_value(const std::vector<std::string>& arguments, size_t* i, std::string* value, std::string* error)
{
    const std::string& argument = arguments[*i];
    // "-j4" gives "4" from the argument itself.
    if (argument.size() > 2) {
        *value = argument.substr(2);
        return true;
    }
    if (*i + 1 == arguments.size()) {
        *error = "option " + quote_text(argument) + " needs a value";
        return false;
    }
    *value = arguments[++*i];
    // Moves the caller's index too, so that its loop does not read the value again as a name. The
    // value may itself start with '-'.
    return true;
}

bool check_names(const std::vector<std::string>& names, bool folder_given, BatchOptions* options, std::string* error)
{
    if (names.empty()) {
        *error = "no file names given";
        return false;
    }
    if (!folder_given && names.size() != 2) {
        *error = "expected IN.STL OUT.NFF, or several inputs with -o FOLDER";
        return false;
    }
    // Without a folder the second name is the output, so only the first is checked as an input.
    size_t inputs = folder_given ? names.size() : 1;
    for (size_t i = 0; i < inputs; ++i) {
        if (names[i] == "-") {
            *error = "'-' stands for standard output, not for an input";
            return false;
        }
    }
    options->inputs.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(inputs));
    if (!folder_given) {
        options->output = names[1];
        if (ends_in_stl(options->output)) {
            *error = "the output " + quote_text(options->output) + " ends in .stl; give an NFF name";
            return false;
        }
    }
    return true;
}

}   // namespace

bool batch_parse(const std::vector<std::string>& arguments, BatchOptions* options, std::string* error)
{
    std::vector<std::string> names;
    bool folder_given = false;
    bool names_only = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" counts as a name here and is judged later by its place; an empty argument is
        // also kept as a name.
        if (names_only || argument == "-" || argument.empty() || argument[0] != '-') {
            names.push_back(argument);
        } else if (argument == "--") {
            names_only = true;
        } else if (argument == "--help" || argument == "-h") {
            options->help = true;
        } else if (argument == "--version") {
            options->version = true;
        } else if (argument == "--quiet" || argument == "-q") {
            options->quiet = true;
        } else if (argument == "--zero-based") {
            options->zero_based = true;
        } else if (argument == "--no-sync") {
            options->no_sync = true;
        } else if (argument.rfind("-o", 0) == 0) {
            if (folder_given) {
                *error = "-o given twice";
                return false;
            }
            if (!option_value(arguments, &i, &options->folder, error))
                return false;
            folder_given = true;
        } else if (argument.rfind("-j", 0) == 0) {
            std::string value;
            if (!option_value(arguments, &i, &value, error) || !parse_jobs(value, &options->jobs, error))
                return false;
        } else {
            *error = "unknown option " + quote_text(argument);
            return false;
        }
    }
    // Help and version need no names, so this comes before the name checks; a bad option anywhere
    // has already failed above.
    if (options->help || options->version)
        return true;
    // An empty value, as in -o "", must stop here, since batch_jobs() takes an empty folder to
    // mean that there was no -o.
    if (folder_given && options->folder.empty()) {
        *error = "-o needs a folder name";
        return false;
    }
    return check_names(names, folder_given, options, error);
}

std::vector<BatchJob> batch_jobs(const BatchOptions& options)
{
    std::vector<BatchJob> jobs;
    for (const std::string& input : options.inputs) {
        if (options.folder.empty())
            jobs.push_back({input, options.output});
        else
            jobs.push_back({input, batch_output_name(input, options.folder)});
    }
    return jobs;
}

std::string batch_output_name(std::string_view input, std::string_view folder)
{
    size_t slash = input.rfind('/');
    std::string name(slash == std::string_view::npos ? input : input.substr(slash + 1));
    if (ends_in_stl(name)) {
        // For "a/Part.STL" the name is "Part.STL", 8 long, so the three letters start at 5 and the
        // result is "Part.NFF"; "x.Stl" gives "x.Nff".
        size_t at = name.size() - 3;
        const char replaced[3][2] = {{'n', 'N'}, {'f', 'F'}, {'f', 'F'}};
        for (size_t k = 0; k < 3; ++k) {
            bool upper = name[at + k] >= 'A' && name[at + k] <= 'Z';
            name[at + k] = replaced[k][upper ? 1 : 0];
        }
    } else {
        name += ".nff";
    }
    std::string path(folder);
    // "out" and "out/" both give "out/Part.NFF"; an empty folder adds no slash, which would make
    // the path absolute.
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + name;
}
