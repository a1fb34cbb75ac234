#pragma once
// Built as its tool's class starts out; the tool's own behaviour comes
// with that tool, which keeps these members.
#include <array>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"

class VOXMIRA_API DVIDSliceToolScene : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;

 private:
  // Start set; the tool's own drawing clears them.
  std::array<bool, 2> m_startFlags{true, true};
};
