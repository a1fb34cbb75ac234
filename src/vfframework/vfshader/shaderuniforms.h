#pragma once
// Writing one uniform of the current program by name: a name the program
// does not have (location -1, also when the compiler dropped an unused
// uniform) is skipped, and so is a uniform the program declares with
// another type, so one request can serve programs that read only part of
// it or name a value differently (OpenGL would refuse the write and leave
// an error behind). Integers also set booleans, samplers and images. The
// program must be current (Shader::Use).
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"

namespace VF {

class Shader;

VOXMIRA_API void SetUniform(const Shader& shader, const char* name, int value);
VOXMIRA_API void SetUniform(const Shader& shader, const char* name, std::uint32_t value);
VOXMIRA_API void SetUniform(const Shader& shader, const char* name, float value);
VOXMIRA_API void SetUniform(const Shader& shader, const char* name, const glm::vec2& value);
VOXMIRA_API void SetUniform(const Shader& shader, const char* name, const glm::vec3& value);
VOXMIRA_API void SetUniform(const Shader& shader, const char* name, const glm::vec4& value);
VOXMIRA_API void SetUniform(const Shader& shader, const char* name, const glm::ivec3& value);
VOXMIRA_API void SetUniform(const Shader& shader, const char* name, const glm::mat4& value);

}  // namespace VF
