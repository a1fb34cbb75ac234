#pragma once
// What a drawn object holds: its material, its own parameter values (laid
// out as the material's defaults) and the textures it binds to units 0, 1,
// ... when applied.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "vfframework/vftexture/vftexture.h"

namespace VF {

class Material;
class Shader;

class VOXMIRA_API MaterialInstance {
 public:
  MaterialInstance(const std::string& name, std::shared_ptr<Material> material, std::vector<std::uint32_t> values);
  MaterialInstance(const MaterialInstance&) = delete;
  MaterialInstance& operator=(const MaterialInstance&) = delete;

  // Makes the program current, uploads every parameter and binds the
  // textures to consecutive units from 0.
  void Apply();
  // Unbinds each texture from the unit of its last bind.
  void UnbindTextures();
  // The texture's position is its unit.
  void AddTexture(TexturePtr texture) { m_textures.push_back(std::move(texture)); }
  // Replaces the texture of a unit, or appends it when the unit is the next
  // one; a unit further on changes nothing.
  void SetTexture(int unit, TexturePtr texture) {
    if (unit < 0 || static_cast<std::size_t>(unit) > m_textures.size()) return;
    if (static_cast<std::size_t>(unit) == m_textures.size()) {
      m_textures.push_back(std::move(texture));
    } else {
      m_textures[static_cast<std::size_t>(unit)] = std::move(texture);
    }
  }

  // A new instance of the same material holding copies of these values and
  // the same textures: what a copied drawable needs to change its own
  // parameters without changing this one's.
  std::shared_ptr<MaterialInstance> Duplicate() const;

  Shader* GetShader() const;
  int GetParameterIndex(const std::string& name) const;
  // Writes into the array the parameter's upload reads (these values, or
  // the global values for a global parameter); a name the material lacks
  // changes nothing.
  void SetVec3Parameter(const std::string& name, const glm::vec3& value);

  const std::string& GetName() const { return m_name; }
  const std::shared_ptr<Material>& GetMaterial() const { return m_material; }
  std::vector<std::uint32_t>& GetValues() { return m_values; }
  const std::vector<TexturePtr>& GetTextures() const { return m_textures; }

 private:
  std::string m_name;
  std::vector<TexturePtr> m_textures;
  std::shared_ptr<Material> m_material;
  std::vector<std::uint32_t> m_values;
};

using MaterialInstancePtr = std::shared_ptr<MaterialInstance>;

}  // namespace VF
