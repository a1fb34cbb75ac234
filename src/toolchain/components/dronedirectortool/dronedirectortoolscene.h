#pragma once
// The drone director draws nothing of its own on the controller: the
// controller models and the tablet quad of every tool.
#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"

class VOXMIRA_API DroneDirectorToolScene : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;
};
