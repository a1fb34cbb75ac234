#pragma once
// Turns the effects of scene files into material instances. The materials
// come from the resource "Materials.xml", read once at start-up; each effect
// gets one of five kinds by a fixed rule, with the effect's textures (as
// PVR files) attached. Frame thread only.
#include <map>
#include <memory>
#include <set>
#include <string>

#include "misc/vfexport.h"
#include "vfframework/vfmaterials/imaterialfactory.h"
#include "vfframework/vfmaterials/vfmaterial.h"

class VOXMIRA_API MaterialFactory : public VF::IMaterialFactory {
 public:
  // Reads "Materials.xml" into the table; a later material of a name
  // replaces an earlier one. A missing or unparsable file is logged and adds
  // nothing.
  void LoadMaterialList();

  // A new instance of the kind the effect calls for, or null (logged once
  // per kind) when the table lacks that kind.
  std::shared_ptr<VF::MaterialInstance> CreateMaterial(const VF::EffectRecord& effect,
                                                       const std::string& symbol) override;

  // The texture file that stands for an image of the scene's author: the
  // extension after the last dot becomes "pvr" (a name without one gets
  // ".pvr" appended).
  static std::string PvrName(const std::string& texture);

  const std::map<std::string, VF::MaterialPtr>& GetMaterials() const { return m_materials; }

 private:
  std::map<std::string, VF::MaterialPtr> m_materials;
  std::set<std::string> m_reportedMissing;
};
