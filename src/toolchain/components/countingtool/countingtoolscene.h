#pragma once
// Placeholder under its real name: it has the base behaviour until the
// work on counting cells and reading positions replaces it.
#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"

class VOXMIRA_API CountingToolScene : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;
};
