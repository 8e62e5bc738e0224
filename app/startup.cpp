// Start-up (the runtime's state before any thread, then the window and its
// event loop), the program, timer and housekeeping threads, and the exit
// sequence that ends the process.
#include "app/startup.h"

// GLEW's header goes before every other GL header.
#include <GL/glew.h>

#include <GL/freeglut.h>

#include <atomic>
#include <cstring>
#include <string>

#include "app/startup_options.h"
#include "console/keyboard.h"
#include "console/surface.h"
#include "converter/converter.h"
#include "core/errors.h"
#include "core/flags.h"
#include "display/display.h"
#include "files/file_numbers.h"
#include "files/os_file.h"
#include "files/text_output.h"
#include "platform/alert_box.h"
#include "platform/session.h"
#include "platform/session_text.h"
#include "platform/system.h"
#include "platform/window_system.h"

namespace {

ExitObserver exit_observer = nullptr;

// How long the exit sequence waits for the program and timer threads to stop
// before it ends the process without them.
constexpr int64_t exit_thread_wait_ms = 1000;
// Each housekeeping pass composes a frame and brings the lock keys in step:
// both jobs every 32 ms, in one wake-up rather than in alternate ones.
constexpr int housekeeping_pass_ms = 32;
std::atomic<int> exit_claimed{0};   // the first caller of the exit sequence runs it

// The process arguments after the program name, joined by single blanks, as a
// permanent string.
StringDesc* make_command_line(int argc, char** argv)
{
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            joined += ' ';
        joined += argv[i];
    }
    StringDesc* line = string_new(static_cast<int32_t>(joined.size()), false);
    if (line != nullptr && !joined.empty())
        std::memcpy(line->chars, joined.data(), joined.size());
    return line;
}

// The working directory becomes the executable's folder.
void enter_executable_folder()
{
    std::string folder = executable_folder();
    if (!folder.empty())
        change_directory(folder.c_str());
}

// The working directory: the executable's folder, or for the installed program
// the folder it was started from, unless that is the root folder (a desktop
// launch), where it goes home.
void enter_start_folder()
{
    if (startup_folder == StartFolder::executable) {
        enter_executable_folder();
        return;
    }
    std::string home = home_folder();
    if (current_folder() == "/" && !home.empty())
        change_directory(home.c_str());
}

void on_close_request()
{
    exit_request.fetch_or(1);
}

}   // namespace

void startup_prepare(int argc, char** argv)
{
    // The window system's message box and key states, which the runtime
    // reaches only through these hooks.
    alert_box_set_host(window_system_alert_box);
    keyboard_host_set(host_key_state, host_key_toggle);
    display_reset();
    hardware_image_list_create();
    enter_start_folder();   // before any file name is looked up
    surface_table_init();
    text_output_init();
    string_store_init();
    string_store_startup();
    command_line = make_command_line(argc, argv);
    keyboard_take_over();   // the host's lock and modifier keys become the runtime's
    palettes_load();
    glyph_tables_load();
    screen_mode_set(0);   // the 80 x 25 text page
    composition_pause_enabled = 1;
    // No timed-event trigger is ever armed, and the keyboard and mouse device
    // records are static (display/window.h): neither needs making here.
}

void startup_threads()
{
    thread_start(program_thread_main, "program");
    thread_start(timer_thread_main, "timer");
    thread_start(housekeeping_thread_main, "housekeeping");
}

int startup_window(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(640, 400);
    glutInitWindowPosition(0, 0);
    if (glutGet(GLUT_DISPLAY_MODE_POSSIBLE) == 0) {
        session_text("stl2nff: cannot open a window: the display offers no double-buffered OpenGL mode with a "
                     "depth buffer.\n",
                     true);
        process_exit(1);
    }
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutCreateWindow("Untitled");
    GLenum glew_status = glewInit();   // the GL entry points of the window's context
    if (glew_status != GLEW_OK)
        alert_box(reinterpret_cast<const char*>(glewGetErrorString(glew_status)), "Alert", alert_ok);
    else
        renderer_note_framebuffer_objects(glewIsSupported("GL_EXT_framebuffer_object"));
    window_callbacks_register();
    glutCloseFunc(on_close_request);
    window_loss_watch(on_close_request, exit_sequence);
    key_hook_start();
    glutMainLoop();
    // The window was closed: the exit sequence on the housekeeping thread ends
    // the process; this thread only waits for it.
    for (;;)
        sleep_ms(16);
}

void program_thread_main()
{
    converter_main();
}

// No timed event is ever armed in this program, so the timer thread has only
// the stop to wait for: it sleeps until the stop request wakes it.
void timer_thread_main()
{
    stop_request_wait();
    threads_ended.fetch_or(timer_thread_bit);
}

void housekeeping_thread_main()
{
    for (;;) {
        if (exit_request.load() != 0)
            exit_sequence(0);
        sleep_ms(housekeeping_pass_ms);
        if (program_ended.load() != 0)
            exit_sequence(0);
        if (auto_display.load() != 0)
            compose_frame();
        frame_counter.fetch_add(1);
        lock_keys_sync();
    }
}

void exit_sequence(int code)
{
    if (exit_claimed.exchange(1) != 0) {   // another thread is ending the process already
        for (;;)
            sleep_ms(16);
    }
    stop_request();
    attention_flag = 1;
    int64_t give_up = clock_ms() + exit_thread_wait_ms;
    while (threads_ended.load() != (program_thread_bit | timer_thread_bit)) {
        if (clock_ms() >= give_up) {   // the program thread is held in a system call
            os_file_close_for_exit();
            process_exit(code);
        }
        sleep_ms(16);
    }
    file_close(0, false);
    if (exit_observer != nullptr)
        exit_observer();
    process_exit(code);
}

void exit_sequence_set_observer(ExitObserver observer)
{
    exit_observer = observer;
}
