// The delete-file statement: every file that a name or wildcard pattern
// matches in its folder is removed; folders that match are passed over.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "files/file_numbers.h"
#include "files/os_name.h"
#include "platform/file_io.h"
#include "platform/host_error.h"
#include "platform/host_name.h"

namespace {

// The entries of a folder that the pattern matches. As the names come from a
// system that ignores letter case, a pattern that matches nothing as typed
// takes the entries that it matches ignoring letter case (letter for letter,
// accented letters included); a plain name, like a name that is opened, only
// when exactly one entry matches it.
bool find_matches(const std::string& folder, const std::string& pattern, std::vector<std::string>* found)
{
    std::vector<std::string> entries;
    if (host_folder_entries(folder.c_str(), &entries) != 0)
        return false;
    for (bool ignore_case : {false, true}) {
        for (const std::string& entry : entries) {
            if (host_name_matches(pattern, entry, ignore_case))
                found->push_back(entry);
        }
        if (!found->empty())
            break;
    }
    bool wildcards = pattern.find_first_of("*?") != std::string::npos;
    if (!wildcards && found->size() > 1)   // twins that differ only in case: no pick
        found->clear();
    std::sort(found->begin(), found->end());
    return !found->empty();
}

// Removes one file; returns the error for a failure, none on success.
ErrorCode delete_one(const std::string& path, const HostFileInfo& info)
{
    if (os_file_id_open(info))   // open here: it is not shared for deletion
        return ErrorCode::file_already_open;
    int failure = host_file_unlink(path.c_str());
    if (failure == 0)
        return ErrorCode::none;
    bool refused = host_open_failure(failure) == HostFileFailure::access_denied;
    return refused ? ErrorCode::file_already_open : ErrorCode::file_not_found;
}

}   // namespace

void file_delete(const StringDesc* pattern)
{
    if (pending_error != ErrorCode::none)
        return;
    // A terminated copy of the name; a zero byte inside it ends it.
    std::string name;
    if (pattern != nullptr && pattern->chars != nullptr && pattern->len > 0)
        name.assign(reinterpret_cast<const char*>(pattern->chars), static_cast<size_t>(pattern->len));
    name.resize(std::strlen(name.c_str()));

    name = host_name_from_program(name);
    os_name_convert(name);
    std::string written_folder = os_name_folder(name);
    std::string last = name.substr(written_folder.size());
    os_name_trim_components(written_folder);
    if (last.find_first_of("*?") == std::string::npos)   // a pattern such as "*." keeps its dot
        os_name_trim_components(last);
    std::string folder = os_name_resolve(written_folder);

    std::vector<std::string> matches;
    if (!find_matches(folder, last, &matches)) {
        raise_error(ErrorCode::file_not_found);
        return;
    }
    int deleted = 0;
    for (const std::string& match : matches) {
        std::string path = folder + match;
        HostFileInfo info{};
        if (host_path_info(path.c_str(), false, &info) == 0 && info.is_directory)
            continue;
        ErrorCode error = delete_one(path, info);
        if (error != ErrorCode::none) {
            raise_error(error);
            return;
        }
        ++deleted;
    }
    if (deleted == 0)   // only folders matched
        raise_error(ErrorCode::file_not_found);
}
