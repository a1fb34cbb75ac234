/*
 * Makes materials and keeps the table of global parameters, whose values lie packed in a single
 * word array. ReadMaterial obtains the program, builds the material from its uniforms and lets it
 * read its own parameter elements; that reading calls back into AddGlobal for each one flagged
 * global. AddGlobal redirects the material's parameter to the shared array by changing its offset.
 */
#include "vfframework/vfmaterials/materiallibrary.h"

#include <pugixml.hpp>

#include "misc/logging.h"
#include "vfframework/vfshader/shadermanager.h"

namespace VF {

MaterialLibrary& MaterialLibrary::GetInstance() {
  static MaterialLibrary instance;
  return instance;
}

MaterialPtr MaterialLibrary::CreateMaterial(const std::string& name, Shader* shader) {
  return std::make_shared<Material>(name, shader);
}

MaterialPtr MaterialLibrary::ReadMaterial(const pugi::xml_node& element) {
  const std::string name = element.attribute("name").value();
  // With pugixml a missing child or attribute reads as empty text, so an element without a shader
  // child still reaches GetShader, with empty file names.
  const pugi::xml_node shaderNode = element.child("shader");
  const std::string fragmentFile = shaderNode.attribute("fs").value();
  const std::string vertexFile = shaderNode.attribute("vs").value();
  Shader* shader = ShaderManager::GetInstance().GetShader(fragmentFile, vertexFile, "");
  MaterialPtr material = CreateMaterial(name, shader);
  material->ReadParameters(element);
  return material;
}

void MaterialLibrary::AddGlobal(const std::string& name, Parameter& parameter) {
  const auto found = m_globalIndex.find(name);
  if (found != m_globalIndex.end()) {
    const Parameter& global = m_globals[static_cast<std::size_t>(found->second)];
    if (global.GetType() != parameter.GetType()) {
      Print(2, "Global parameter %s declared with type 0x%X, registered with type 0x%X; it stays local",
            name.c_str(), static_cast<unsigned>(parameter.GetType()), static_cast<unsigned>(global.GetType()));
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      return;
    }
    // The registered offset already carries the global flag, so this one assignment both moves the
    // parameter and marks it global.
    parameter.SetOffset(global.GetOffset());
    return;
  }
  // The new global starts at the old end of the array: with 5 words present, a vec3 gets offset
  // 0x80000005 and the array grows to 8 words.
  const auto offset = static_cast<std::uint32_t>(m_globalValues.size());
  parameter.SetOffset(offset | Parameter::k_globalFlag);
  // Growing may move the words, so pointers and spans into the global values must not be kept
  // across a registration.
  m_globalValues.resize(m_globalValues.size() + parameter.GetWordCount(), 0u);
  m_globalIndex[name] = static_cast<int>(m_globals.size());
  m_globals.push_back(parameter);
}

Parameter* MaterialLibrary::FindGlobal(const std::string& name) {
  const auto found = m_globalIndex.find(name);
  // The pointer leads into a vector and holds only until AddGlobal registers another global.
  return found == m_globalIndex.end() ? nullptr : &m_globals[static_cast<std::size_t>(found->second)];
}

}  // namespace VF
