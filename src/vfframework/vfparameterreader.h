#pragma once
// The text forms of typed values in the engine's XML files: settings,
// material and shader parameter defaults, render settings. Reading never
// fails; a malformed number reads as the prefix that atof or atoi accepts,
// or 0. Words are white-space separated (commas do not separate), numbers
// use the classic locale, and every text written reads back to the value
// with its six decimals.
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"

class VOXMIRA_API ParameterReader {
 public:
  explicit ParameterReader(std::string text) : m_string(std::move(text)) {}

  // The whole text; a number beyond int's range is clamped to it.
  void ToInt(int& value) const;
  void ToFloat(float& value) const;
  // Components are taken from the words in order; a component without a
  // word is 0 and later words are ignored.
  void ToVec2(glm::vec2& value) const;
  void ToVec3(glm::vec3& value) const;
  void ToVec4(glm::vec4& value) const;
  // Words in the order w, x, y, z.
  void ToQuat(glm::quat& value) const;
  // Column-major: the first three (four) words are the first column.
  void ToMat3(glm::mat3& value) const;
  void ToMat4(glm::mat4& value) const;
  // True for exactly "True" or "1". Any text other than "True", "False",
  // "0" and "1" is reported through VXASSERT and reads as false.
  void ToBool(bool& value) const;
  void ToString(std::string& value) const { value = m_string; }
  int CountWords() const;

  static std::string FromInt(const int& value);
  // "%f" of the value: six decimals and every integral digit.
  static std::string FromFloat(const float& value);
  static std::string FromVec2(const glm::vec2& value);
  static std::string FromVec3(const glm::vec3& value);
  static std::string FromVec4(const glm::vec4& value);
  static std::string FromQuat(const glm::quat& value);
  static std::string FromMat3(const glm::mat3& value);
  static std::string FromMat4(const glm::mat4& value);
  static std::string FromBool(const bool& value);

 private:
  // Reads the first `count` words as floats into `out`; missing ones are 0.
  void ReadFloats(float* out, int count) const;

  std::string m_string;
};
