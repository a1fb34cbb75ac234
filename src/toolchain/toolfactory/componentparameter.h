#pragma once
// Named, typed values that a component reads from the "parameter" children
// of its catalogue element: <parameter name="..." type="..." value="..."/>.
// The nine types are "int", "float", "string", "vec2", "vec3", "vec4",
// "quat", "mat3" and "mat4"; the value text reads as atoi or atof read it,
// the vector and matrix forms word by word at white space (commas do not
// separate), quaternions as w x y z, matrices column by column.
#include <map>
#include <memory>
#include <string>
#include <variant>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"

namespace pugi {
class xml_node;
}

class VOXMIRA_API ComponentParameter {
 public:
  using Value = std::variant<std::monostate, int, float, std::string, glm::vec2, glm::vec3, glm::vec4, glm::quat,
                             glm::mat3, glm::mat4>;

  ComponentParameter() = default;
  ComponentParameter(std::string parameterName, std::string typeName, Value parameterValue)
      : name(std::move(parameterName)), type(std::move(typeName)), value(std::move(parameterValue)) {}
  virtual ~ComponentParameter() = default;

  // True only for the shared empty parameter; every parameter read from a
  // catalogue has a value.
  virtual bool IsEmpty() const { return std::holds_alternative<std::monostate>(value); }

  // The value as T; T's default when the parameter holds another type.
  template <typename T>
  T Get() const {
    const T* held = std::get_if<T>(&value);
    return held != nullptr ? *held : T{};
  }

  // The one parameter without a value that lookups hand out for what a
  // node does not hold.
  static const ComponentParameter& Empty();

  std::string name;
  std::string type;
  Value value;
};

class VOXMIRA_API ComponentParameters {
 public:
  // The parameter of the name; the shared empty parameter when the name has
  // no entry or its entry holds no value (a type none of the nine).
  const ComponentParameter& Get(const std::string& name) const;
  // True when the name has an entry, also one without a value.
  bool Has(const std::string& name) const { return m_parameters.count(name) != 0; }
  std::size_t Size() const { return m_parameters.size(); }

  // A later entry of one name replaces the earlier.
  void Set(const std::string& name, std::shared_ptr<ComponentParameter> parameter);

 private:
  std::map<std::string, std::shared_ptr<ComponentParameter>> m_parameters;
};

// Every "parameter" child of the node, in document order.
VOXMIRA_API ComponentParameters ReadComponentParameters(const pugi::xml_node& node);
// One "parameter" element; null when its type is none of the nine.
VOXMIRA_API std::shared_ptr<ComponentParameter> ReadComponentParameter(const pugi::xml_node& node);
// A vec4 parameter read from the text as a "vec4" value is.
VOXMIRA_API std::shared_ptr<ComponentParameter> MakeVec4Parameter(const std::string& text);
