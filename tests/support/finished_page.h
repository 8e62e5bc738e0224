// Test support: the text page the program shows once it has converted the
// typed names stl and nff (the banner, both prompts with their answers, the
// echo, " Done!" and the closing line), for window tests to render and compare.
// Header-only; include as "support/finished_page.h".
#pragma once

#include <string>

#include "support/page_render.h"

namespace test_support {

inline TextPage finished_page(const std::string& stl, const std::string& nff)
{
    const std::string rows[] = {
        " ",
        "Software by Tobin Farrel ",
        "Input files and output files must be 8 character prefix and ",
        "3 character suffix (DOS standard). ",
        " Beta software use at your own risk.",
        " ",
        " STL to Neutral (NFF) Polygon Utility",
        " ",
        "",
        " ENTER STL (.STL) file: ",
        "? " + stl,
        " ENTER Neutral (.NFF) file (output): ",
        "? " + nff,
        "",
        "",
        " " + stl + " > " + nff,
        " ",
        " Done!",
    };
    TextPage page = TextPage::blank();
    int row = 0;
    for (const std::string& text : rows)
        page.put_text(0, row++, text);
    page.put_text(0, 24, "Press any key to continue");
    return page;
}

}   // namespace test_support
