#include "configsettings/variableconfigurations.h"

#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <tuple>
#include <vector>

#include <pugixml.hpp>

#include "configsettings/configmanager.h"
#include "misc/logging.h"
#include "vfframework/classicnumbers.h"
#include "vfframework/vfparameterreader.h"

namespace {

const char* const k_sourceName = "configsettings\\variableconfigurations";

#define CONFIG_WARNING(...)                                    \
  do {                                                         \
    Print(1, __VA_ARGS__);                                     \
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);   \
  } while (false)

// The element names of the value types, in the order of the store's maps,
// which is also the order in which a document lists them.
enum class ValueType { Bool, Int, Float, Vec2, Vec3, Vec4, Quat, Mat3, Mat4, String, Count };
const char* const k_typeNames[] = {"bool", "int",  "float", "vec2", "vec3",
                                   "vec4", "quat", "mat3",  "mat4", "string"};
// Words that a vector, quaternion or matrix text must hold.
const int k_wordCounts[] = {0, 0, 0, 2, 3, 4, 4, 9, 16, 0};

bool FindType(const char* elementName, ValueType& type) {
  for (int i = 0; i < static_cast<int>(ValueType::Count); ++i) {
    if (std::strcmp(elementName, k_typeNames[i]) == 0) {
      type = static_cast<ValueType>(i);
      return true;
    }
  }
  return false;
}

std::string Trimmed(const char* text) {
  const char* const blanks = " \t\n\v\f\r";
  std::string value(text);
  const std::size_t first = value.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return value.substr(first, value.find_last_not_of(blanks) - first + 1);
}

// A whole word that is a float: all of it read, and a finite number that
// float can hold (an overflow would silently become infinity).
bool IsFloatWord(const std::string& word) {
  if (word.empty()) return false;
  std::size_t consumed = 0;
  bool overflowed = false;
  const double value = VF::ClassicAtof(word.c_str(), &consumed, &overflowed);
  if (consumed != word.size() || overflowed) return false;
  return !std::isfinite(value) || VF::RoundsToFiniteFloat(value);
}

bool IsIntText(const std::string& text) {
  if (text.empty()) return false;
  std::size_t consumed = 0;
  bool inRange = false;
  VF::ClassicAtoi(text.c_str(), &consumed, &inRange);
  return consumed == text.size() && inRange;
}

// Whether `text` reads whole as a value of `type`. The parameter reader
// forgives malformed numbers (a prefix or 0); in a settings file that would
// replace a value the user chose by a made-up one. Bools are checked by the
// reader itself, strings take any text, and words beyond those a type
// needs are ignored.
bool IsReadable(ValueType type, const char* text) {
  switch (type) {
    case ValueType::Int: return IsIntText(Trimmed(text));
    case ValueType::Float: return IsFloatWord(Trimmed(text));
    case ValueType::Vec2:
    case ValueType::Vec3:
    case ValueType::Vec4:
    case ValueType::Quat:
    case ValueType::Mat3:
    case ValueType::Mat4: {
      std::istringstream stream(text);
      stream.imbue(std::locale::classic());
      std::string word;
      for (int i = 0; i < k_wordCounts[static_cast<int>(type)]; ++i) {
        if (!(stream >> word) || !IsFloatWord(word)) return false;
      }
      return true;
    }
    default: return true;
  }
}

template <typename T>
T ZeroValue() {
  return T(0);
}
template <>
std::string ZeroValue<std::string>() {
  return std::string();
}

// Writes each block straight to the stream.
class FileHandleWriter final : public pugi::xml_writer {
 public:
  explicit FileHandleWriter(VF::FileHandle file) : m_file(std::move(file)) {}
  void write(const void* data, std::size_t size) override {
    m_file.Write(static_cast<const char*>(data), size);
  }

 private:
  VF::FileHandle m_file;
};

// Parses the rest of the stream. A document that breaks off inside a
// variable's tag leaves that element with whatever part of its attributes
// was read (a value of "12" where "12345" was written); such an element is
// returned in `broken` so that nobody stores it.
pugi::xml_node ParseConfig(VF::FileHandle& file, pugi::xml_document& document, pugi::xml_node& broken,
                           bool* whole = nullptr) {
  broken = pugi::xml_node();
  if (whole != nullptr) *whole = false;
  if (!file.Valid()) return pugi::xml_node();
  std::string buffer(file.BytesRemaining(), '\0');
  std::size_t bytesRead = 0;
  file.Read(buffer.data(), buffer.size(), &bytesRead);
  buffer.resize(bytesRead);

  const pugi::xml_parse_result result =
      document.load_buffer(buffer.data(), buffer.size(), pugi::parse_default, pugi::encoding_auto);
  const pugi::xml_node config = document.child("config");
  if (whole != nullptr) {
    // Text between the variables is no setting the engine writes: a tag
    // whose "<" was damaged reads as text, and its variable would be lost.
    bool stray = false;
    for (pugi::xml_node child = config.first_child(); child && !stray; child = child.next_sibling()) {
      if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) continue;
      for (const char* c = child.value(); *c != '\0' && !stray; ++c)
        stray = *c != ' ' && *c != '\t' && *c != '\r' && *c != '\n';
    }
    *whole = result && config && !stray;
  }
  if (!result) {
    CONFIG_WARNING("The configuration file \"%s\" is damaged (%s at byte %lld); only the variables before the damage are loaded",
                   file.GetPath().string().c_str(), result.description(), static_cast<long long>(result.offset));
    if (result.status == pugi::status_bad_start_element || result.status == pugi::status_bad_attribute) {
      // The parser stopped inside the last element it created.
      pugi::xml_node last = document;
      for (;;) {
        pugi::xml_node child = last.last_child();
        while (child && child.type() != pugi::node_element) child = child.previous_sibling();
        if (!child) break;
        last = child;
      }
      if (config && last.parent() == config) broken = last;
    }
  }
  return config;
}

}  // namespace

std::uint32_t VariableConfigurations::Key(const char* name) {
  return XXH32(name, std::strlen(name), k_keySeed);
}

template <typename T>
T VariableConfigurations::Get(ValueMap<T>& map, const char* name) {
  const std::uint32_t key = Key(name);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = map.find(key);
    if (found != map.end()) return found->second;
  }
  CONFIG_WARNING("Trying to get a variable \"%s\" that does not exist!!! Trying to reset it", name);
  // The restore stores through the setters, which take the mutex. It writes
  // no file: reading a setting must not cost a save.
  ConfigManager::LoadDefaultVariable(name);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = map.find(key);
    if (found != map.end()) return found->second;
  }
  CONFIG_WARNING("Reset of settings didn't help. Stopping");
  return ZeroValue<T>();
}

template <typename T>
void VariableConfigurations::Set(ValueMap<T>& map, const char* name, const T& value) {
  const std::uint32_t key = Key(name);
  std::lock_guard<std::mutex> lock(m_mutex);
  map[key] = value;
  m_names.try_emplace(key, name);
}

bool VariableConfigurations::GetBool(const char* name) { return Get(m_bools, name); }
int VariableConfigurations::GetInt(const char* name) { return Get(m_ints, name); }
float VariableConfigurations::GetFloat(const char* name) { return Get(m_floats, name); }
glm::vec2 VariableConfigurations::GetVec2(const char* name) { return Get(m_vec2s, name); }
glm::vec3 VariableConfigurations::GetVec3(const char* name) { return Get(m_vec3s, name); }
std::string VariableConfigurations::GetString(const char* name) { return Get(m_strings, name); }
bool VariableConfigurations::HasString(const char* name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_strings.count(Key(name)) != 0;
}

void VariableConfigurations::SetBool(const char* name, bool value) { Set(m_bools, name, value); }
void VariableConfigurations::SetInt(const char* name, int value) { Set(m_ints, name, value); }
void VariableConfigurations::SetFloat(const char* name, float value) { Set(m_floats, name, value); }
void VariableConfigurations::SetVec2(const char* name, const glm::vec2& value) { Set(m_vec2s, name, value); }
void VariableConfigurations::SetVec3(const char* name, const glm::vec3& value) { Set(m_vec3s, name, value); }
void VariableConfigurations::SetString(const char* name, const std::string& value) {
  Set(m_strings, name, value);
}

void VariableConfigurations::ParseVariable(const std::string& typeName, const char* name, const char* text) {
  ValueType type = ValueType::Count;
  if (!FindType(typeName.c_str(), type)) return;
  if (!IsReadable(type, text)) {
    CONFIG_WARNING("The %s variable \"%s\" has the value \"%.80s\", which is not a %s; the value held is kept",
                   typeName.c_str(), name, text, typeName.c_str());
    return;
  }
  const ParameterReader reader(text);
  const std::uint32_t key = Key(name);
  // Converted before the lock: a bool that fails its check reports through
  // the assertion dialog, which may block.
  bool boolValue = false;
  int intValue = 0;
  float floatValue = 0.0f;
  glm::vec2 vec2Value(0.0f);
  glm::vec3 vec3Value(0.0f);
  glm::vec4 vec4Value(0.0f);
  glm::quat quatValue(1.0f, 0.0f, 0.0f, 0.0f);
  glm::mat3 mat3Value(1.0f);
  glm::mat4 mat4Value(1.0f);
  switch (type) {
    case ValueType::Bool: reader.ToBool(boolValue); break;
    case ValueType::Int: reader.ToInt(intValue); break;
    case ValueType::Float: reader.ToFloat(floatValue); break;
    case ValueType::Vec2: reader.ToVec2(vec2Value); break;
    case ValueType::Vec3: reader.ToVec3(vec3Value); break;
    case ValueType::Vec4: reader.ToVec4(vec4Value); break;
    case ValueType::Quat: reader.ToQuat(quatValue); break;
    case ValueType::Mat3: reader.ToMat3(mat3Value); break;
    case ValueType::Mat4: reader.ToMat4(mat4Value); break;
    default: break;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_names[key] = name;
  switch (type) {
    case ValueType::Bool: m_bools[key] = boolValue; break;
    case ValueType::Int: m_ints[key] = intValue; break;
    case ValueType::Float: m_floats[key] = floatValue; break;
    case ValueType::Vec2: m_vec2s[key] = vec2Value; break;
    case ValueType::Vec3: m_vec3s[key] = vec3Value; break;
    case ValueType::Vec4: m_vec4s[key] = vec4Value; break;
    case ValueType::Quat: m_quats[key] = quatValue; break;
    case ValueType::Mat3: m_mat3s[key] = mat3Value; break;
    case ValueType::Mat4: m_mat4s[key] = mat4Value; break;
    case ValueType::String: m_strings[key] = text; break;
    default: break;
  }
}

void VariableConfigurations::LoadElement(const pugi::xml_node& node) {
  const pugi::xml_attribute name = node.attribute("name");
  if (name.empty() || name.value()[0] == '\0') {
    ValueType type;
    if (FindType(node.name(), type)) CONFIG_WARNING("A %s variable without a name is skipped", node.name());
    return;
  }
  ParseVariable(node.name(), name.value(), node.attribute("value").value());
}

bool VariableConfigurations::Load(VF::FileHandle file) {
  pugi::xml_document document;
  pugi::xml_node broken;
  bool whole = false;
  const pugi::xml_node config = ParseConfig(file, document, broken, &whole);
  for (pugi::xml_node element = config.first_child(); element; element = element.next_sibling()) {
    if (element.type() != pugi::node_element || element == broken) continue;
    LoadElement(element);
  }
  return whole;
}

void VariableConfigurations::ResetVariable(VF::FileHandle defaults, const char* name) {
  pugi::xml_document document;
  pugi::xml_node broken;
  const pugi::xml_node config = ParseConfig(defaults, document, broken);
  for (pugi::xml_node element = config.first_child(); element; element = element.next_sibling()) {
    if (element.type() != pugi::node_element || element == broken) continue;
    if (std::strcmp(element.attribute("name").value(), name) == 0) {
      LoadElement(element);
      return;
    }
  }
}

void VariableConfigurations::Save(VF::FileHandle file) {
  if (!file.Valid()) return;
  // (type, name, value text), taken under the lock in the written order.
  std::vector<std::tuple<const char*, std::string, std::string>> rows;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto add = [&](ValueType type, const auto& map, auto toText) {
      for (const auto& [key, value] : map) {
        const auto named = m_names.find(key);
        rows.emplace_back(k_typeNames[static_cast<int>(type)], named != m_names.end() ? named->second : std::string(),
                          toText(value));
      }
    };
    add(ValueType::Bool, m_bools, [](bool v) { return ParameterReader::FromBool(v); });
    add(ValueType::Int, m_ints, [](int v) { return ParameterReader::FromInt(v); });
    add(ValueType::Float, m_floats, [](float v) { return ParameterReader::FromFloat(v); });
    add(ValueType::Vec2, m_vec2s, [](const glm::vec2& v) { return ParameterReader::FromVec2(v); });
    add(ValueType::Vec3, m_vec3s, [](const glm::vec3& v) { return ParameterReader::FromVec3(v); });
    add(ValueType::Vec4, m_vec4s, [](const glm::vec4& v) { return ParameterReader::FromVec4(v); });
    add(ValueType::Quat, m_quats, [](const glm::quat& v) { return ParameterReader::FromQuat(v); });
    add(ValueType::Mat3, m_mat3s, [](const glm::mat3& v) { return ParameterReader::FromMat3(v); });
    add(ValueType::Mat4, m_mat4s, [](const glm::mat4& v) { return ParameterReader::FromMat4(v); });
    add(ValueType::String, m_strings, [](const std::string& v) { return v; });
  }

  pugi::xml_document document;
  pugi::xml_node config = document.append_child("config");
  for (const auto& [type, name, value] : rows) {
    pugi::xml_node element = config.append_child(type);
    element.append_attribute("name").set_value(name.c_str());
    element.append_attribute("value").set_value(value.c_str());
  }
  FileHandleWriter writer(file);
  document.save(writer, "\t", pugi::format_default, pugi::encoding_auto);
}
