/*
 * Moves typed values between callers, material files and OpenGL through arrays of raw 32-bit
 * words. The uniform's type fixes how many words a parameter has, and WordCount is the one source
 * of that number for layout, bounds checks and copying. Writes from the setters and from ReadXML
 * end in Store, which gets its target from Words; Upload makes the same bounds check on the array
 * it selects by the global flag. Ints and floats share the array as bit patterns, so the type must
 * match on writing and on upload.
 */
#include "vfframework/vfmaterials/vfparameter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <pugixml.hpp>

#include "vfframework/vfassert.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfparameterreader.h"

namespace VF {

namespace {

constexpr std::int32_t k_intVec2 = 0x8B53;
constexpr std::int32_t k_intVec3 = 0x8B54;
constexpr std::int32_t k_intVec4 = 0x8B55;

}  // namespace

// The global argument alone decides bit 31: an offset of 0x80000005 passed with global false is
// stored as 5.
Parameter::Parameter(const ShaderUniform& record, std::uint32_t offset, bool global)
    : m_location(record.location),
      m_type(record.type),
      m_size(record.size),
      m_offset((offset & ~k_globalFlag) | (global ? k_globalFlag : 0u)) {}

// Material adds these counts up to place its parameters, so a new type needs its count here as
// well as a case in Upload. A type with count 0 takes no room, and the next parameter starts at
// the same offset.
std::uint32_t Parameter::WordCount(std::int32_t type) {
  switch (type) {
    case Shader::VF_INT:
    case Shader::VF_FLOAT:
    case Shader::VF_SAMPLER_2D:
    case Shader::VF_SAMPLER_3D:
      return 1;
    case Shader::VF_FLOAT_VEC2:
    case k_intVec2:
      return 2;
    case Shader::VF_FLOAT_VEC3:
    case k_intVec3:
      return 3;
    case Shader::VF_FLOAT_VEC4:
    case k_intVec4:
      return 4;
    case Shader::VF_FLOAT_MAT3:
      return 9;
    case Shader::VF_FLOAT_MAT4:
      return 16;
    default:
      return 0;
  }
}

std::uint32_t* Parameter::Words(std::span<std::uint32_t> values) const {
  // The end is exclusive: three words from index 5 end at 8, which fits an array of 8 words but
  // not one of 7.
  const std::uint64_t end = static_cast<std::uint64_t>(GetWordIndex()) + GetWordCount();
  const bool inside = end <= values.size();
  VXASSERT(inside, "Parameter words %u to %llu lie outside a value array of %zu words", GetWordIndex(),
           static_cast<unsigned long long>(end), values.size());
  return inside ? values.data() + GetWordIndex() : nullptr;
}

void Parameter::Store(std::span<std::uint32_t> values, const void* words, std::uint32_t count) const {
  std::uint32_t* target = Words(values);
  // Copies bits without converting them. The smaller count wins, so a long source cannot run into
  // the next parameter's words, and a short one leaves the remaining words as they were.
  if (target != nullptr) std::memcpy(target, words, std::min(count, GetWordCount()) * sizeof(std::uint32_t));
}

void Parameter::SetInt(std::span<std::uint32_t> values, int value) const {
  VXASSERT(GetType() == Shader::VF_INT || GetType() == Shader::VF_SAMPLER_2D || GetType() == Shader::VF_SAMPLER_3D,
           "Parameter set with the wrong type");
  // Repeats the asserted condition so that the refusal does not depend on the assertion stopping
  // the program. The other setters follow the same pattern. For a sampler the value is the texture
  // unit it reads from.
  if (GetType() != Shader::VF_INT && GetType() != Shader::VF_SAMPLER_2D && GetType() != Shader::VF_SAMPLER_3D) return;
  Store(values, &value, 1);
}

void Parameter::SetFloat(std::span<std::uint32_t> values, float value) const {
  VXASSERT(GetType() == Shader::VF_FLOAT, "Parameter set with the wrong type");
  if (GetType() != Shader::VF_FLOAT) return;
  Store(values, &value, 1);
}

void Parameter::SetVec2(std::span<std::uint32_t> values, const glm::vec2& value) const {
  VXASSERT(GetType() == Shader::VF_FLOAT_VEC2, "Parameter set with the wrong type");
  if (GetType() != Shader::VF_FLOAT_VEC2) return;
  Store(values, &value[0], 2);
}

void Parameter::SetVec3(std::span<std::uint32_t> values, const glm::vec3& value) const {
  VXASSERT(GetType() == Shader::VF_FLOAT_VEC3, "Parameter set with the wrong type");
  if (GetType() != Shader::VF_FLOAT_VEC3) return;
  Store(values, &value[0], 3);
}

void Parameter::SetVec4(std::span<std::uint32_t> values, const glm::vec4& value) const {
  VXASSERT(GetType() == Shader::VF_FLOAT_VEC4, "Parameter set with the wrong type");
  if (GetType() != Shader::VF_FLOAT_VEC4) return;
  Store(values, &value[0], 4);
}

void Parameter::SetMat3(std::span<std::uint32_t> values, const glm::mat3& value) const {
  VXASSERT(GetType() == Shader::VF_FLOAT_MAT3, "Parameter set with the wrong type");
  if (GetType() != Shader::VF_FLOAT_MAT3) return;
  // A glm matrix stores its columns one after another without gaps, so its first element leads to
  // all nine floats.
  Store(values, &value[0][0], 9);
}

void Parameter::SetMat4(std::span<std::uint32_t> values, const glm::mat4& value) const {
  VXASSERT(GetType() == Shader::VF_FLOAT_MAT4, "Parameter set with the wrong type");
  if (GetType() != Shader::VF_FLOAT_MAT4) return;
  Store(values, &value[0][0], 16);
}

void Parameter::Upload(std::span<const std::uint32_t> instanceValues,
                       std::span<const std::uint32_t> globalValues) const {
  const std::uint32_t count = GetWordCount();
  // The caller passes both arrays and the flag picks one; the setters, by contrast, write to
  // whatever array they are given.
  const std::span<const std::uint32_t> values = IsGlobal() ? globalValues : instanceValues;
  const std::uint64_t end = static_cast<std::uint64_t>(GetWordIndex()) + count;
  const bool inside = end <= values.size();
  VXASSERT(inside, "Parameter words %u to %llu lie outside a value array of %zu words", GetWordIndex(),
           static_cast<unsigned long long>(end), values.size());
  if (!inside) return;
  // OpenGL reads the words through the pointer as the type the call names.
  const std::uint32_t* words = values.data() + GetWordIndex();
  const auto* ints = reinterpret_cast<const GLint*>(words);
  const auto* floats = reinterpret_cast<const GLfloat*>(words);
  switch (m_type) {
    case Shader::VF_INT:
    case Shader::VF_SAMPLER_2D:
    case Shader::VF_SAMPLER_3D:
      // OpenGL accepts a sampler's unit only through the integer calls, so samplers share the int
      // case.
      glUniform1iv(m_location, 1, ints);
      break;
    case Shader::VF_FLOAT:
      glUniform1fv(m_location, 1, floats);
      break;
    case Shader::VF_FLOAT_VEC2:
      glUniform2fv(m_location, 1, floats);
      break;
    case Shader::VF_FLOAT_VEC3:
      glUniform3fv(m_location, 1, floats);
      break;
    case Shader::VF_FLOAT_VEC4:
      glUniform4fv(m_location, 1, floats);
      break;
    case Shader::VF_FLOAT_MAT3:
      // GL_FALSE means no transposition: the words are already in the column order OpenGL expects.
      glUniformMatrix3fv(m_location, 1, GL_FALSE, floats);
      break;
    case Shader::VF_FLOAT_MAT4:
      glUniformMatrix4fv(m_location, 1, GL_FALSE, floats);
      break;
    default:
      break;
  }
}

// Does not look at the global flag: the word index is applied to the array passed, so the caller
// must pass the one the offset refers to.
void Parameter::ReadXML(const pugi::xml_node& element, std::span<std::uint32_t> values) const {
  const std::string type = element.attribute("type").value();
  const ParameterReader reader(element.attribute("value").value());
  // Room for the largest reading; only the parameter's own words of it are
  // stored.
  float words[16] = {};
  std::uint32_t count = 0;
  if (type == "int" || type == "sampler2D" || type == "sampler3D" || type == "samplerCube") {
    int value = 0;
    reader.ToInt(value);
    // Copied as bits, because assigning the int to a float would convert it and Upload would then
    // read a different integer.
    std::memcpy(words, &value, sizeof(value));
    count = 1;
  } else if (type == "float") {
    reader.ToFloat(words[0]);
    count = 1;
  } else if (type == "vec2") {
    // Starts at zero, so a component the reader leaves untouched is stored as 0. The larger types
    // below do the same.
    glm::vec2 value(0.0f);
    reader.ToVec2(value);
    std::memcpy(words, &value[0], sizeof(value));
    count = 2;
  } else if (type == "vec3") {
    glm::vec3 value(0.0f);
    reader.ToVec3(value);
    std::memcpy(words, &value[0], sizeof(value));
    count = 3;
  } else if (type == "vec4") {
    glm::vec4 value(0.0f);
    reader.ToVec4(value);
    std::memcpy(words, &value[0], sizeof(value));
    count = 4;
  } else if (type == "mat3") {
    glm::mat3 value(0.0f);
    reader.ToMat3(value);
    std::memcpy(words, &value[0][0], sizeof(value));
    count = 9;
  } else if (type == "mat4") {
    glm::mat4 value(0.0f);
    reader.ToMat4(value);
    std::memcpy(words, &value[0][0], sizeof(value));
    count = 16;
  }
  // A "vec4" text on a vec3 uniform gives min(4, 3) = 3 words, and a "float" text on it sets only
  // the first. An unknown type text leaves the count at 0, so the existing default stays.
  count = std::min(count, GetWordCount());
  if (count == 0) return;
  Store(values, words, count);
}

}  // namespace VF
