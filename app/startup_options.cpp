// The program's own arguments and the display check, before start-up: usage,
// version, and a plain message instead of FreeGLUT's when no X server answers.
#include "app/startup_options.h"

#include <cstring>
#include <string>

#include "platform/session.h"
#include "platform/session_text.h"

#ifndef STL2NFF_VERSION
#define STL2NFF_VERSION "unknown"
#endif

// The process entry assigns this before it calls startup_options, because the usage text reads it
// to say where plain names are looked up.
StartFolder startup_folder = StartFolder::executable;

namespace {

void print_usage()
{
    // The sentence follows the same startup_folder value that start-up later uses to pick the
    // working directory, so the help and the behaviour agree.
    const char* folder = startup_folder == StartFolder::executable
                             ? "Names typed without a path refer to the folder that holds this executable.\n"
                             : "Names typed without a path refer to the folder it was started from (the\n"
                               "home folder when it was started from /).\n";
    std::string usage = "Usage: stl2nff [--help | --version]\n"
                        "\n"
                        "Converts a binary STL mesh into a Neutral File Format 2.0 polygon file. It\n"
                        "opens an 80x25 text console window and asks for the STL file's name and the\n"
                        "NFF file's name.\n";
    usage += folder;
    usage += session_window_needs();
    usage += "For scripts, ASCII STL files and big meshes use stl2nff-batch.\n"
             "\n"
             "  --help       show this help and exit\n"
             "  --version    show the version and exit\n"
             "\n"
             "Exit status: 0 when the program has ended (after the closing key, a No in an\n"
             "error box, Ctrl+Break or a closed window); ";
    usage += session_status_one();
    usage += "\n";
    session_text(usage, false);
}

// The server named by FreeGLUT's own "-display NAME" argument; empty without one.
std::string display_argument(int argc, char** argv)
{
    // Stopping one short of the end keeps argv[i + 1] inside the arguments: a "-display" in last
    // place has no name after it and is passed over. The first pair found wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-display") == 0)
            return argv[i + 1];
    }
    return {};
}

}   // namespace

int startup_options(int argc, char** argv)
{
    // The option has to stand alone. With a second argument beside it, argc is 3 and the call goes
    // on to the display check instead.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        print_usage();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        session_text("stl2nff " STL2NFF_VERSION "\n", false);
        return 0;
    }
    const char* advice = "Run stl2nff in a desktop session; for scripts use stl2nff-batch.";
    std::string argument = display_argument(argc, argv);
    // The display is tried here, before FreeGLUT starts, so that a failure ends with this
    // program's own message and status 1.
    switch (display_reach(argument)) {
    case DisplayReach::ok:
        window_display_set(argument);   // the server FreeGLUT will open (DISPLAY's when empty)
        return -1;
    case DisplayReach::not_set:
        session_text(std::string("stl2nff: cannot open a window: DISPLAY is not set (no X display). ") + advice + "\n",
                     true);
        return 1;
    case DisplayReach::refused:
        // An empty argument means that the server's name came from the environment, so the message
        // shows DISPLAY's value; otherwise it repeats the -display name.
        session_text("stl2nff: cannot open a window: the X server at " +
                         (argument.empty() ? "DISPLAY=" + display_name() : "-display " + argument) +
                         " refused the connection or is not running. " + advice + "\n",
                     true);
        return 1;
    }
    // Reached only by a value outside the cases above; it lets start-up go ahead, as ok does.
    return -1;
}
