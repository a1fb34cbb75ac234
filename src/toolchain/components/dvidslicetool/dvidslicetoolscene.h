#pragma once
// The DVID slice tool's controller: the tablet scene of every tool and a
// six-notch wheel on the touchpad that steps a locked slice one unit along
// its normal per notch.
#include <array>
#include <cstdint>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpadwheel.h"

class VOXMIRA_API DVIDSliceToolScene : public DefaultToolScene {
 public:
  static constexpr int k_notches = 6;

  using DefaultToolScene::DefaultToolScene;

  void Configure(const pugi::xml_node& node) override;
  // The touchpad's touch and untouch move the wheel's finger; every touch
  // event is the scene's.
  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Update(float seconds) override;

  TouchpadWheel wheel{1};
  std::int32_t lastNotch = 0;

 private:
  bool Touch(const ControllerPtr& controller, std::uint32_t button, bool touching);
  // Start set; the tool's own drawing clears them.
  std::array<bool, 2> m_startFlags{true, true};
};
