// The headers that most of the engine's sources include, precompiled once
// per sanitizer build tree for every layer's objects (src/CMakeLists.txt): the
// standard library's, GLM's vectors and matrices, and the logging calls.
// Parsing them was a third of a source's compile. Only headers that take no
// setting from the includer belong here (GLM's settings are the build's
// own definitions): they come before the source's own first line. Every
// source still includes what it uses; this only spares the parse.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/logging.h"
#include "misc/vfexport.h"
