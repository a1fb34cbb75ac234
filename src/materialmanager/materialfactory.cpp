/*
 * Chooses a material for a scene effect and creates an instance of it with the effect's textures
 * attached. LoadMaterialList fills the table by name and must run before CreateMaterial can find
 * anything in it. CreateMaterial then maps the effect to a fixed Kind, looks up that kind's
 * material and adds its textures in unit order.
 */
#include "materialmanager/materialfactory.h"

#include <pugixml.hpp>

#include "misc/logging.h"
#include "vfframework/vffilesystem/resourcexml.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfeffectrecord.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

const char* const k_listName = "Materials.xml";

// Transparency above this (strictly, in single precision) is a glass panel.
constexpr float k_glassTransparency = 0.8f;

// The member pointers let one loop serve each kind. Entries from textureCount on are null and must
// not be followed.
struct Kind {
  const char* material;
  const char* instance;
  // The effect's properties whose textures go to units 0, 1, ...
  VF::EffectProperty VF::EffectRecord::*textures[2];
  int textureCount;
};

constexpr Kind k_glass{"GlassDisplay", "MaterialFactoryGlassDisplay", {}, 0};
constexpr Kind k_unlitTexture{"UnlitTexture", "MaterialFactoryUnlitTexture", {&VF::EffectRecord::ambient}, 1};
// The order sets the units: the diffuse texture goes to unit 0 and the emission texture, used as
// the lightmap, to unit 1.
constexpr Kind k_litTextureLightmap{"LitTextureLightmap",
                                    "MaterialFactoryLitTextureLightmap",
                                    {&VF::EffectRecord::diffuse, &VF::EffectRecord::emission},
                                    2};
constexpr Kind k_litTexture{"LitTexture", "MaterialFactoryLitTexture", {&VF::EffectRecord::diffuse}, 1};
constexpr Kind k_litColor{"LitColor", "MaterialFactoryLitColor", {}, 0};

// The first match wins, so the order of the tests matters. A transparency value of 0.9 gives glass
// even with a diffuse texture, while exactly 0.8 does not. An effect with diffuse, ambient and
// emission textures is unlit, and its emission texture is not used.
const Kind& ChooseKind(const VF::EffectRecord& effect) {
  constexpr std::int32_t value = VF::EffectProperty::k_kindValue;
  constexpr std::int32_t texture = VF::EffectProperty::k_kindTexture;
  if (effect.transparency.kind == value && effect.transparency.value > k_glassTransparency) return k_glass;
  if (effect.diffuse.kind == texture && effect.ambient.kind == texture) return k_unlitTexture;
  if (effect.diffuse.kind == texture && effect.emission.kind == texture) return k_litTextureLightmap;
  if (effect.diffuse.kind == texture) return k_litTexture;
  return k_litColor;
}

}  // namespace

void MaterialFactory::LoadMaterialList() {
  Print(0, "Reading material list: %s", k_listName);
  pugi::xml_document document;
  if (VF::LoadResourceXml(k_listName, document) != VF::ResourceXml::Loaded) return;
  const pugi::xml_node list = document.child("materials");
  if (!list) {
    Print(2, "%s holds no <materials> element", k_listName);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  for (const pugi::xml_node& element : list.children("material")) {
    m_materials.insert_or_assign(element.attribute("name").value(),
                                 VF::MaterialLibrary::GetInstance().ReadMaterial(element));
  }
}

std::shared_ptr<VF::MaterialInstance> MaterialFactory::CreateMaterial(const VF::EffectRecord& effect,
                                                                      const std::string& /*symbol*/) {
  const Kind& kind = ChooseKind(effect);
  const auto found = m_materials.find(kind.material);
  if (found == m_materials.end() || found->second == nullptr) {
    // insert reports true only for a name not yet in the set, which limits the message to one per
    // material, however many surfaces ask for it.
    if (m_reportedMissing.insert(kind.material).second) {
      Print(2, "%s has no material %s: its surfaces are not drawn", k_listName, kind.material);
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    }
    return nullptr;
  }
  std::shared_ptr<VF::MaterialInstance> instance = found->second->CreateInstance(kind.instance);
  if (instance == nullptr) return nullptr;
  for (int unit = 0; unit < kind.textureCount; ++unit) {
    const VF::EffectProperty& property = effect.*(kind.textures[unit]);
    instance->AddTexture(TextureManager::GetInstance().GetTexture(PvrName(property.texture), true));
  }
  return instance;
}

// A dot counts as the start of an extension only after the last separator of either sort.
// "img/wood.png" becomes "img/wood.pvr", but "set.1/wood" becomes "set.1/wood.pvr", as its dot
// belongs to the folder.
std::string MaterialFactory::PvrName(const std::string& texture) {
  const std::size_t dot = texture.find_last_of('.');
  const std::size_t separator = texture.find_last_of("/\\");
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return texture + ".pvr";
  return texture.substr(0, dot + 1) + "pvr";
}
