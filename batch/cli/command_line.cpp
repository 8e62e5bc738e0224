// Parsing of the options (short letters, alone or together, with a value
// after the letter or as the next argument; long words with "=VALUE" or the
// value as the next argument; "--" before names that start with "-"), the
// checks that keep an STL file from being taken for an output, and the
// inputs found in folders.
#include "batch/cli/command_line.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

#include "batch/base/quote.h"
#include "platform/file_io.h"
#include "platform/host_error.h"
#include "platform/process_host.h"

namespace {

bool ends_in_stl(std::string_view name)
{
    // A shorter name would make size() - 4 wrap round to a huge position, and substr would throw.
    // The name ".stl" itself passes.
    if (name.size() < 4)
        return false;
    std::string_view end = name.substr(name.size() - 4);
    return end[0] == '.' && (end[1] == 's' || end[1] == 'S') && (end[2] == 't' || end[2] == 'T') &&
           (end[3] == 'l' || end[3] == 'L');
}

bool parse_jobs(std::string_view text, unsigned* jobs, std::string* error)
{
    // from_chars takes no leading blank or plus sign and reports overflow in ec. Comparing ptr
    // with the end refuses trailing text: "4x" reads as 4 but stops at the x. *jobs is written
    // only after every check has passed.
    unsigned value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || value == 0 || value > 1024) {
        *error = "-j needs a number of threads from 1 to 1024, not " + quote_text(text);
        return false;
    }
    *jobs = value;
    return true;
}

bool parse_crease(std::string_view text, double* degrees, std::string* error)
{
    double value = 0;
    // The fixed format reads no exponent, so "1e2" stops after the 1 and fails the end check.
    auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // The range is tested as a negated "inside" because from_chars also accepts "nan": both
    // comparisons are then false and the value is refused.
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || !(value >= 0 && value <= 180)) {
        *error = "--crease needs an angle in degrees from 0 to 180, not " + quote_text(text);
        return false;
    }
    *degrees = value;
    return true;
}

// An option: its letter (0 for none), its long word, and whether it takes a value.
struct Option {
    // The number 0 here means no letter; the character '0' in the table is a real one, the -0 of
    // --null.
    char letter;
    const char* word;
    bool value;
};

// The words must match those compared in apply: an entry with no branch there would be accepted
// and then do nothing. The order matters too, as batch_closest_option keeps the earlier of two
// equally close words.
constexpr Option options_known[] = {
    {'o', "output", true},      {'j', "jobs", true},       {'q', "quiet", false},    {'m', "merge", false},
    {0, "lossless", false},     {0, "one-based", false},   {0, "zero-based", false}, {0, "as-window", false},
    {0, "name", true},          {'r', "recursive", false}, {0, "files-from", true},  {'0', "null", false},
    {'n', "no-clobber", false}, {'v', "verbose", false},   {0, "json", false},       {'h', "help", false},
    {0, "version", false},      {0, "no-sync", false},     {0, "colours", false},    {0, "colors", false},
    {0, "normals", false},      {0, "crease", true},       {0, "two-sided", false},  {0, "count-from-size", false},
};

const Option* option_of_letter(char letter)
{
    for (const Option& option : options_known) {
        if (option.letter == letter)
            return &option;
    }
    return nullptr;
}

const Option* option_of_word(std::string_view word)
{
    // Whole words only: an abbreviation such as "--verb" is unknown here, and read_option then
    // asks batch_closest_option for a hint.
    for (const Option& option : options_known) {
        if (word == option.word)
            return &option;
    }
    return nullptr;
}

// The least number of single-character insertions, deletions and replacements that turn a into b,
// worked out with one row of the usual table. "mrge" to "merge" gives 1, the inserted e.
size_t edit_distance(std::string_view a, std::string_view b)
{
    std::vector<size_t> row(b.size() + 1);
    // Before any character of a is used, reaching the first j characters of b takes j insertions.
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        // Turning the first i characters of a into nothing takes i deletions. The old row[0] is
        // saved first, as the first column's diagonal.
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The value from the row before has to be saved ahead of the overwrite, since the next
            // column needs it as its diagonal.
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Sets what an option stands for; false with the message for a bad value.
bool apply(const Option& option, const std::string& value, BatchOptions* options, bool* folder_given,
           std::string* error)
{
    std::string_view word = option.word;
    if (word == "output") {
        // The flag is tested rather than the folder's text, so a second -o is refused even when
        // the first one gave an empty name.
        if (*folder_given) {
            *error = "-o given twice";
            return false;
        }
        options->folder = value;
        *folder_given = true;
    } else if (word == "jobs") {
        return parse_jobs(value, &options->jobs, error);
    } else if (word == "quiet") {
        options->quiet = true;
    } else if (word == "merge") {
        options->merge = true;
    } else if (word == "lossless") {
        options->lossless = true;
    } else if (word == "one-based") {
        options->one_based = true;
    } else if (word == "zero-based") {
        // The default; batch_parse notes it, to refuse it beside --one-based.
    } else if (word == "as-window") {
        options->as_window = true;
    } else if (word == "count-from-size") {
        options->count_from_size = true;
    } else if (word == "name") {
        options->name = value;
        // Kept apart from the text so that an empty --name still counts as given in the later
        // checks.
        options->name_given = true;
    } else if (word == "recursive") {
        options->recursive = true;
    } else if (word == "files-from") {
        // The name itself serves as the mark of an earlier --files-from, which works because an
        // empty one is refused just below.
        if (!options->files_from.empty()) {
            *error = "--files-from given twice";
            return false;
        }
        if (value.empty()) {
            *error = "--files-from needs a file name ('-' for standard input)";
            return false;
        }
        options->files_from = value;
    } else if (word == "null") {
        options->null_separated = true;
    } else if (word == "no-clobber") {
        options->no_clobber = true;
    } else if (word == "verbose") {
        options->verbose = true;
    } else if (word == "json") {
        options->json = true;
    } else if (word == "help") {
        options->help = true;
    } else if (word == "version") {
        options->version = true;
    } else if (word == "no-sync") {
        options->no_sync = true;
    } else if (word == "colours" || word == "colors") {
        options->colours = true;
    } else if (word == "normals") {
        options->normals = true;
    } else if (word == "crease") {
        // check_combinations needs to know that the option was used, whatever angle it gave, so
        // the angle alone would not do.
        options->crease_given = true;
        return parse_crease(value, &options->crease, error);
    } else if (word == "two-sided") {
        options->two_sided = true;
    }
    return true;
}

// Reads one argument that starts with "-" (not "-" or "--" alone).
bool read_option(const std::vector<std::string>& arguments, size_t* i, BatchOptions* options, bool* folder_given,
                 std::string* error)
{
    const std::string& argument = arguments[*i];
    // Moves the caller's index on to the value, so batch_parse's loop does not read that argument
    // again. The value is taken whatever it looks like: "-o --merge" names a folder "--merge".
    auto next_value = [&](const std::string& shown, std::string* value) {
        if (*i + 1 == arguments.size()) {
            *error = "option " + quote_text(shown) + " needs a value";
            return false;
        }
        *value = arguments[++*i];
        return true;
    };
    if (argument.rfind("--", 0) == 0) {
        size_t equals = argument.find('=');
        // For "--jobs=4" the equals sign is at 6, so the word is the 4 characters from position 2.
        // The leading "--" keeps equals at 2 or more, so the subtraction cannot wrap.
        std::string word = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const Option* option = option_of_word(word);
        if (option == nullptr) {
            std::string shown = "--" + word;
            *error = "unknown option " + quote_text(shown);
            std::string closest = batch_closest_option(shown);
            if (!closest.empty())
                *error += "; did you mean '" + closest + "'?";
            return false;
        }
        std::string value;
        // An equals sign counts as giving a value even with nothing after it: "--output=" hands
        // apply an empty string and does not take the next argument.
        if (equals != std::string::npos) {
            if (!option->value) {
                *error = "option " + quote_text("--" + word) + " takes no value";
                return false;
            }
            value = argument.substr(equals + 1);
        } else if (option->value && !next_value("--" + word, &value)) {
            return false;
        }
        return apply(*option, value, options, folder_given, error);
    }
    // Letters, together: "-qm", "-j4", "-oout", "-vj" "4".
    for (size_t k = 1; k < argument.size(); ++k) {
        const Option* option = option_of_letter(argument[k]);
        if (option == nullptr) {
            // This array has no terminating zero, so its size is passed along with it.
            char shown[] = {'-', argument[k]};
            *error = "unknown option ";
            *error += quote_text(std::string_view(shown, sizeof shown));
            return false;
        }
        std::string value;
        // A letter that takes a value claims the rest of the argument: "-qj4" sets quiet and then
        // jobs to 4, while "-oq" names a folder "q". Hence the return below instead of another
        // turn of the loop.
        if (option->value) {
            if (k + 1 < argument.size())
                value = argument.substr(k + 1);
            else if (!next_value("-" + std::string(1, argument[k]), &value))
                return false;
            return apply(*option, value, options, folder_given, error);
        }
        if (!apply(*option, value, options, folder_given, error))
            return false;
    }
    return true;
}

// Tells inputs from the output, which depends on -o: with it all names are inputs, without it
// there is one input and perhaps its output. It fills options->inputs and, without -o,
// options->output.
bool check_names(const std::vector<std::string>& names, bool folder_given, BatchOptions* options, std::string* error)
{
    bool listed = !options->files_from.empty();
    if (names.empty() && !listed) {
        *error = "no file names given";
        return false;
    }
    // A list or a folder walk can yield many inputs, which a single output name could not hold.
    if (!folder_given && (listed || options->recursive)) {
        *error = std::string(listed ? "--files-from" : "-r") + " needs -o FOLDER";
        return false;
    }
    // Standard input is left out because it has no folder to put an output beside; "-" alone
    // therefore ends in the error below.
    bool beside = !folder_given && names.size() == 1 && names[0] != "-";   // IN.STL alone: IN.NFF beside it
    if (!folder_given && names.size() != 2 && !beside) {
        *error = "expected IN.STL [OUT.NFF], or several inputs with -o FOLDER";
        return false;
    }
    // Without -o, a second name is the output and must not be copied into the inputs.
    size_t inputs = folder_given ? names.size() : 1;
    options->inputs.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(inputs));
    // Both would read the same stream, and the list would use up what the mesh needs.
    if (options->files_from == "-" &&
        std::find(options->inputs.begin(), options->inputs.end(), "-") != options->inputs.end()) {
        *error = batch_standard_input_twice;
        return false;
    }
    if (!folder_given) {
        // The output beside a single input is named as -o names it, in the
        // input's own folder: the extension replaced, its letter case kept.
        size_t slash = names[0].find_last_of(host_name_separators);
        // batch_output_name drops the input's folder, so it is put back in front here, separator
        // included: "models/Part.STL" becomes "models/" and "Part.NFF".
        options->output =
            beside ? names[0].substr(0, slash == std::string::npos ? 0 : slash + 1) + batch_output_name(names[0], "")
                   : names[1];
        // Without -o, "a.stl b.stl" would otherwise take the second mesh for the output. The name
        // made beside a single input ends in .nff and passes.
        if (ends_in_stl(options->output)) {
            *error = "the output " + quote_text(options->output) + " ends in .stl; give an NFF name";
            return false;
        }
        if (options->json && options->output == "-") {
            *error = "--json writes its reports to standard output, which '-' already takes for the NFF file";
            return false;
        }
    }
    // A list or -r is refused even with one name on the command line, since the number of files it
    // yields is not known yet.
    if (options->name_given && (listed || options->recursive || options->inputs.size() != 1)) {
        *error = "--name sets the object name of a single input";
        return false;
    }
    return true;
}

// Looks at the options alone, without the names. zero_based comes as an argument of its own
// because apply stores nothing for it.
bool check_combinations(const BatchOptions& options, bool zero_based, std::string* error)
{
    if (options.one_based && zero_based) {
        *error = "--one-based and --zero-based exclude each other";
        return false;
    }
    bool surface = options.colours || options.normals || options.crease_given || options.two_sided;
    // --one-based is not in this list, so it is accepted beside --as-window.
    if (options.as_window && (options.merge || options.lossless || zero_based || options.name_given || surface)) {
        *error = "--as-window writes the window's bytes; it cannot be combined with --merge, --lossless, "
                 "--zero-based, --name, --colours, --normals, --crease or --two-sided";
        return false;
    }
    if (options.as_window && options.count_from_size) {
        *error = "--as-window reads the count field as the window does; it cannot be combined with --count-from-size";
        return false;
    }
    if (options.crease_given && !(options.merge && options.normals)) {
        *error = "--crease splits the normals of merged vertices; it needs --merge and --normals";
        return false;
    }
    if (options.null_separated && options.files_from.empty()) {
        *error = "-0 separates the names of a --files-from list";
        return false;
    }
    return true;
}

// The output of a file found under a folder given with -r: its path below
// that folder ("/" between its names), mirrored in the -o folder.
std::string mirrored_output(const std::string& relative, std::string_view folder)
{
    // With relative "a/b/c.stl" and folder "out", the path grows to "out/a/b" and the result is
    // "out/a/b/c.nff". A file directly in the folder has no slash and goes straight into "out".
    size_t slash = relative.find_last_of('/');
    std::string path(folder);
    if (slash != std::string::npos) {
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += relative.substr(0, slash);
    }
    return batch_output_name(slash == std::string::npos ? relative : relative.substr(slash + 1), path);
}

// A file found by the walk: its name as a path from the working folder, and
// below the folder given.
struct Found {
    // The path becomes the job's input; the relative name decides the order and the place under
    // the -o folder.
    std::string path;
    std::string relative;
};

// A folder of the walk: held open by its descriptor, the only one the walk
// holds whatever its depth, and named as a path for the messages and outputs.
struct WalkFolder {
    // Holds -1 while the walk is inside a sub-folder, and stays so when the way back is lost.
    int descriptor = -1;
    std::string path;       // from the working folder
    std::string relative;   // below the folder given ("" for that one)
};

std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    // A folder that already ends in a slash gets no second one: "/" and "a" give "/a".
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Gathers the files named *.stl in the held folder and its sub-folders,
// each sub-folder held in turn in place of the folder and left again by
// its "..", which must lead back to the same folder (links to folders are
// not followed); what cannot be read or converted (a folder that cannot be
// listed, a link that leads nowhere, a FIFO or a device) is an error naming
// it. False when the walk lost its way back (the folder left descriptor -1).
bool walk(WalkFolder& folder, std::vector<Found>* found, std::vector<std::string>* errors)
{
    // Errors are collected, not returned, so one unreadable entry does not stop the search of the
    // others.
    auto say = [errors](const std::string& path, const std::string& reason) {
        errors->push_back(quote_name(host_name_shown(path)) + ": " + reason);
    };
    // All names are read before the walk goes down, because this folder's descriptor is given up
    // for each sub-folder.
    std::vector<std::string> names;
    int listed = host_folder_entries_at(folder.descriptor, &names);
    if (listed < 0) {
        say(folder.path, host_error_text(listed));
        // Still true: the folder is held as before, so the caller can go back up from it through
        // "..".
        return true;
    }
    // Fixes the order of the visits and so of the error messages; add_folder sorts the files found
    // again by its own rule.
    std::sort(names.begin(), names.end());
    HostFileInfo self;
    // The folder's identity, noted while it is still held, is what the return through ".." is
    // compared with.
    host_folder_info(folder.descriptor, &self);
    for (const std::string& name : names) {
        std::string path = joined(folder.path, name);
        std::string relative = folder.relative.empty() ? name : folder.relative + "/" + name;
        HostFileInfo entry;
        int looked = host_name_info_at(folder.descriptor, name.c_str(), &entry);
        if (looked == 0 && entry.kind == HostFileKind::directory) {
            WalkFolder below{host_folder_hold_below(folder.descriptor, name.c_str()), path, relative};
            if (below.descriptor < 0 && host_error_number(below.descriptor) == ELOOP)   // a folder link: not followed
                continue;
            if (below.descriptor < 0) {
                say(path, host_error_text(below.descriptor));
                continue;
            }
            // Released before going down, so the depth of the tree does not add open descriptors.
            // The exchange leaves -1 behind, so the old number cannot be used or released again
            // once the system has given it to something else.
            host_folder_release(std::exchange(folder.descriptor, -1));
            // False means the way was lost somewhere deeper; below then holds no descriptor to
            // open ".." from.
            bool back = walk(below, found, errors);
            if (back)
                folder.descriptor = host_folder_hold_at(below.descriptor, "..");
            host_folder_release(below.descriptor);
            HostFileInfo now;
            // The rest of the names belong to the folder listed above. If ".." cannot be opened or
            // leads to another folder, looking them up there would find the wrong files, so the
            // walk ends.
            if (folder.descriptor < 0 || host_folder_info(folder.descriptor, &now) != 0 || !host_same_file(now, self)) {
                // Reported once, at the level where the return failed. The levels above get back
                // as false and unwind without adding a message.
                if (back)
                    say(folder.path, "moved while the folders in it were searched");
                host_folder_release(std::exchange(folder.descriptor, -1));
                return false;
            }
            continue;
        }
        if (!ends_in_stl(name))
            continue;
        HostFileInfo target;
        // The kind tested is that of the target, so a link to a regular file counts as a file. A
        // target that is a directory is passed over without an error.
        int status = host_name_target_info_at(folder.descriptor, name.c_str(), &target);
        if (status < 0)
            say(path, host_error_text(status));
        else if (target.kind == HostFileKind::regular)
            found->push_back({path, relative});
        else if (target.kind != HostFileKind::directory)
            say(path, "not a regular file");
    }
    return true;
}

void add_folder(const std::string& folder, const BatchOptions& options, std::vector<BatchJob>* jobs,
                std::vector<std::string>* errors)
{
    // The path starts as the folder was typed, so messages and job inputs show the user's own
    // spelling.
    WalkFolder top{host_folder_hold(folder.c_str()), folder, ""};
    if (top.descriptor < 0) {
        errors->push_back(quote_name(folder) + ": " + host_error_text(top.descriptor));
        return;
    }
    std::vector<Found> found;
    // The result is not needed: a lost way has already put its message in errors, and the files
    // found until then still become jobs.
    walk(top, &found, errors);
    host_folder_release(top.descriptor);
    // In name order folder by folder: "/" before every other byte.
    auto key = [](char c) { return c == '/' ? '\0' : c; };
    // With the slash counted as 0, "a/z.stl" comes before "a-b.stl", so a folder's files stay
    // together; in plain byte order "-" (45) would go before "/" (47).
    std::sort(found.begin(), found.end(), [&key](const Found& a, const Found& b) {
        // Compared as unsigned so that bytes above 127, as in UTF-8 names, sort after ASCII on
        // systems where char is signed too.
        return std::lexicographical_compare(
            a.relative.begin(), a.relative.end(), b.relative.begin(), b.relative.end(),
            [&key](char x, char y) { return static_cast<unsigned char>(key(x)) < static_cast<unsigned char>(key(y)); });
    });
    for (const Found& file : found)
        jobs->push_back({file.path, mirrored_output(file.relative, options.folder), true});
}

bool is_folder(const std::string& name)
{
    // The error code form keeps a missing name from throwing: it counts as no folder and stays an
    // ordinary input.
    std::error_code ignored;
    return name != "-" && std::filesystem::is_directory(host_path_of(name), ignored);
}

}   // namespace

bool batch_parse(const std::vector<std::string>& arguments, BatchOptions* options, std::string* error)
{
    // Names are only gathered during the loop, since an -o after them still changes whether the
    // second one is an input or the output.
    std::vector<std::string> names;
    bool folder_given = false;
    bool names_only = false;
    bool zero_based = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (names_only || argument == "-" || argument.empty() || argument[0] != '-') {
            names.push_back(argument);
        } else if (argument == "--") {
            // From here on everything is a name, a second "--" included.
            names_only = true;
        } else {
            // May move i on by one, over an option's value.
            if (!read_option(arguments, &i, options, &folder_given, error))
                return false;
            // The reference still points at the option itself, even if i has moved. Comparing the
            // whole argument is enough, as the option has no letter and "--zero-based=x" has been
            // refused.
            zero_based = zero_based || argument == "--zero-based";
        }
    }
    // Comes after the whole line is read, so an unknown option is still an error beside --help,
    // but before the checks, which would complain of missing file names.
    if (options->help || options->version)
        return true;
    // An empty folder has to be refused because batch_jobs takes it to mean that no -o was given.
    if (folder_given && options->folder.empty()) {
        *error = "-o needs a folder name";
        return false;
    }
    return check_combinations(*options, zero_based, error) && check_names(names, folder_given, options, error);
}

const char batch_standard_input_twice[] = "standard input given both as an input and as the --files-from list";

bool ListNames::take(std::string_view bytes, std::vector<std::string>* names)
{
    // The name under way stays in name_ between calls, so the bytes may be cut anywhere. A last
    // name without a separator after it is added only by a call to finish.
    for (char c : bytes) {
        if (c == separator_) {
            if (!finish(names))
                return false;
        } else if (name_.size() > batch_longest_listed_name) {   // one more byte: the CR before the line feed
            // The name can thus grow to one byte over the limit and no further, which bounds the
            // memory used by input that has no separator.
            return false;
        } else {
            name_ += c;
        }
    }
    return true;
}

bool ListNames::finish(std::vector<std::string>* names)
{
    // In a line feed list one CR before the line end is dropped, as in files with CR LF ends; with
    // another separator it remains part of the name.
    if (separator_ == '\n' && !name_.empty() && name_.back() == '\r')
        name_.pop_back();
    // Measured after the CR is gone, so a name of exactly the longest length passes with either
    // line end.
    if (name_.size() > batch_longest_listed_name)
        return false;
    // Blank lines and doubled separators give no name and no error.
    if (!name_.empty())
        names->push_back(std::move(name_));
    // A moved-from string holds unspecified text, so it is emptied before the next name begins.
    name_.clear();
    return true;
}

std::vector<BatchJob> batch_jobs(const BatchOptions& options, std::vector<std::string>* errors)
{
    std::vector<BatchJob> jobs;
    for (const std::string& input : options.inputs) {
        // No folder means a single input, whose output check_names has already settled. Without
        // -r, a folder's name becomes an ordinary job like a file's.
        if (options.folder.empty())
            jobs.push_back({input, options.output});
        else if (options.recursive && is_folder(input))
            add_folder(input, options, &jobs, errors);
        else
            jobs.push_back({input, batch_output_name(input, options.folder)});
    }
    return jobs;
}

std::string batch_output_name(std::string_view input, std::string_view folder)
{
    size_t slash = input.find_last_of(host_name_separators);
    std::string name(slash == std::string_view::npos ? input : input.substr(slash + 1));
    // Standard input has no name of its own, so its output becomes "stdin.nff".
    if (input == "-")
        name = "stdin";
    if (ends_in_stl(name)) {
        // The position just after the dot. The new extension is as long as the old one, so its
        // letters are replaced in place, each keeping its case: "Part.STL" gives "Part.NFF" and
        // "part.Stl" gives "part.Nff".
        size_t at = name.size() - 3;
        const char replaced[3][2] = {{'n', 'N'}, {'f', 'F'}, {'f', 'F'}};
        for (size_t k = 0; k < 3; ++k) {
            bool upper = name[at + k] >= 'A' && name[at + k] <= 'Z';
            name[at + k] = replaced[k][upper ? 1 : 0];
        }
    } else {
        // Another extension is kept, not replaced: "mesh.bin" gives "mesh.bin.nff".
        name += ".nff";
    }
    std::string path(folder);
    // An empty folder adds no slash, so the bare name comes back; check_names relies on this when
    // it puts the input's own folder in front.
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + name;
}

std::string batch_closest_option(std::string_view option)
{
    // The dashes are taken off because the table's words have none, and they would otherwise count
    // as differences.
    std::string_view word = option.substr(option.rfind("--", 0) == 0 ? 2 : 0);
    std::string best;
    size_t best_distance = 0;
    for (const Option& known : options_known) {
        std::string_view candidate = known.word;
        size_t distance = edit_distance(word, candidate);
        // The beginning of a word counts as distance 1 however much is missing: "verb" is 3 away
        // from "verbose", which the limit of 2 would refuse. A single letter is too little to go
        // by.
        bool prefix = word.size() >= 2 && candidate.substr(0, word.size()) == word;
        if (prefix)
            distance = 1;
        // The limit grows with the word: 2 for "merge", 3 for "as-window".
        bool close = distance <= std::max<size_t>(2, candidate.size() / 3) && distance < candidate.size();
        // Equal distances keep the earlier entry: "--co" begins "colours", "colors" and
        // "count-from-size" alike and suggests "--colours".
        if (close && (best.empty() || distance < best_distance)) {
            best = "--" + std::string(candidate);
            best_distance = distance;
        }
    }
    // Empty when nothing was close enough; read_option then leaves the hint out.
    return best;
}
