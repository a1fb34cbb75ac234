#pragma once
// What the current OpenGL context offers, and the draining of its error
// queue. Call on the thread whose context is current (the frame thread).
#include <cstdint>

#include "misc/vfexport.h"

// True when the context reported an extension of exactly this name. The set
// of names is read once, at the first call, and logged then; it describes
// the context current at that moment for the rest of the process (empty
// when no context was current).
VOXMIRA_API bool CheckExtension(const char* name);
VOXMIRA_API bool HasGeometryShaders();
// Both SPIR-V extensions are needed.
VOXMIRA_API bool HasSPIRV();
VOXMIRA_API bool HasShader4();

// Empties the OpenGL error queue; true when at least one error was pending.
// With `log`, each error is written by name at level 3.
VOXMIRA_API bool CheckGLError(bool log);
// "GL_INVALID_ENUM" ... "GL_CONTEXT_LOST", or "Unknown error".
VOXMIRA_API const char* GLErrorName(std::uint32_t code);
