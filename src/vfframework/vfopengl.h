#pragma once
// The engine's OpenGL entry points, through the GLEW loader. GLEW's header is
// large: include this only from .cpp files, never from a header that others
// include widely (headers name GL objects with the plain integer types).
#include <GL/glew.h>
