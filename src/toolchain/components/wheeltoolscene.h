#pragma once
// A tool scene with a two-sided dial on the touchpad that engages only
// after the thumb has rested for 0.3 s (short touches stay with the radial
// menu), and the controller model's "trackpad" and "arrow" nodes turned with
// it: the flip about x, the active side's angle about z (negated on the odd
// side). The deriving scene configures the wheel and runs it in its Update
// after EngageWheel. Frame thread only.
#include <cstdint>
#include <memory>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpadwheel.h"

namespace VF {
class SceneNode;
}

class VOXMIRA_API WheelToolScene : public DefaultToolScene {
 public:
  // How long the thumb rests before the wheel takes the touch, seconds.
  static constexpr float k_engageDelay = 0.3f;

  explicit WheelToolScene(Tool* owner);
  ~WheelToolScene() override;

  // The touchpad arms (touch) or disarms (untouch) the wheel; neither is
  // consumed, other buttons are ignored.
  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  // The model's nodes are looked up once the model is made.
  void InitScene(bool rightHand) override;
  // Turns the nodes with the wheel, then draws the model as every scene does.
  void DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList, const ControllerPtr& controller) override;

  TouchpadWheel wheel{2};
  float touchTime = 0.0f;
  std::shared_ptr<VF::VR::IController> touchController;
  bool wheelEngaged = false;
  VF::SceneNode* arrowNode = nullptr;
  VF::SceneNode* trackpadNode = nullptr;

 protected:
  // Counts the resting time of the armed touch and, past the delay, hands
  // the touch to the wheel (its direction from the touching controller).
  void EngageWheel(float seconds);
};
