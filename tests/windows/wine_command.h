// The Windows tests' way to Wine: the wine command on the PATH, found here
// because the tests start their children without a PATH search.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

inline std::string wine_command()
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin";
    for (size_t start = 0;;) {
        size_t colon = folders.find(':', start);
        std::string candidate = folders.substr(start, colon - start) + "/wine";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos)
            return "/usr/bin/wine";
        start = colon + 1;
    }
}
