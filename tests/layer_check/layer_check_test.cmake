# The layer check over small trees, one case each:
#   cmake -DCHECK=cmake/layer_check.cmake -DSCRATCH=<an empty folder> -P layer_check_test.cmake
# Each case is what the check must say (a piece of its report; empty when the
# tree passes), then the files of the tree, each a name and its one line.
cmake_minimum_required(VERSION 3.25)

set(cases
  # Project includes of either form, above or beside the folder.
  "strings/string_ops.cpp includes console/surface.h: strings/ may include only core/, platform/|strings/string_ops.cpp|#include <console/surface.h>"
  "strings/string_ops.cpp includes console/surface.h: strings/ may include only core/, platform/|strings/string_ops.cpp|#include \"console/surface.h\""
  "strings/a.cpp includes console/surface.h|strings/a.cpp|  #  include <console/surface.h>   // the cursor"
  "core/errors.cpp includes app/startup.h: core/ may include only platform/|core/errors.cpp|#include \"../app/startup.h\""
  "core/a.cpp includes tests/support/png.h|core/a.cpp|#include <tests/support/png.h>"
  "nff/a.cpp includes strings/string_store.h: nff/ may include only strings/num_chars.h|nff/a.cpp|#include \"strings/string_store.h\""
  "batch/cli/main.cpp includes console/surface.h: batch/ may include only nff/, strings/num_chars.h|batch/cli/main.cpp|#include <console/surface.h>"
  "|strings/a.cpp|#include \"core/errors.h\""
  "|nff/a.cpp|#include <strings/num_chars.h>"
  "|batch/cli/main.cpp|#include \"batch/input/reader.h\""
  "|files/os_file.cpp|#include \"os_file.h\""
  "|tests/a.cpp|#include <app/startup.h>"
  # The window system: its headers in platform/, GL and X11.
  "console/a.cpp includes platform/x_window.h: only display/ and app/ reach the window system|console/a.cpp|#include \"platform/x_window.h\""
  "converter/a.cpp includes GL/glew.h: only display/ and app/ reach the window system|converter/a.cpp|#include <GL/glew.h>"
  "batch/a.cpp includes X11/Xlib.h: only display/ and app/ reach the window system|batch/a.cpp|#include <X11/Xlib.h>"
  "|display/a.cpp|#include <GL/glew.h>"
  "|app/a.cpp|#include <GL/freeglut.h>"
  "|display/a.cpp|#include \"platform/gl_window.h\""
  # System headers and platform macros outside platform/.
  "files/a.cpp includes the system header unistd.h: files/ reaches the system through platform/ alone|files/a.cpp|#include <unistd.h>"
  "console/a.cpp includes the system header sys/stat.h|console/a.cpp|#include <sys/stat.h>"
  "strings/a.cpp includes the system header Windows.h|strings/a.cpp|#include <Windows.h>"
  "data/a.cpp includes the system header fileapi.h|data/a.cpp|#include <fileapi.h>"
  "core/a.cpp includes the system header pthread.h|core/a.cpp|#include \"pthread.h\""
  "display/a.cpp includes the system header GL/glx.h|display/a.cpp|#include <GL/glx.h>"
  "display/a.cpp includes the system header X11/Xlib.h|display/a.cpp|#include <X11/Xlib.h>"
  "nff/a.h has \"#if defined(_WIN32)\": nff/ leaves what differs between systems to platform/|nff/a.h|#if defined(_WIN32)"
  "core/a.cpp has \"#ifdef __linux__\"|core/a.cpp|#ifdef __linux__"
  "converter/a.cpp has \"#elif X && !defined(__APPLE__)\"|converter/a.cpp|  #elif X && !defined(__APPLE__)"
  "|core/a.cpp|#include <cstring>"
  "|core/a.cpp|#if defined(STL2NFF_LINUX_BUILD) // not on linux"
  "|platform/a.cpp|#include <X11/Xlib.h>"
  "|platform/windows/a.cpp|#include <windows.h>"
  "|tests/a.cpp|#include <sys/wait.h>"
  # A folder that builds sources must have its place in the table.
  "host/ builds sources but has no place in the layers|host/CMakeLists.txt|add_library(host a.cpp)|host/a.cpp|int a;"
  "|docs/a.cpp|int a;")

set(failed 0)
set(number 0)
foreach(case ${cases})
  math(EXPR number "${number} + 1")
  string(REPLACE "|" ";" parts "${case}")
  list(POP_FRONT parts expected)
  set(tree "${SCRATCH}/case${number}")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}")
  set(shown "")
  while(parts)
    list(POP_FRONT parts name line)
    file(WRITE "${tree}/${name}" "${line}\n")
    string(APPEND shown " ${name}: ${line}")
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake wraps a report's lines: compare with the blanks run together.
  string(REGEX REPLACE "[ \t\n]+" " " output "${output}")
  if(expected STREQUAL "")
    if(NOT status EQUAL 0)
      message(SEND_ERROR "case ${number} (${shown}): refused, but it is allowed:\n${output}")
      set(failed 1)
    endif()
  elseif(status EQUAL 0)
    message(SEND_ERROR "case ${number} (${shown}): passed, but must fail with \"${expected}\"")
    set(failed 1)
  else()
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "case ${number} (${shown}): failed without \"${expected}\":\n${output}")
      set(failed 1)
    endif()
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
if(failed)
  message(FATAL_ERROR "the layer check let a case through or refused an allowed one")
endif()
