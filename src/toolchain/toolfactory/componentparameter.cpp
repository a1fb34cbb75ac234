/*
 * Turns the "parameter" elements of a catalogue node into typed values and looks them up by name.
 * ParseValue picks the reading by the type word; a type it does not know becomes a null entry,
 * which lookups answer with the shared empty parameter.
 */
#include "toolchain/toolfactory/componentparameter.h"

#include <locale>
#include <sstream>

#include <glm/gtc/type_ptr.hpp>
#include <pugixml.hpp>

#include "vfframework/classicnumbers.h"

namespace {

float ReadFloat(const std::string& word) { return VF::NarrowToFloat(VF::ClassicAtof(word.c_str())); }

// Fills `count` floats from the words in order (white space as the C
// locale knows it separates; nothing else does); where words run out, the
// defaults already in `out` stay.
void ReadFloats(const std::string& text, float* out, std::size_t count) {
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  std::string word;
  // A comma stays inside its word and ends the number there, so "1,2 3" read as a vec3 is two
  // words and gives (1, 3, 0).
  for (std::size_t i = 0; i < count && (stream >> word); ++i) out[i] = ReadFloat(word);
}

// The value with its leading floats read from the text.
template <typename T>
T Filled(const std::string& text, T value) {
  // glm stores matrices by column, so a mat3 takes nine floats in that order; a shorter text
  // leaves the rest of the identity in place.
  ReadFloats(text, glm::value_ptr(value), sizeof(T) / sizeof(float));
  return value;
}

ComponentParameter::Value ParseValue(const std::string& type, const std::string& text) {
  if (type == "int") return VF::ClassicAtoi(text.c_str());
  if (type == "float") return ReadFloat(text);
  if (type == "string") return text;
  if (type == "vec2") return Filled(text, glm::vec2(0.0f));
  if (type == "vec3") return Filled(text, glm::vec3(0.0f));
  if (type == "vec4") return Filled(text, glm::vec4(0.0f));
  // Filled does not fit here: glm::quat's constructor takes w first, while by default its floats
  // lie in memory as x y z w.
  if (type == "quat") {
    // Written w x y z.
    float wxyz[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    ReadFloats(text, wxyz, 4);
    return glm::quat(wxyz[0], wxyz[1], wxyz[2], wxyz[3]);
  }
  if (type == "mat3") return Filled(text, glm::mat3(1.0f));
  if (type == "mat4") return Filled(text, glm::mat4(1.0f));
  return std::monostate{};
}

}  // namespace

const ComponentParameter& ComponentParameter::Empty() {
  static const ComponentParameter empty;
  return empty;
}

const ComponentParameter& ComponentParameters::Get(const std::string& name) const {
  auto it = m_parameters.find(name);
  if (it == m_parameters.end() || !it->second) return ComponentParameter::Empty();
  return *it->second;
}

void ComponentParameters::Set(const std::string& name, std::shared_ptr<ComponentParameter> parameter) {
  m_parameters[name] = std::move(parameter);
}

std::shared_ptr<ComponentParameter> ReadComponentParameter(const pugi::xml_node& node) {
  const std::string type = node.attribute("type").value();
  ComponentParameter::Value value = ParseValue(type, node.attribute("value").value());
  if (std::holds_alternative<std::monostate>(value)) return nullptr;
  return std::make_shared<ComponentParameter>(node.attribute("name").value(), type, std::move(value));
}

ComponentParameters ReadComponentParameters(const pugi::xml_node& node) {
  ComponentParameters parameters;
  // An unknown type is stored as null, so Has is true for it while Get gives the empty parameter,
  // and it displaces an earlier good entry of the same name.
  for (pugi::xml_node child = node.child("parameter"); child; child = child.next_sibling("parameter"))
    parameters.Set(child.attribute("name").value(), ReadComponentParameter(child));
  return parameters;
}

std::shared_ptr<ComponentParameter> MakeVec4Parameter(const std::string& text) {
  // The type word is fixed to a known one, so the result is not null and callers may dereference
  // it.
  return std::make_shared<ComponentParameter>(std::string(), "vec4", ParseValue("vec4", text));
}
