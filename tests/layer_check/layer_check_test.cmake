# The layer check over small trees, one case each:
#   cmake -DCHECK=cmake/layer_check.cmake -DTABLE=docs/developing.md -DSCRATCH=<an empty folder>
#     -P layer_check_test.cmake
# Each case is what the check must say (a piece of its report; empty when the
# tree passes), then the files of the tree, each a name and its one line. The
# trees of the first cases take the project's own layer table (TABLE); those
# of the table cases bring a table of their own.
cmake_minimum_required(VERSION 3.25)

set(cases
  # Project includes of either form, above or beside the folder.
  "strings/string_ops.cpp includes console/surface.h: strings/ may include only core/|strings/string_ops.cpp|#include <console/surface.h>"
  "strings/string_ops.cpp includes console/surface.h: strings/ may include only core/|strings/string_ops.cpp|#include \"console/surface.h\""
  "strings/a.cpp includes console/surface.h|strings/a.cpp|  #  include <console/surface.h>   // the cursor"
  "core/errors.cpp includes app/startup.h: core/ may include only platform/|core/errors.cpp|#include \"../app/startup.h\""
  "core/a.cpp includes tests/support/png.h|core/a.cpp|#include <tests/support/png.h>"
  "data/a.cpp includes core/errors.h: data/ may include nothing of the project|data/a.cpp|#include \"core/errors.h\""
  "nff/a.cpp includes strings/string_store.h: nff/ may include only strings/num_chars.h|nff/a.cpp|#include \"strings/string_store.h\""
  "batch/cli/main.cpp includes console/surface.h: batch/cli/ may include only batch/writing/, batch/input/, batch/output/, batch/base/, nff/, strings/num_chars.h|batch/cli/main.cpp|#include <console/surface.h>"
  "|strings/a.cpp|#include \"core/errors.h\""
  "|nff/a.cpp|#include <strings/num_chars.h>"
  "|batch/cli/main.cpp|#include \"batch/input/reader.h\""
  # batch/'s rooms, each a layer: an include that runs back up or sideways,
  # in either form or relative, and the ones that run down.
  "batch/input/a.cpp includes batch/writing/conversion.h: batch/input/ may include only batch/base/, nff/|batch/input/a.cpp|#include \"batch/writing/conversion.h\""
  "batch/output/a.h includes batch/input/byte_source.h: batch/output/ may include only batch/base/, nff/|batch/output/a.h|#include <batch/input/byte_source.h>"
  "batch/output/a.cpp includes batch/input/byte_source.h|batch/output/a.cpp|#include \"../input/byte_source.h\""
  "batch/input/a.cpp includes batch/output/byte_sink.h|batch/input/a.cpp|#include \"batch/output/byte_sink.h\""
  "batch/writing/a.cpp includes batch/cli/progress.h: batch/writing/ may include only batch/input/, batch/output/, batch/base/, nff/|batch/writing/a.cpp|#include \"batch/cli/progress.h\""
  "batch/base/a.cpp includes batch/output/byte_sink.h: batch/base/ may include only nff/|batch/base/a.cpp|#include \"../output/byte_sink.h\""
  "batch/input/a.cpp includes platform/session.h: batch/input/ may include only|batch/input/a.cpp|#include \"platform/session.h\""
  "|batch/writing/a.cpp|#include \"batch/input/stl_input.h\""
  "|batch/writing/a.cpp|#include <batch/output/byte_sink.h>"
  "|batch/input/a.cpp|#include \"../base/quote.h\""
  "|batch/base/a.cpp|#include \"platform/file_io.h\""
  "|batch/cli/a.cpp|#include \"platform/code_page_1252.h\""
  # A file of batch/ in no room, or in a room the table lacks.
  "batch/a.cpp stands in no row of batch/|batch/a.cpp|int a"
  "batch/extra/a.cpp stands in no row of batch/|batch/extra/a.cpp|int a"
  "|files/os_file.cpp|#include \"os_file.h\""
  "|tests/a.cpp|#include <app/startup.h>"
  # The window system: its headers in platform/, GL and X11.
  "console/a.cpp includes platform/x_window.h: only display/ and app/ reach the window system|console/a.cpp|#include \"platform/x_window.h\""
  "converter/a.cpp includes GL/glew.h: only display/ and app/ reach the window system|converter/a.cpp|#include <GL/glew.h>"
  "batch/cli/a.cpp includes X11/Xlib.h: only display/ and app/ reach the window system|batch/cli/a.cpp|#include <X11/Xlib.h>"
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
  "host/ builds sources but has no place in the layers|host/CMakeLists.txt|add_library(host a.cpp)|host/a.cpp|int a"
  "|docs/a.cpp|int a")

# The layer table itself, read from docs/developing.md: each case is what the
# check must say, the document (none when empty), then the tree's files as
# above. The tables are of folders a/ over b/, most with a room a/r/ over
# both.
set(layers "## Layers\n\nWords.\n\n| folder | may include |\n|---|---|\n")
set(table_cases
  "" "${layers}| `a/r/` | `a/`, `b/x.h` |\n| `a/` | `b/` |\n| `b/` | nothing of the project |\n\n## Later\n\n| not | a row |\n"
    "a/r/x.cpp|#include \"a/y.h\"|a/y.cpp|#include <b/z.h>|b/x.h|int b"
  "a/y.cpp includes a/r/x.h: a/ may include only b/" "${layers}| `a/r/` | `a/` |\n| `a/` | `b/` |\n| `b/` | nothing of the project |\n"
    "a/y.cpp|#include \"a/r/x.h\""
  "a/r/x.cpp includes b/z.h: a/r/ may include only a/, b/x.h" "${layers}| `a/r/` | `a/`, `b/x.h` |\n| `a/` | `b/` |\n| `b/` | nothing of the project |\n"
    "a/r/x.cpp|#include \"b/z.h\""
  "b/x.cpp includes a/y.h: b/ may include nothing of the project" "${layers}| `a/`, `c/` | `b/` |\n| `b/` | nothing of the project |\n"
    "b/x.cpp|#include \"../a/y.h\""
  "docs/developing.md is missing" "" "a/x.cpp|int a"
  "the layer table (## Layers): the section is missing" "# Developing\n\n## Layering\n" "a/x.cpp|int a"
  "it has no table headed \"| folder | may include |\"" "## Layers\n\n| folder | uses |\n|---|---|\n| `a/` | anything |\n" "a/x.cpp|int a"
  "b/ may include a/, whose row is not below that of b/" "${layers}| `a/` | `b/` |\n| `b/` | `a/` |\n" "a/x.cpp|int a"
  "a/ may include a/r/, whose row is not below that of a/" "${layers}| `a/r/` | nothing of the project |\n| `a/` | `a/r/` |\n" "a/x.cpp|int a"
  "a/ may include c/, which has no row" "${layers}| `a/` | `c/` |\n" "a/x.cpp|int a"
  "a/ has two rows" "${layers}| `a/` | nothing of the project |\n| `b/`, `a/` | anything |\n" "a/x.cpp|int a"
  "may include \"core and more\"" "${layers}| `a/` | core and more |\n" "a/x.cpp|int a"
  "does not start with folders" "${layers}| a | nothing of the project |\n" "a/x.cpp|int a")

set(failed 0)
set(number 0)
# Writes the tree of a case (its table document, unless table is "none", then
# its files) and runs the check over it.
function(check_tree expected table files)
  math(EXPR number "${number} + 1")
  set(number ${number} PARENT_SCOPE)
  string(REPLACE "|" ";" parts "${files}")
  set(tree "${SCRATCH}/case${number}")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}")
  set(shown "")
  if(NOT table STREQUAL "none")
    file(WRITE "${tree}/docs/developing.md" "${table}")
  endif()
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
      set(failed 1 PARENT_SCOPE)
    endif()
  elseif(status EQUAL 0)
    message(SEND_ERROR "case ${number} (${shown}): passed, but must fail with \"${expected}\"")
    set(failed 1 PARENT_SCOPE)
  else()
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "case ${number} (${shown}): failed without \"${expected}\":\n${output}")
      set(failed 1 PARENT_SCOPE)
    endif()
  endif()
  file(REMOVE_RECURSE "${tree}")
endfunction()

file(READ "${TABLE}" project_table)
foreach(case ${cases})
  string(FIND "${case}" "|" at)
  string(SUBSTRING "${case}" 0 ${at} expected)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${case}" ${at} -1 files)
  check_tree("${expected}" "${project_table}" "${files}")
endforeach()
while(table_cases)
  list(POP_FRONT table_cases expected table files)
  if(table STREQUAL "")
    set(table none)
  endif()
  check_tree("${expected}" "${table}" "${files}")
endwhile()
if(failed)
  message(FATAL_ERROR "the layer check let a case through or refused an allowed one")
endif()
