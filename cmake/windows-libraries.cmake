# The libraries of the Windows build as the targets the Linux build gets from
# find_package: GLUT::GLUT (FreeGLUT's static library), GLEW::GLEW (GLEW's),
# OpenGL::GL and OpenGL::GLU (the system's opengl32 and glu32).
find_library(stl2nff_freeglut_library freeglut_static REQUIRED)
find_library(stl2nff_glew_library NAMES glew32 libglew32 REQUIRED)
find_path(stl2nff_glut_include GL/freeglut.h REQUIRED)
find_path(stl2nff_glew_include GL/glew.h REQUIRED)

add_library(OpenGL::GL INTERFACE IMPORTED)
set_target_properties(OpenGL::GL PROPERTIES INTERFACE_LINK_LIBRARIES opengl32)
add_library(OpenGL::GLU INTERFACE IMPORTED)
set_target_properties(OpenGL::GLU PROPERTIES INTERFACE_LINK_LIBRARIES "glu32;OpenGL::GL")

add_library(GLUT::GLUT STATIC IMPORTED)
set_target_properties(GLUT::GLUT PROPERTIES
  IMPORTED_LOCATION ${stl2nff_freeglut_library}
  INTERFACE_INCLUDE_DIRECTORIES ${stl2nff_glut_include}
  INTERFACE_COMPILE_DEFINITIONS FREEGLUT_STATIC
  INTERFACE_LINK_LIBRARIES "OpenGL::GLU;OpenGL::GL;gdi32;winmm")
add_library(GLEW::GLEW STATIC IMPORTED)
set_target_properties(GLEW::GLEW PROPERTIES
  IMPORTED_LOCATION ${stl2nff_glew_library}
  INTERFACE_INCLUDE_DIRECTORIES ${stl2nff_glew_include}
  INTERFACE_COMPILE_DEFINITIONS GLEW_STATIC
  INTERFACE_LINK_LIBRARIES OpenGL::GL)

# The C and C++ run-time libraries and winpthreads linked in.
add_link_options(-static)
# M_PI and its kin, which <cmath> gives on Linux, only when asked for.
add_compile_definitions(_USE_MATH_DEFINES)
