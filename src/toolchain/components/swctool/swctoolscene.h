#pragma once
// Built as its tool's class starts out; the tool's own behaviour comes
// with that tool, which keeps these members. Until the radius wheel comes,
// the radius value stands at the step last asked for (1 at the start).
#include <array>
#include <cstdint>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"

class VOXMIRA_API SWCToolScene : public DefaultToolScene {
 public:
  static constexpr std::int32_t k_steps = 50;
  using DefaultToolScene::DefaultToolScene;

  // The radius wheel's value, 1 to 50.
  std::int32_t GetRadiusValue() const { return m_radiusStep + 1; }
  // Turns the wheel to step k (0 to 49; outside, the nearest end).
  void SetRadiusStep(std::int32_t k);

 private:
  // Start set; the tool's own drawing clears them.
  std::array<bool, 3> m_startFlags{true, true, true};
  std::int32_t m_radiusStep = 0;
};
