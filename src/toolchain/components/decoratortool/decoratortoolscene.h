#pragma once
// Placeholder under its real name: it has the base behaviour until the
// work on arrows, boxes and free-hand strokes replaces it.
#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"

class VOXMIRA_API DecoratorToolScene : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;
};
