// The fixed lines with the author's contact address built in, the trimming,
// the two object-name rules and the names readers misread.
#include "nff/nff_rules.h"

#ifndef STL2NFF_CONTACT
#define STL2NFF_CONTACT ""
#endif

namespace {

// The macro must expand to a string literal, because the compiler joins it to the literals on
// either side.
constexpr char author_line[] = "Software by Tobin Farrel " STL2NFF_CONTACT;
constexpr char title_line[] =
    "nff  // Tobin Farrel software " STL2NFF_CONTACT "     :  STL to Neutral (NFF) Polygon Utility";

}   // namespace

const char* nff_head_line(NffHeadLine line)
{
    switch (line) {
    case NffHeadLine::title:
        return title_line;
    case NffHeadLine::version:
        return "version 2.0";
    case NffHeadLine::viewpos:
        return "viewpos 0.000 0.000 0.000";
    case NffHeadLine::viewdir:
        return "viewdir 0.000 0.000 1.000";
    case NffHeadLine::blank:
        return " ";
    }
    // Reached only when the value matches none of the cases above.
    return "";
}

const char* banner_author_line()
{
    return author_line;
}

std::string_view nff_window_object_name(std::string_view stl_name)
{
    std::string_view name = nff_trimmed(stl_name);
    return name.substr(0, nff_window_name_kept(name.size()));
}

std::string nff_clean_object_name(std::string_view name)
{
    std::string clean(name);
    for (char& c : clean) {
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed,
        // pass the < 0x20 test and turn every UTF-8 letter into underscores.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    }
    return clean;
}

std::string nff_file_object_name(std::string_view path)
{
    // "parts/gear.stl/" thus still yields "gear"; a lone "/" is kept here and ends as an empty
    // name.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Searched after the folder is cut off, so a dot in a folder name has no effect; only the last
    // suffix goes, "a.b.stl" giving "a.b".
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0)   // ".hidden" keeps its name
        name = name.substr(0, dot);
    return nff_clean_object_name(name);
}

std::string_view nff_reader_object_name(std::string_view name)
{
    if (name.size() <= nff_reader_name_limit)
        return name;
    size_t cut = nff_reader_name_limit;
    // name[cut] is the first byte dropped. While it is a UTF-8 continuation byte (10xxxxxx), the
    // cut moves back to the character's lead byte, so a character straddling the limit is left out
    // whole.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)   // inside a character?
        --cut;
    return name.substr(0, cut);
}

bool nff_reader_misreads_name(std::string_view name)
{
    size_t start = name.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return true;   // empty or blanks only
    std::string_view rest = name.substr(start);
    if (rest.substr(0, 2) == "//")
        return true;
    // The whole first word is compared: "version 2" is misread, "version2" is not.
    std::string_view word = rest.substr(0, rest.find(' '));
    return word == "version" || word == "viewpos" || word == "viewdir";
}

std::string nff_object_name(NffObjectNameRule rule, std::string_view stl_name)
{
    if (rule == NffObjectNameRule::window)
        return std::string(nff_window_object_name(stl_name));
    return nff_file_object_name(stl_name);
}
