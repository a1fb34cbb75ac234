#pragma once
// How the scene reader obtains a material for an effect of a scene file.
#include <memory>
#include <string>

#include "misc/vfexport.h"

namespace VF {

class MaterialInstance;
struct EffectRecord;

class VOXMIRA_API IMaterialFactory {
 public:
  virtual ~IMaterialFactory() = default;
  // A new instance for the effect, or null when none can be made (the
  // proxy is then left without material). `symbol` is the scene's material
  // symbol, for factories that choose by it.
  virtual std::shared_ptr<MaterialInstance> CreateMaterial(const EffectRecord& effect, const std::string& symbol) = 0;
};

}  // namespace VF
