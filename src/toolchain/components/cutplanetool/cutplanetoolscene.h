#pragma once
// Placeholder under its real name: it has the base behaviour until the
// work on cutting the volume replaces it.
#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"

class VOXMIRA_API CutPlaneToolScene : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;
};
