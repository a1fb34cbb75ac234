#include "vfframework/vfshader/shaderuniforms.h"

#include "vfframework/vfopengl.h"
#include <glm/gtc/type_ptr.hpp>

#include "vfframework/vfshader/vfshader.h"

namespace VF {

namespace {

// The uniform's location when the program has it with type `type`; -1
// otherwise. GL_INT stands for every type glUniform1i writes.
GLint Location(const Shader& shader, const char* name, GLenum type) {
  const ShaderUniform uniform = shader.GetUniform(name);
  if (uniform.location == -1) return -1;
  const auto declared = static_cast<GLenum>(uniform.type);
  if (type != GL_INT) return declared == type ? uniform.location : -1;
  switch (declared) {
    case GL_FLOAT:
    case GL_FLOAT_VEC2:
    case GL_FLOAT_VEC3:
    case GL_FLOAT_VEC4:
    case GL_FLOAT_MAT2:
    case GL_FLOAT_MAT3:
    case GL_FLOAT_MAT4:
    case GL_INT_VEC2:
    case GL_INT_VEC3:
    case GL_INT_VEC4:
    case GL_UNSIGNED_INT:
    case GL_UNSIGNED_INT_VEC2:
    case GL_UNSIGNED_INT_VEC3:
    case GL_UNSIGNED_INT_VEC4:
    case GL_DOUBLE:
      return -1;
    default:
      return uniform.location;
  }
}

}  // namespace

void SetUniform(const Shader& shader, const char* name, int value) {
  if (const GLint l = Location(shader, name, GL_INT); l != -1) glUniform1i(l, value);
}
void SetUniform(const Shader& shader, const char* name, std::uint32_t value) {
  if (const GLint l = Location(shader, name, GL_UNSIGNED_INT); l != -1) glUniform1ui(l, value);
}
void SetUniform(const Shader& shader, const char* name, float value) {
  if (const GLint l = Location(shader, name, GL_FLOAT); l != -1) glUniform1f(l, value);
}
void SetUniform(const Shader& shader, const char* name, const glm::vec2& value) {
  if (const GLint l = Location(shader, name, GL_FLOAT_VEC2); l != -1) glUniform2fv(l, 1, glm::value_ptr(value));
}
void SetUniform(const Shader& shader, const char* name, const glm::vec3& value) {
  if (const GLint l = Location(shader, name, GL_FLOAT_VEC3); l != -1) glUniform3fv(l, 1, glm::value_ptr(value));
}
void SetUniform(const Shader& shader, const char* name, const glm::vec4& value) {
  if (const GLint l = Location(shader, name, GL_FLOAT_VEC4); l != -1) glUniform4fv(l, 1, glm::value_ptr(value));
}
void SetUniform(const Shader& shader, const char* name, const glm::ivec3& value) {
  if (const GLint l = Location(shader, name, GL_INT_VEC3); l != -1) glUniform3iv(l, 1, glm::value_ptr(value));
}
void SetUniform(const Shader& shader, const char* name, const glm::mat4& value) {
  if (const GLint l = Location(shader, name, GL_FLOAT_MAT4); l != -1) glUniformMatrix4fv(l, 1, GL_FALSE, glm::value_ptr(value));
}

}  // namespace VF
