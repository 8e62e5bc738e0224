// The process entry: start-up, then the window thread's event loop.
#include <X11/Xlib.h>

#include "frame/startup.h"
#include "frame/startup_options.h"

int main(int argc, char** argv)
{
    XInitThreads();   // message boxes open their own connections on other threads
    startup_folder = STL2NFF_INSTALLED ? StartFolder::kept : StartFolder::executable;
    if (int code = startup_options(argc, argv); code >= 0)
        return code;
    startup_prepare(argc, argv);
    startup_threads();
    return startup_window(argc, argv);
}
