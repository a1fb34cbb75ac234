#pragma once
// Built as its tool's class starts out; the tool's own behaviour comes
// with that tool, which keeps these members.
#include <array>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"
#include "vfframework/vffbo.h"

class VOXMIRA_API KeyFrameToolScene : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;

 private:
  // Drawn into by the tool's tablet screen.
  VF::FBO m_fbo;
  // Start set; the tool's own drawing clears them.
  std::array<bool, 2> m_startFlags{true, true};
};
