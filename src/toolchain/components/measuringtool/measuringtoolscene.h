#pragma once
// Built as its tool's class starts out; the tool's own behaviour comes
// with that tool, which keeps these members.
#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"
#include "vfframework/vffbo.h"

class VOXMIRA_API MeasuringToolScene : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;

 private:
  // Drawn into by the tool's tablet screen.
  VF::FBO m_fbo;
};
