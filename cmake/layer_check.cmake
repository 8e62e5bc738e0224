# The folders stand in layers: each includes only itself and what its row of
# the layer table names (a folder, or one header of a folder), and each row
# names only rows below it, so no circle between folders can form. The table
# is the section "## Layers" of docs/developing.md, read from there: the
# document and the check cannot say two things. A row may be a sub-folder
# (batch/'s rooms, batch/cli/ and the others), a layer of its own; a file
# belongs to the longest row that holds it. Both include forms count:
# "console/surface.h" and <console/surface.h> are the same header, and a
# relative "../console/surface.h" is read from the including file's folder.
# Only the window-system folders include platform/'s window-system headers
# (x_*.h, session.h, gl_window.h, window_hooks.h, window_system.h,
# windows/windows_*.h) and the
# OpenGL and GLUT headers. In the host-free folders no file includes a system
# header (<unistd.h>, <sys/...>, <windows.h>, <X11/...>, ...) or tests a
# platform macro (_WIN32, __linux__, ...) in an #if: they reach the operating
# system through platform/ alone.
#
#   cmake -DSOURCE_DIR=<the source tree> -P cmake/layer_check.cmake
#
# lists every include that breaks a rule and fails; the build runs it before
# compiling anything. A folder's sub-folders belong to it (platform/windows/
# is platform/) unless they have rows of their own. A folder with a
# CMakeLists.txt and sources that the table does not name fails too, and so
# does a file of a folder whose rows are its sub-folders alone but that
# stands in none of them, so that nothing can stand outside the layers.

cmake_minimum_required(VERSION 3.25)

# Folders that reach the window system: platform/'s window-system headers and
# the OpenGL and GLUT ones (GLX and WGL stay in platform/).
set(window_system_folders display app)
set(window_system_headers "^platform/(x_|session|gl_window|window_hooks|window_system|windows/windows_)")
set(window_system_libraries "^(gl|x11|xcb|egl|gles[0-9]*|khr)/")
set(gl_headers "^gl/(gl|glext|glu|glew|glut|freeglut|freeglut_std|freeglut_ext)\\.h$")

# System headers, matched in lower case (MinGW's Windows headers are found in
# any case): POSIX and Linux ones, Win32 ones, the window system's.
set(system_headers
  "^(unistd|fcntl|dirent|signal|pthread|pwd|grp|poll|termios|dlfcn|sched|semaphore|spawn|syslog|netdb|glob|fnmatch|libgen|utime|mqueue|aio|err|execinfo|malloc|alloca|ucontext)\\.h$"
  "^(io|direct|conio|process|tchar|shellapi|shlobj|shlwapi|commctrl|objbase|ole2|tlhelp32|psapi|dbghelp|sddl|aclapi|versionhelpers|mmsystem)\\.h$"
  "^win[a-z0-9_]*\\.h$"
  "^[a-z]+api\\.h$"
  "^(sys|linux|asm|bits|netinet|arpa|net|x11|gl|gles[0-9]*|egl|khr|xcb)/")

# Macros that tell one operating system or compiler from another.
set(platform_macros
  "_WIN32|_WIN64|WIN32|_WINDOWS|__MINGW32__|__MINGW64__|__CYGWIN__|_MSC_VER|__linux__|__linux|linux|__gnu_linux__"
  "|__unix__|__unix|unix|__APPLE__|__MACH__|__FreeBSD__|__NetBSD__|__OpenBSD__|__ANDROID__|__GLIBC__"
  "|_POSIX_VERSION|_POSIX_C_SOURCE|_XOPEN_SOURCE")
string(JOIN "" platform_macros ${platform_macros})

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<the source tree> -P layer_check.cmake")
endif()
cmake_path(SET root NORMALIZE "${SOURCE_DIR}/")
set(report "")

# ---- The layer table --------------------------------------------------------

# Stops with the table's fault: the table is the rule, so a table that cannot
# be read checks nothing.
function(table_fault text)
  message(FATAL_ERROR "docs/developing.md, the layer table (## Layers): ${text}")
endfunction()

set(table_file "${root}docs/developing.md")
if(NOT EXISTS "${table_file}")
  message(FATAL_ERROR "docs/developing.md is missing: its section \"## Layers\" holds the layer table")
endif()
file(READ "${table_file}" document)
string(FIND "${document}" "\n## Layers\n" start)
if(start EQUAL -1)
  string(FIND "${document}" "## Layers\n" start)
  if(NOT start EQUAL 0)
    table_fault("the section is missing")
  endif()
endif()
string(SUBSTRING "${document}" ${start} -1 section)
string(LENGTH "${section}" end)
foreach(heading "\n# " "\n## ")   # the next heading of its level or above ends it
  string(SUBSTRING "${section}" 1 -1 rest)
  string(FIND "${rest}" "${heading}" at)
  if(NOT at EQUAL -1 AND at LESS end)
    set(end ${at})
  endif()
endforeach()
math(EXPR end "${end} + 1")
string(SUBSTRING "${section}" 0 ${end} section)
string(REGEX MATCHALL "\n\\|[^\n]*" rows "${section}")
list(TRANSFORM rows REPLACE "^\n" "")
list(POP_FRONT rows heading rule)
if(NOT heading MATCHES "^\\| *folder *\\| *may include *\\|$" OR NOT rule MATCHES "^\\|[-|: ]+$")
  table_fault("it has no table headed \"| folder | may include |\"")
endif()

# The rows, from the top down: the folders of a row (row_folders, each with
# its place in row_place_<folder>) and what each may include
# (may_include_<folder>, folders without their slash, headers as written).
set(row_folders "")
set(unchecked_folders "")
set(place 0)
set(name "`([a-z0-9_]+(/[a-z0-9_]+)*)(/|\\.h)`")
foreach(row ${rows})
  if(NOT row MATCHES "^\\| *([^|]*[^ |]) *\\| *([^|]*[^ |]) *\\|$")
    table_fault("the row \"${row}\" is not a folder and what it may include")
  endif()
  set(folders_cell "${CMAKE_MATCH_1}")
  set(include_cell "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "${name}(, |$)" "" unread "${folders_cell}")
  string(REGEX MATCHALL "${name}" folders "${folders_cell}")
  if(NOT unread STREQUAL "" OR NOT folders)
    table_fault("the row \"${row}\" does not start with folders (`name/`, ...)")
  endif()
  list(TRANSFORM folders REPLACE "^`(.*)/`$" "\\1")
  set(entries "")
  if(NOT include_cell MATCHES "^(anything|nothing of the project)$")
    string(REGEX REPLACE "${name}(, |$)" "" unread "${include_cell}")
    if(NOT unread STREQUAL "")
      table_fault("the row \"${row}\" may include \"${unread}\": name folders (`name/`) or headers (`name/file.h`), "
        "or say \"anything\" or \"nothing of the project\"")
    endif()
    string(REGEX MATCHALL "${name}" entries "${include_cell}")
    list(TRANSFORM entries REPLACE "^`(.*)/`$" "\\1")
    list(TRANSFORM entries REPLACE "^`(.*)`$" "\\1")
  endif()
  foreach(folder ${folders})
    if(folder IN_LIST row_folders OR folder IN_LIST unchecked_folders)
      table_fault("${folder}/ has two rows")
    endif()
    if(include_cell STREQUAL "anything")
      list(APPEND unchecked_folders ${folder})
    else()
      list(APPEND row_folders ${folder})
      set(row_place_${folder} ${place})
      set(may_include_${folder} ${entries})
    endif()
  endforeach()
  math(EXPR place "${place} + 1")
endforeach()

# The row a project path belongs to: the longest row folder that holds it,
# "" when none does.
function(row_of path out)
  set(found "")
  foreach(folder ${row_folders})
    string(LENGTH "${folder}" length)
    string(LENGTH "${found}" found_length)
    string(FIND "${path}/" "${folder}/" at)
    if(at EQUAL 0 AND length GREATER found_length)
      set(found "${folder}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Every row names only rows below it, so that no circle can form.
foreach(folder ${row_folders})
  foreach(entry ${may_include_${folder}})
    row_of("${entry}" below)
    set(shown "${entry}")
    if(NOT entry MATCHES "[.]h$")
      string(APPEND shown "/")
    endif()
    if(below STREQUAL "")
      table_fault("${folder}/ may include ${shown}, which has no row")
    elseif(NOT row_place_${below} GREATER row_place_${folder})
      table_fault("${folder}/ may include ${shown}, whose row is not below that of ${folder}/")
    endif()
  endforeach()
endforeach()

# The top folders of the project, and the host-free ones: no system header,
# no platform #if in any checked folder but platform/ itself.
set(project_folders ${unchecked_folders})
set(host_free_folders "")
foreach(folder ${row_folders})
  string(REGEX MATCH "^[^/]+" top "${folder}")
  list(APPEND project_folders ${top})
  if(NOT top STREQUAL "platform")
    list(APPEND host_free_folders ${top})
  endif()
endforeach()
list(REMOVE_DUPLICATES project_folders)
list(REMOVE_DUPLICATES host_free_folders)
set(checked_folders ${project_folders})
list(REMOVE_ITEM checked_folders ${unchecked_folders})

# ---- The includes -----------------------------------------------------------

# A folder of its own build (a CMakeLists.txt) with sources must be in the table.
file(GLOB children LIST_DIRECTORIES true "${root}*")
foreach(child ${children})
  cmake_path(GET child FILENAME name)
  if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt" AND NOT name IN_LIST project_folders)
    file(GLOB_RECURSE sources "${child}/*.cpp" "${child}/*.h")
    if(sources)
      string(APPEND report "${name}/ builds sources but has no place in the layers; give it a row in the layer table of docs/developing.md\n")
    endif()
  endif()
endforeach()

# The project path an include names ("console/surface.h"), or "" when it
# names no file of the project (a system header, or one in the same folder).
function(project_header source form written out)
  cmake_path(GET source PARENT_PATH from)
  if(form STREQUAL "\"" AND (EXISTS "${from}/${written}" OR written MATCHES "^\\.\\.?/"))
    cmake_path(SET path NORMALIZE "${from}/${written}")
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${root}")
  else()
    cmake_path(SET path NORMALIZE "${written}")
  endif()
  set(${out} "" PARENT_SCOPE)
  if(path MATCHES "^([^/]+)/" AND CMAKE_MATCH_1 IN_LIST project_folders)
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

# What a row may include, as its messages name it.
foreach(row ${row_folders})
  set(allowed_text "")
  foreach(entry ${may_include_${row}})
    if(NOT entry MATCHES "[.]h$")
      string(APPEND entry "/")
    endif()
    list(APPEND allowed_text "${entry}")
  endforeach()
  list(JOIN allowed_text ", " allowed_text)
  if(allowed_text)
    set(allowed_text "may include only ${allowed_text}")
  else()
    set(allowed_text "may include nothing of the project")
  endif()
  set(allowed_text_${row} "${allowed_text}")
endforeach()

foreach(folder ${checked_folders})
  file(GLOB_RECURSE sources "${root}${folder}/*.cpp" "${root}${folder}/*.h")
  list(SORT sources)
  foreach(source ${sources})
    cmake_path(RELATIVE_PATH source BASE_DIRECTORY "${root}" OUTPUT_VARIABLE shown)
    row_of("${shown}" row)
    if(row STREQUAL "")
      string(APPEND report "${shown} stands in no row of ${folder}/: "
        "give its folder a row in the layer table of docs/developing.md\n")
      continue()
    endif()
    file(STRINGS "${source}" directives REGEX "^[ \t]*#[ \t]*(include|if|elif)")
    foreach(line ${directives})
      # Comments on the line say nothing.
      string(REGEX REPLACE "/\\*.*\\*/|//.*" "" line "${line}")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        set(form "${CMAKE_MATCH_1}")
        set(written "${CMAKE_MATCH_2}")
        project_header("${source}" "${form}" "${written}" header)
        if(header)
          if(NOT DEFINED row_of_${header})
            row_of("${header}" row_of_${header})
          endif()
          set(included "${row_of_${header}}")
          if(NOT included STREQUAL row AND NOT included IN_LIST may_include_${row}
             AND NOT header IN_LIST may_include_${row})
            string(APPEND report "${shown} includes ${header}: ${row}/ ${allowed_text_${row}}\n")
          elseif(header MATCHES "${window_system_headers}" AND NOT folder IN_LIST window_system_folders
                 AND NOT folder STREQUAL "platform")
            string(APPEND report "${shown} includes ${header}: only display/ and app/ reach the window system\n")
          endif()
          continue()
        endif()
        string(TOLOWER "${written}" lower)
        if(lower MATCHES "${gl_headers}" AND folder IN_LIST window_system_folders)
          continue()
        endif()
        if(lower MATCHES "${window_system_libraries}" AND NOT folder IN_LIST window_system_folders
           AND NOT folder STREQUAL "platform")
          string(APPEND report "${shown} includes ${written}: only display/ and app/ reach the window system\n")
        elseif(folder IN_LIST host_free_folders)
          foreach(pattern ${system_headers})
            if(lower MATCHES "${pattern}")
              string(APPEND report "${shown} includes the system header ${written}: "
                "${folder}/ reaches the system through platform/ alone\n")
              break()
            endif()
          endforeach()
        endif()
      elseif(folder IN_LIST host_free_folders AND " ${line} " MATCHES "[^A-Za-z0-9_](${platform_macros})[^A-Za-z0-9_]")
        string(STRIP "${line}" line)
        string(APPEND report "${shown} has \"${line}\": ${folder}/ leaves what differs between systems to platform/\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(report)
  message(FATAL_ERROR "The folders' layers are broken:\n${report}")
endif()
