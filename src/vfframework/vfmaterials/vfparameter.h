#pragma once
// Ties one uniform of a program to a place in an array of 32-bit words: the
// material instance's values, or the material library's global values when
// the global flag (bit 31 of the offset) is set. Writes typed values into
// such an array, reads a default from a material file's parameter element
// and sends the value with the glUniform call that fits its type. A plain
// value; it owns nothing.
//
// Every access stays within the parameter's own words and within the array
// given: a write that would not fit is refused.
#include <cstdint>
#include <span>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfshader/vfshader.h"

namespace pugi {
class xml_node;
}

namespace VF {

class VOXMIRA_API Parameter {
 public:
  static constexpr std::uint32_t k_globalFlag = 0x80000000u;

  Parameter() = default;
  Parameter(const ShaderUniform& record, std::uint32_t offset, bool global);

  // Words a value of an OpenGL uniform type takes (0 for the types that are
  // never uploaded, cube samplers among them).
  static std::uint32_t WordCount(std::int32_t type);

  std::int32_t GetType() const { return m_type; }
  std::int32_t GetLocation() const { return m_location; }
  std::int32_t GetSize() const { return m_size; }
  std::uint32_t GetOffset() const { return m_offset; }
  std::uint32_t GetWordIndex() const { return m_offset & ~k_globalFlag; }
  bool IsGlobal() const { return (m_offset & k_globalFlag) != 0; }
  std::uint32_t GetWordCount() const { return WordCount(m_type); }
  // Moves the value: the word index with the global flag in bit 31.
  void SetOffset(std::uint32_t offset) { m_offset = offset; }

  // Each writes at the word index of the array passed (the caller chooses
  // the array the flag designates). Another type is a programming error:
  // asserted, and nothing is written.
  void SetInt(std::span<std::uint32_t> values, int value) const;
  void SetFloat(std::span<std::uint32_t> values, float value) const;
  void SetVec2(std::span<std::uint32_t> values, const glm::vec2& value) const;
  void SetVec3(std::span<std::uint32_t> values, const glm::vec3& value) const;
  void SetVec4(std::span<std::uint32_t> values, const glm::vec4& value) const;
  void SetMat3(std::span<std::uint32_t> values, const glm::mat3& value) const;
  void SetMat4(std::span<std::uint32_t> values, const glm::mat4& value) const;

  // Sends the value to the current program with a count of 1.
  void Upload(std::span<const std::uint32_t> instanceValues, std::span<const std::uint32_t> globalValues) const;

  // Reads the "value" attribute as the "type" attribute says into `values`
  // at the word index. The type text only chooses the reading; what it
  // reads is cut to the parameter's own words (a "samplerCube" element, or
  // a type text larger than the uniform, writes no further).
  void ReadXML(const pugi::xml_node& element, std::span<std::uint32_t> values) const;

 private:
  // The parameter's words in `values`, or null (with an assertion) when
  // they do not lie inside it.
  std::uint32_t* Words(std::span<std::uint32_t> values) const;
  void Store(std::span<std::uint32_t> values, const void* words, std::uint32_t count) const;

  std::int32_t m_location = -1;
  std::int32_t m_type = 0;
  std::int32_t m_size = 0;
  std::uint32_t m_offset = 0;
};

}  // namespace VF
