// The process entry: start-up, then the window thread's event loop.
#include <X11/Xlib.h>

#include "frame/startup.h"

int main(int argc, char** argv)
{
    XInitThreads();   // message boxes open their own connections on other threads
    startup_prepare(argc, argv);
    startup_threads();
    return startup_window(argc, argv);
}
