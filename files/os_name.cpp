// File names: separator conversion, trailing blanks and dots, the case-insensitive look-up of typed
// names, the folder part and the serial-port classification.
#include "files/os_name.h"

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_io.h"
#include "platform/host_error.h"
#include "platform/host_name.h"

namespace {

// Turns typed names into host paths and classifies serial-port names. Conversion has to come
// first, then trimming, then resolving, because the last two split only at "/" and would take a
// name with backslashes as one component. Resolving walks the path from the left and asks the host
// about each component. Nothing is kept between calls, so the answers hold only for the moment the
// host was asked.
char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The one entry of folder that equals component ignoring letter case, or ""
// when there is none or more than one.
std::string unique_case_match(const std::string& folder, std::string_view component)
{
    std::vector<std::string> entries;
    // A folder that cannot be listed gives the same "" as no match, so the caller keeps the typed
    // spelling.
    if (host_folder_entries(folder.c_str(), &entries) != 0)
        return {};
    std::string found;
    int matches = 0;
    for (const std::string& entry : entries) {
        if (host_names_equal_ignoring_case(entry, component)) {
            found = entry;
            ++matches;
        }
    }
    // With both "a.stl" and "A.STL" present, "A.Stl" counts two matches and gives "" rather than
    // an arbitrary pick.
    return matches == 1 ? found : std::string();
}

bool is_special_component(std::string_view component)
{
    return component.empty() || component == "." || component == "..";
}

}   // namespace

void os_name_convert(std::string& name)
{
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
}

namespace {

// One component without its trailing blanks and dots.
std::string_view trimmed_component(std::string_view component)
{
    // Blanks go first so that ".. " is recognised as ".." below; "..." is not special and loses
    // all its dots.
    while (!component.empty() && component.back() == ' ')
        component.remove_suffix(1);
    if (component == "." || component == "..")
        return component;
    while (!component.empty() && (component.back() == ' ' || component.back() == '.'))
        component.remove_suffix(1);
    return component;
}

}   // namespace

void os_name_trim_components(std::string& name)
{
    std::string trimmed;
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        bool last = slash == std::string::npos;
        // Empty components are copied as they are, so a leading "/" survives: "/A. /B " becomes
        // "/A/B".
        trimmed.append(trimmed_component(std::string_view(name).substr(start, (last ? name.size() : slash) - start)));
        if (last)
            break;
        trimmed += '/';
        start = slash + 1;
    }
    name = std::move(trimmed);
}

std::string os_name_resolve(const std::string& name)
{
    HostFileInfo info;
    if (host_path_info(name.c_str(), false, &info) == 0)   // exists as typed
        return name;
    std::string resolved;
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        bool last = slash == std::string::npos;
        std::string_view component(name.data() + start, (last ? name.size() : slash) - start);
        std::string candidate = resolved;
        candidate.append(component);
        if (!is_special_component(component)) {
            int missing = host_path_info(candidate.c_str(), false, &info);
            // Only a missing entry starts the case look-up; any other failure ends the walk with
            // the rest as typed.
            if (host_error_number(missing) == ENOENT) {
                std::string match = unique_case_match(resolved, component);
                // resolved is empty or ends in "/", so the typed rest joins on directly: with only
                // "data" present, "Data/new/x" gives "data/new/x".
                if (match.empty())
                    return resolved + name.substr(start);   // the rest as typed
                candidate = resolved + match;
            } else if (missing != 0) {
                return resolved + name.substr(start);
            }
        }
        if (last)
            return candidate;
        resolved = candidate + '/';
        start = slash + 1;
    }
}

std::string os_name_folder(const std::string& name)
{
    size_t separator = name.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : name.substr(0, separator + 1);
}

bool os_name_folder_exists(const std::string& name)
{
    std::string folder = os_name_folder(name);
    if (folder.empty())
        return true;
    HostFileInfo info;
    return host_path_info(folder.c_str(), true, &info) == 0 && info.is_directory;
}

SerialName os_name_serial_kind(const char* name)
{
    // The tests stop at the first mismatch, so a name shorter than three characters is not read
    // past its terminator.
    if (ascii_lower(name[0]) != 'c' || ascii_lower(name[1]) != 'o' || ascii_lower(name[2]) != 'm')
        return SerialName::ordinary;
    const char* p = name + 3;
    if (*p == ':')
        return SerialName::malformed;
    if (*p < '1' || *p > '9')   // the letters alone, other letters, or a leading zero
        return SerialName::ordinary;
    int port = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // The last step taken is at most 255 * 10 + 9 = 2559; later digits are skipped but still
        // consumed, so p reaches the colon.
        if (port <= 255)   // beyond 255 it stays out of range; no overflow
            port = port * 10 + (*p - '0');
    }
    // The colon is tested before the range: "COM256" is ordinary, "COM256:" malformed.
    if (*p != ':')
        return SerialName::ordinary;
    return port <= 255 ? SerialName::port : SerialName::malformed;
}
