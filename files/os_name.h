// File names as the program types them, turned into host paths: DOS
// separators, trailing blanks and dots, the letter case of existing entries, the folder part, and the
// serial-port names. Internal to files/.
#pragma once

#include <string>

#include "files/os_file.h"

// Every "\\" becomes "/": a name typed with DOS separators opens the same path.
void os_name_convert(std::string& name);

// Drops trailing blanks and dots from every component of a converted name,
// as the system the names come from reads them ("CUBE.STL " and "CUBE.STL."
// name CUBE.STL). Leading blanks stay; a component that is "." or ".." once
// its trailing blanks are gone keeps its meaning. A name of blanks and dots
// becomes empty.
void os_name_trim_components(std::string& name);

// The host path for a converted name. Names are case-insensitive where they
// come from, so a component that does not exist as typed is replaced by the
// one entry of its folder that matches it ignoring letter case (accented
// letters too: "CAFÉ.STL" finds "café.STL"), when there is exactly one. The last component is looked at only when the
// whole name does not exist as typed (the open would fail or create a new file); a name with no such entry keeps its
// typed spelling, so a new file gets the typed name.
std::string os_name_resolve(const std::string& name);

// The folder part of a name: up to and including its last "/" or "\\"
// ("" when it has neither).
std::string os_name_folder(const std::string& name);

// True when the folder part of the name exists (the empty folder part is the
// working directory, which always does).
bool os_name_folder_exists(const std::string& name);

enum class SerialName {
    ordinary,    // an ordinary file name
    malformed,   // "COM:" or a port number outside 1 to 255
    port,        // "COMn:" with optional settings after the colon
};

// Classifies a terminated name: "COM" in any case, digits not starting with
// "0", then ":" is a serial port.
SerialName os_name_serial_kind(const char* name);
