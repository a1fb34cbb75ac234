#pragma once
// The transformation tool's controller: the model of every tool scene and,
// while the tool places registration points, a small sphere at the pointer
// tip, red when the next point starts a pair and blue when it ends one.
#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"

class VOXMIRA_API TransformationToolScene : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;
  static constexpr float k_nextPointSize = 0.0035f;

  void Draw(VF::Scene& renderList, VF::Camera* camera) override;
};
