#pragma once
// A program with one typed parameter per active uniform, in uniform-name
// order, and the default values of those parameters packed into one array
// of 32-bit words. Always held through a shared pointer (MaterialLibrary
// makes them); instances copy the defaults and share the material.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vfmaterials/vfparameter.h"
#include "vfframework/vfshader/vfshader.h"

namespace pugi {
class xml_node;
}

namespace VF {

class MaterialInstance;

class VOXMIRA_API Material : public std::enable_shared_from_this<Material> {
 public:
  // The shader is not owned (the shader manager keeps its programs).
  Material(const std::string& name, Shader* shader);
  Material(const Material&) = delete;
  Material& operator=(const Material&) = delete;

  // A new instance with a copy of the defaults and no textures. Null (with
  // an assertion) when this material is not held by a shared pointer.
  std::shared_ptr<MaterialInstance> CreateInstance(const std::string& name);

  // Null when no parameter has that uniform name.
  Parameter* FindParameter(const std::string& name);
  // REQUIRES: index < GetParameterCount().
  Parameter& GetParameter(std::size_t index) { return m_parameters[index]; }
  std::size_t GetParameterCount() const { return m_parameters.size(); }
  // -1 when no parameter has that name.
  int GetParameterIndex(const std::string& name) const;
  Shader* GetShader() const { return m_shader; }
  const std::string& GetName() const { return m_name; }
  std::vector<std::uint32_t>& GetDefaultValues() { return m_defaultValues; }

  // Reads the "parameter" children of a material element: defaults into the
  // default array and the "global" flag. Elements naming a uniform the
  // program lacks are skipped.
  void ReadParameters(const pugi::xml_node& element);

 private:
  std::string m_name;
  std::vector<Parameter> m_parameters;
  std::vector<std::uint32_t> m_defaultValues;
  std::map<std::string, int> m_parameterIndex;
  Shader* m_shader = nullptr;
};

using MaterialPtr = std::shared_ptr<Material>;

}  // namespace VF
