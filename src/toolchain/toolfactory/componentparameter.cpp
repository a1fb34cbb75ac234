#include "toolchain/toolfactory/componentparameter.h"

#include <cstring>
#include <vector>

#include <pugixml.hpp>

#include "vfframework/classicnumbers.h"

namespace {

float ReadFloat(const std::string& word) { return VF::NarrowToFloat(VF::ClassicAtof(word.c_str())); }

// White space as the C locale knows it; nothing else separates.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (at < text.size()) {
    while (at < text.size() && space(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !space(text[at])) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// Fills `count` floats from the words in order; where words run out, the
// defaults already in `out` stay.
void ReadFloats(const std::string& text, float* out, std::size_t count) {
  const std::vector<std::string> words = Words(text);
  for (std::size_t i = 0; i < count && i < words.size(); ++i) out[i] = ReadFloat(words[i]);
}

template <typename T, std::size_t N>
T ReadFloatsInto(const std::string& text, T value) {
  ReadFloats(text, &value[0][0], N);
  return value;
}

ComponentParameter::Value ParseValue(const std::string& type, const std::string& text) {
  if (type == "int") return VF::ClassicAtoi(text.c_str());
  if (type == "float") return ReadFloat(text);
  if (type == "string") return text;
  if (type == "vec2") {
    glm::vec2 v(0.0f);
    ReadFloats(text, &v[0], 2);
    return v;
  }
  if (type == "vec3") {
    glm::vec3 v(0.0f);
    ReadFloats(text, &v[0], 3);
    return v;
  }
  if (type == "vec4") {
    glm::vec4 v(0.0f);
    ReadFloats(text, &v[0], 4);
    return v;
  }
  if (type == "quat") {
    float wxyz[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    ReadFloats(text, wxyz, 4);
    return glm::quat(wxyz[0], wxyz[1], wxyz[2], wxyz[3]);
  }
  if (type == "mat3") return ReadFloatsInto<glm::mat3, 9>(text, glm::mat3(1.0f));
  if (type == "mat4") return ReadFloatsInto<glm::mat4, 16>(text, glm::mat4(1.0f));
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
  for (pugi::xml_node child = node.child("parameter"); child; child = child.next_sibling("parameter"))
    parameters.Set(child.attribute("name").value(), ReadComponentParameter(child));
  return parameters;
}

std::shared_ptr<ComponentParameter> MakeVec4Parameter(const std::string& text) {
  return std::make_shared<ComponentParameter>(std::string(), "vec4", ParseValue("vec4", text));
}
