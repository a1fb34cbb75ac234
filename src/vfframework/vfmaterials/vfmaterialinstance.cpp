/*
 * Holds one object's parameter words and textures and sends them to the program its material
 * names. Layout and types stay in the shared material, and each parameter's global flag decides
 * whether its words come from this instance or from the library's global array. Apply sets up a
 * draw and UnbindTextures undoes the texture part of it.
 */
#include "vfframework/vfmaterials/vfmaterialinstance.h"

#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfshader/vfshader.h"

namespace VF {

MaterialInstance::MaterialInstance(const std::string& name, std::shared_ptr<Material> material,
                                   std::vector<std::uint32_t> values)
    : m_name(name), m_material(std::move(material)), m_values(std::move(values)) {}

void MaterialInstance::Apply() {
  // The program must be current first, because glUniform calls act on the current program.
  m_material->GetShader()->Use();
  const std::vector<std::uint32_t>& globals = MaterialLibrary::GetInstance().GetGlobalValues();
  const std::size_t count = m_material->GetParameterCount();
  for (std::size_t i = 0; i < count; ++i) m_material->GetParameter(i).Upload(m_values, globals);
  for (std::size_t unit = 0; unit < m_textures.size(); ++unit) {
    // A null entry is skipped but keeps its unit: with a texture, a null and a texture, units 0
    // and 2 are bound.
    if (m_textures[unit] != nullptr) m_textures[unit]->Bind(static_cast<int>(unit));
  }
}

void MaterialInstance::UnbindTextures() {
  for (const TexturePtr& texture : m_textures) {
    if (texture != nullptr) texture->Unbind();
  }
}

std::shared_ptr<MaterialInstance> MaterialInstance::Duplicate() const {
  // The constructor takes the values by value, so the copy gets its own words while the material
  // is shared. A global parameter still leads both instances to the same words.
  auto copy = std::make_shared<MaterialInstance>(m_name, m_material, m_values);
  copy->m_textures = m_textures;
  return copy;
}

Shader* MaterialInstance::GetShader() const { return m_material->GetShader(); }

int MaterialInstance::GetParameterIndex(const std::string& name) const { return m_material->GetParameterIndex(name); }

void MaterialInstance::SetVec3Parameter(const std::string& name, const glm::vec3& value) {
  const Parameter* parameter = m_material->FindParameter(name);
  if (parameter == nullptr) return;
  // A write to a global shows in every material that joined it, at its next Apply. A parameter
  // that is not a vec3 is refused by Parameter::SetVec3.
  if (parameter->IsGlobal()) {
    parameter->SetVec3(MaterialLibrary::GetInstance().GetGlobalValues(), value);
  } else {
    parameter->SetVec3(m_values, value);
  }
}

}  // namespace VF
