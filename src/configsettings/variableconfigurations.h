#pragma once
// A store of named, typed settings and its XML form.
//
// Each of the ten value types has its own map from the name's key (XXH32 of
// the name with the seed k_keySeed) to the value, so one name may exist
// under several types; a typed accessor sees only its own map. Bool, int,
// float, vec2, vec3 and string have getters and setters; vec4, quat, mat3
// and mat4 are only loaded and saved.
//
// Every member is guarded by the one mutex; getters and setters hold it only
// while they touch a map, and Save copies the whole store under it before
// writing, so saves and loads on other threads never see a map change.
//
// A getter that misses its variable logs a warning and asks the
// configuration manager to restore it from the defaults (in memory only: a
// read never writes "config.xml"), then looks once more; if it is still
// missing it logs a second warning and returns the type's zero value.
//
// Loading adds to what the store holds. A damaged document is reported and
// loads only the variables that were read whole; a value that cannot be read
// as its type is reported and leaves the value held unchanged.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace pugi {
class xml_node;
}

class VOXMIRA_API VariableConfigurations {
 public:
  static constexpr std::uint32_t k_keySeed = 0x01234567u;
  static std::uint32_t Key(const char* name);

  bool GetBool(const char* name);
  int GetInt(const char* name);
  float GetFloat(const char* name);
  glm::vec2 GetVec2(const char* name);
  glm::vec3 GetVec3(const char* name);
  std::string GetString(const char* name);
  // Whether a string variable of that name is held (read without the
  // defaults' fallback).
  bool HasString(const char* name);

  // Insert or replace; nothing is saved and nobody is told.
  void SetBool(const char* name, bool value);
  void SetInt(const char* name, int value);
  void SetFloat(const char* name, float value);
  void SetVec2(const char* name, const glm::vec2& value);
  void SetVec3(const char* name, const glm::vec3& value);
  void SetString(const char* name, const std::string& value);

  // Stores every variable element of the document's "config" element, in
  // document order. An empty or unreadable handle loads nothing. False when
  // the document did not parse whole or holds no "config" element.
  bool Load(VF::FileHandle file);
  // Stores one variable element; an element that names no value type, or
  // has no name, is skipped.
  void LoadElement(const pugi::xml_node& node);
  // Stores the first element of the document named `name`, if any.
  void ResetVariable(VF::FileHandle defaults, const char* name);
  // Writes the whole store as one document: the types in the order bool,
  // int, float, vec2, vec3, vec4, quat, mat3, mat4, string, each by
  // ascending key. An empty or unwritable handle gets nothing.
  void Save(VF::FileHandle file);

 private:
  template <typename T>
  using ValueMap = std::map<std::uint32_t, T>;

  template <typename T>
  T Get(ValueMap<T>& map, const char* name);
  template <typename T>
  void Set(ValueMap<T>& map, const char* name, const T& value);
  // Records the name, reads the text as a value of the element's type and
  // stores it.
  void ParseVariable(const std::string& type, const char* name, const char* text);

  ValueMap<bool> m_bools;
  ValueMap<int> m_ints;
  ValueMap<float> m_floats;
  ValueMap<glm::vec2> m_vec2s;
  ValueMap<glm::vec3> m_vec3s;
  ValueMap<glm::vec4> m_vec4s;
  ValueMap<glm::quat> m_quats;
  ValueMap<glm::mat3> m_mat3s;
  ValueMap<glm::mat4> m_mat4s;
  ValueMap<std::string> m_strings;
  // Loading records names; so does a setter for a key that has none, so
  // that a variable set before any file defined it is saved with its name.
  std::map<std::uint32_t, std::string> m_names;
  std::mutex m_mutex;
};
