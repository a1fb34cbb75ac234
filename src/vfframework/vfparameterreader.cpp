/*
 * Converts between a parameter's text and numbers, vectors, quaternions, matrices and booleans.
 * The readers parse m_string and leave it unchanged, while the static From functions build new
 * text from a value. Vectors, matrices and quaternions share one format, words separated by
 * whitespace, which ReadFloats takes apart and JoinFloats puts together. A change to word order or
 * separators must therefore be made on both sides.
 */
#include "vfframework/vfparameterreader.h"

#include <cstring>
#include <sstream>

#include <glm/gtc/type_ptr.hpp>

#include "vfframework/classicnumbers.h"
#include "vfframework/vfassert.h"

namespace {

// The space goes before each value except the first, so the text has no leading or trailing
// separator and a count of 0 gives an empty string.
std::string JoinFloats(const float* values, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += VF::ClassicFixed6(static_cast<double>(values[i]));
  }
  return text;
}

}  // namespace

void ParameterReader::ReadFloats(float* out, int count) const {
  std::istringstream stream(m_string);
  // The stream's locale decides which characters count as whitespace, so the global locale cannot
  // change where words split.
  stream.imbue(std::locale::classic());
  std::string word;
  int i = 0;
  for (; i < count && (stream >> word); ++i) out[i] = VF::NarrowToFloat(VF::ClassicAtof(word.c_str()));
  // Continues from the i at which the words ran out, so every element gets written: "1 2" read as
  // three floats gives 1, 2, 0. Words beyond count are ignored.
  for (; i < count; ++i) out[i] = 0.0f;
}

void ParameterReader::ToInt(int& value) const { value = VF::ClassicAtoi(m_string.c_str()); }

void ParameterReader::ToFloat(float& value) const {
  value = VF::NarrowToFloat(VF::ClassicAtof(m_string.c_str()));
}

void ParameterReader::ToVec2(glm::vec2& value) const { ReadFloats(glm::value_ptr(value), 2); }
void ParameterReader::ToVec3(glm::vec3& value) const { ReadFloats(glm::value_ptr(value), 3); }
void ParameterReader::ToVec4(glm::vec4& value) const { ReadFloats(glm::value_ptr(value), 4); }

// The text holds w first, so the words pass through an array and are assigned by name, independent
// of the quaternion's memory layout; "1 0 0 0" is the identity.
void ParameterReader::ToQuat(glm::quat& value) const {
  float words[4];
  ReadFloats(words, 4);
  value.w = words[0];
  value.x = words[1];
  value.y = words[2];
  value.z = words[3];
}

// glm stores matrices by column, so the first three words fill value[0], the first column.
void ParameterReader::ToMat3(glm::mat3& value) const { ReadFloats(glm::value_ptr(value), 9); }
void ParameterReader::ToMat4(glm::mat4& value) const { ReadFloats(glm::value_ptr(value), 16); }

void ParameterReader::ToBool(bool& value) const {
  VXASSERT(false || strcmp(m_string.c_str(), "True") == 0 || strcmp(m_string.c_str(), "False") == 0 ||
               strcmp(m_string.c_str(), "0") == 0 || strcmp(m_string.c_str(), "1") == 0,
           "Wrong string value for Bool variable. Got %s, expected \"True\" or \"False\"", m_string.c_str());
  // The match is exact and case-sensitive; any other text reads as false if execution continues
  // past the assertion.
  value = m_string == "True" || m_string == "1";
}

int ParameterReader::CountWords() const {
  std::istringstream stream(m_string);
  stream.imbue(std::locale::classic());
  std::string word;
  int count = 0;
  while (stream >> word) ++count;
  return count;
}

std::string ParameterReader::FromInt(const int& value) { return std::to_string(value); }

std::string ParameterReader::FromFloat(const float& value) {
  return VF::ClassicFixed6(static_cast<double>(value));
}

std::string ParameterReader::FromVec2(const glm::vec2& value) { return JoinFloats(glm::value_ptr(value), 2); }
std::string ParameterReader::FromVec3(const glm::vec3& value) { return JoinFloats(glm::value_ptr(value), 3); }
std::string ParameterReader::FromVec4(const glm::vec4& value) { return JoinFloats(glm::value_ptr(value), 4); }

std::string ParameterReader::FromQuat(const glm::quat& value) {
  // Same w, x, y, z order that ToQuat expects.
  const float words[4] = {value.w, value.x, value.y, value.z};
  return JoinFloats(words, 4);
}

std::string ParameterReader::FromMat3(const glm::mat3& value) { return JoinFloats(glm::value_ptr(value), 9); }
std::string ParameterReader::FromMat4(const glm::mat4& value) { return JoinFloats(glm::value_ptr(value), 16); }

std::string ParameterReader::FromBool(const bool& value) { return value ? "True" : "False"; }
