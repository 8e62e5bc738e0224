# The folders stand in layers: each includes only itself and the folders it
# names below (or, where a header is named, "strings/num_chars.h", that header
# alone), so no circle between folders can form. Both include forms count:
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
# compiling anything. A folder's sub-folders belong to it (batch/cli/ is
# batch/). A folder with a CMakeLists.txt and sources that the table does not
# name fails too, so that a new folder cannot stand outside the layers.

cmake_minimum_required(VERSION 3.25)

# The layers, from the bottom up: a folder, then what it may include.
set(layer_folders "")
macro(layer folder)
  list(APPEND layer_folders ${folder})
  set(may_include_${folder} ${ARGN})
endmacro()
layer(platform)
layer(data)
layer(core platform)
layer(strings core platform)
layer(files strings core platform)
layer(console strings data core platform)
layer(display console data core platform)
layer(nff strings/num_chars.h)
layer(converter nff console files strings data core)
layer(app converter nff display console files strings data core platform)
layer(batch nff strings/num_chars.h platform/host_error.h platform/file_io.h platform/memory_map.h
  platform/process_host.h platform/system.h platform/code_page_1252.h)
layer(samples)

# Folders that may include anything and are not checked.
set(unchecked_folders tests fuzz bench)

# Folders that reach the window system: platform/'s window-system headers and
# the OpenGL and GLUT ones (GLX and WGL stay in platform/).
set(window_system_folders display app)
set(window_system_headers "^platform/(x_|session|gl_window|window_hooks|window_system|windows/windows_)")
set(window_system_libraries "^(gl|x11|xcb|egl|gles[0-9]*|khr)/")
set(gl_headers "^gl/(gl|glext|glu|glew|glut|freeglut|freeglut_std|freeglut_ext)\\.h$")

# Host-free folders: no system header, no platform #if: every folder but
# platform/ itself.
set(host_free_folders core strings files data console display nff converter app batch samples)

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
set(project_folders ${layer_folders} ${unchecked_folders})
set(report "")

# A folder of its own build (a CMakeLists.txt) with sources must be in the table.
file(GLOB children LIST_DIRECTORIES true "${root}*")
foreach(child ${children})
  cmake_path(GET child FILENAME name)
  if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt" AND NOT name IN_LIST project_folders)
    file(GLOB_RECURSE sources "${child}/*.cpp" "${child}/*.h")
    if(sources)
      string(APPEND report "${name}/ builds sources but has no place in the layers; add it to cmake/layer_check.cmake\n")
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

foreach(folder ${layer_folders})
  file(GLOB_RECURSE sources "${root}${folder}/*.cpp" "${root}${folder}/*.h")
  list(SORT sources)
  set(allowed ${folder} ${may_include_${folder}})
  set(allowed_text "")
  foreach(entry ${may_include_${folder}})
    if(NOT entry MATCHES "[.]h$")
      string(APPEND entry "/")
    endif()
    list(APPEND allowed_text "${entry}")
  endforeach()
  list(JOIN allowed_text ", " allowed_text)
  if(NOT allowed_text)
    set(allowed_text "nothing of the project")
  endif()
  foreach(source ${sources})
    cmake_path(RELATIVE_PATH source BASE_DIRECTORY "${root}" OUTPUT_VARIABLE shown)
    file(STRINGS "${source}" directives REGEX "^[ \t]*#[ \t]*(include|if|elif)")
    foreach(line ${directives})
      # Comments on the line say nothing.
      string(REGEX REPLACE "/\\*.*\\*/|//.*" "" line "${line}")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        set(form "${CMAKE_MATCH_1}")
        set(written "${CMAKE_MATCH_2}")
        project_header("${source}" "${form}" "${written}" header)
        if(header)
          string(REGEX MATCH "^[^/]+" included "${header}")
          if(NOT included IN_LIST allowed AND NOT header IN_LIST allowed)
            string(APPEND report "${shown} includes ${header}: ${folder}/ may include only ${allowed_text}\n")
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
