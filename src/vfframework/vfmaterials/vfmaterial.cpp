/*
 * Lays out a program's active uniforms as typed parameters over one packed array of default words,
 * then overlays the defaults given in a material file. The constructor fixes the set of parameters
 * and the size of the array; ReadParameters changes only values and offsets, and CreateInstance
 * gives each instance a copy of the words. Defaults should therefore be read before instances are
 * made, since existing instances keep their earlier copy.
 */
#include "vfframework/vfmaterials/vfmaterial.h"

#include <pugixml.hpp>

#include "vfframework/vfassert.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"

namespace VF {

namespace {

// The material file's booleans: true when the text begins with 1, t, T, y
// or Y.
bool ReadFlag(const char* text) {
  // Empty text is valid input: its first character is the terminator, which gives false. A missing
  // attribute reads the same way.
  switch (text[0]) {
    case '1':
    case 't':
    case 'T':
    case 'y':
    case 'Y':
      return true;
    default:
      return false;
  }
}

}  // namespace

Material::Material(const std::string& name, Shader* shader) : m_name(name), m_shader(shader) {
  std::uint32_t offset = 0;
  if (m_shader != nullptr) {
    m_shader->FirstUniform();
    const char* uniformName = nullptr;
    while (const ShaderUniform* record = m_shader->NextUniform(uniformName)) {
      const Parameter parameter(*record, offset, false);
      m_parameterIndex[uniformName] = static_cast<int>(m_parameters.size());
      m_parameters.push_back(parameter);
      // Each parameter starts where the previous one ends: a float, a vec3 and a mat4 get offsets
      // 0, 1 and 4, and the array ends up with 20 words.
      offset += parameter.GetWordCount();
    }
  }
  m_defaultValues.assign(offset, 0u);
}

std::shared_ptr<MaterialInstance> Material::CreateInstance(const std::string& name) {
  std::shared_ptr<Material> self = weak_from_this().lock();
  VXASSERT(self != nullptr, "Material %s is not held by a shared pointer", m_name.c_str());
  if (self == nullptr) return nullptr;
  // The instance receives a strong pointer, so the material lives at least as long as its
  // instances.
  return std::make_shared<MaterialInstance>(name, std::move(self), m_defaultValues);
}

Parameter* Material::FindParameter(const std::string& name) {
  const int index = GetParameterIndex(name);
  // Points at the material's own parameter, so a change of offset through it affects every
  // instance of this material.
  return index < 0 ? nullptr : &m_parameters[static_cast<std::size_t>(index)];
}

int Material::GetParameterIndex(const std::string& name) const {
  const auto found = m_parameterIndex.find(name);
  return found == m_parameterIndex.end() ? -1 : found->second;
}

void Material::ReadParameters(const pugi::xml_node& element) {
  for (const pugi::xml_node& child : element.children("parameter")) {
    const std::string name = child.attribute("name").value();
    const bool global = ReadFlag(child.attribute("global").value());
    Parameter* parameter = FindParameter(name);
    if (parameter == nullptr) continue;
    // Once global, the parameter's offset points into the global array, not
    // at its words here: a repeated element must not write there.
    if (!parameter->IsGlobal()) parameter->ReadXML(child, m_defaultValues);
    // Must follow the reading above, because AddGlobal replaces the offset. The parameter's words
    // in the default array stay reserved, so the offsets of the other parameters remain right.
    if (global) MaterialLibrary::GetInstance().AddGlobal(name, *parameter);
  }
}

}  // namespace VF
