#pragma once
// The proofread tool's controller: the model of every tool scene with the
// two-sided touchpad dial drawn on its "trackpad" and "arrow" nodes. The
// touchpad's touch stays with the base scene (the touch marker), so the
// finger never turns the dial here: it rests at its configured turn and
// shows the Touchpad as the proofreading button it is. Frame thread only.
#include <array>
#include <cstdint>

#include "misc/vfexport.h"
#include "toolchain/components/wheeltoolscene.h"

class VOXMIRA_API ProofreadToolScene : public WheelToolScene {
 public:
  using WheelToolScene::WheelToolScene;
  ~ProofreadToolScene() override;

  // The base scene's touch marker; the dial takes no touch.
  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  // The dial's two sides (4 and 50 notches, wrapping), the second turned
  // a quarter of a half turn.
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;

 private:
  // Start set; the tool's own drawing clears them.
  std::array<bool, 3> m_startFlags{true, true, true};
};
