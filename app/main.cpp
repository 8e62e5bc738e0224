// The process entry: start-up, then the window thread's event loop. The
// Linux program in its build folder also takes the window tests' hook from
// the environment; the installed program and the Windows one have none.
#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "app/startup_options.h"
#include "files/os_file.h"
#include "platform/file_io.h"
#include "platform/system.h"
#include "platform/window_hooks.h"

namespace {

#if !STL2NFF_TEST_HOOKS
void test_hooks_install() {}
#else
std::string test_hold_fifo;   // the FIFO every open waits on

void hold_on_fifo()
{
    host_fifo_wait(test_hold_fifo.c_str());
}

// When STL2NFF_TEST_HOLD names a FIFO, every file open waits in opening it
// until a test opens it for writing: the window tests hold the program
// thread inside a file call with it. Read once, before the threads start.
void test_hooks_install()
{
    const char* fifo = std::getenv("STL2NFF_TEST_HOLD");
    if (fifo == nullptr || fifo[0] == '\0')
        return;
    test_hold_fifo = fifo;
    os_file_set_open_hook(hold_on_fifo);
}
#endif

}   // namespace

int main(int argc, char** argv)
{
    window_threads_init();   // message boxes open their own connections on other threads
    startup_folder = STL2NFF_INSTALLED ? StartFolder::kept : StartFolder::executable;
    if (int code = startup_options(argc, argv); code >= 0)
        return code;
    test_hooks_install();
    // Mesa's software renderer starts a thread per processor and wakes every
    // one of them for each picture, even one that puts a single changed cell
    // into the window; two draw a 640 x 400 console (or its full-screen
    // stretch) with ease and keep the waiting window quiet. A value the user
    // set stays; other drivers ignore the variable.
    environment_default("LP_NUM_THREADS", "2");
    startup_prepare(argc, argv);
    startup_threads();
    return startup_window(argc, argv);
}
