#include "configsettings/variableconfigurations.h"

#include <xxhash.h>

#include <cctype>
#include <cmath>
#include <cstdint>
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

// Whether "&" at `at` starts a reference XML defines: one of the five
// named ones or a character number.
bool IsReference(const std::string& text, std::size_t at) {
  for (const char* name : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
    if (text.compare(at, std::strlen(name), name) == 0) return true;
  std::size_t i = at + 1;
  if (i >= text.size() || text[i] != '#') return false;
  const bool hex = ++i < text.size() && text[i] == 'x';
  if (hex) ++i;
  const std::size_t digits = i;
  while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i])) != 0
                                 : std::isdigit(static_cast<unsigned char>(text[i])) != 0))
    ++i;
  return i > digits && i < text.size() && text[i] == ';';
}

// Whether `text` is UTF-8 holding only characters an XML document may hold
// (no control characters but tab, line feed and carriage return) and, for
// a document's own bytes (`raw`), no reference XML does not define.
bool IsXmlText(const std::string& text, bool raw) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return false;
      if (raw && byte == '&' && !IsReference(text, i)) return false;
      ++i;
      continue;
    }
    const int length = byte >= 0xF0 && byte <= 0xF4   ? 4
                       : byte >= 0xE0 && byte <= 0xEF ? 3
                       : byte >= 0xC2 && byte <= 0xDF ? 2
                                                      : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) return false;
    std::uint32_t code = byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and what lies past U+10FFFF.
    const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code == 0xFFFE || code == 0xFFFF)
      return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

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
    // So is text outside the one root element, or a second root.
    bool stray = false;
    int roots = 0;
    for (const pugi::xml_node parent : {pugi::xml_node(document), config}) {
      for (pugi::xml_node child = parent.first_child(); child && !stray; child = child.next_sibling()) {
        if (parent == document && child.type() == pugi::node_element) ++roots;
        if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) continue;
        for (const char* c = child.value(); *c != '\0' && !stray; ++c)
          stray = *c != ' ' && *c != '\t' && *c != '\r' && *c != '\n';
      }
    }
    const std::size_t first = buffer.find_first_not_of(" \t\r\n");
    const std::size_t last = buffer.find_last_not_of(" \t\r\n");
    stray = stray || roots != 1 || first == std::string::npos || buffer[first] != '<' || buffer[last] != '>';
    // What the lenient parse above lets through: a damaged declaration or
    // processing instruction, characters XML does not allow, bytes that are
    // not UTF-8.
    pugi::xml_document strict;
    const bool strictParse = strict.load_buffer(buffer.data(), buffer.size(), pugi::parse_full, pugi::encoding_utf8);
    // The engine writes version 1.0; another version number is damage too.
    const pugi::xml_node declaration = strict.first_child();
    const bool version = declaration.type() != pugi::node_declaration ||
                         std::strcmp(declaration.attribute("version").value(), "1.0") == 0;
    // An attribute given twice, or a "<" in a value: a cut that joined two
    // elements.
    bool twice = false;
    struct Walker : pugi::xml_tree_walker {
      bool* twice;
      bool for_each(pugi::xml_node& node) override {
        for (pugi::xml_attribute a = node.first_attribute(); a && !*twice; a = a.next_attribute()) {
          *twice = std::strchr(a.value(), '<') != nullptr;
          for (pugi::xml_attribute b = a.next_attribute(); b && !*twice; b = b.next_attribute())
            *twice = std::strcmp(a.name(), b.name()) == 0;
        }
        return !*twice;
      }
    } walker;
    walker.twice = &twice;
    strict.traverse(walker);
    *whole = result && config && !stray && strictParse && version && !twice && IsXmlText(buffer, true);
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
    // A name or value that is not text would be saved as it is, and the
    // file would no longer read: the variable comes back from the defaults.
    if (!IsXmlText(element.attribute("name").value(), false) || !IsXmlText(element.attribute("value").value(), false)) {
      CONFIG_WARNING("A %s variable whose name or value is not UTF-8 text is skipped", element.name());
      continue;
    }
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
