#pragma once
// The skeleton tracing tool's controller: the shared resting-thumb dial on
// the touchpad, whose second side (50 notches, no wrap) is the radius of the
// nodes the tool places, and a readout of that radius in project units
// beside the pointer while the thumb rests on the touchpad. With the hand's
// "lockRadius" setting on, the touchpad neither turns the dial nor shows the
// readout. Frame thread only.
#include <cstdint>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/wheeltoolscene.h"

class VOXMIRA_API SWCToolScene : public WheelToolScene {
 public:
  static constexpr int k_radiusWheel = 1;
  static constexpr std::int32_t k_steps = 50;
  // The second side starts a quarter of a half turn round.
  static constexpr float k_startAngle = 0.7853982f;
  static constexpr const char* k_readoutFormat = "<c#555555ff><b>Radius:</b></c> %.2f <b>%s</b>";
  // Room size of one readout pixel, and its offset from the pointer tip
  // along the controller's x and z axes.
  static constexpr float k_readoutSize = 0.00025f;
  static constexpr float k_readoutOffset = 0.075f;

  explicit SWCToolScene(Tool* owner);
  ~SWCToolScene() override;

  // The touchpad arms the dial unless the touching hand's radius is locked.
  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  // The touch's rest, the readout while the touchpad is touched, and one
  // turn of the dial while the tool's touchpad is touched and unlocked.
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }

  // The radius dial's notch plus 1: 1 to 50.
  std::int32_t GetRadiusValue() const { return wheel.notch[k_radiusWheel] + 1; }
  // Turns the radius dial to the middle of notch k - 1 (k held to 1 .. 50),
  // so that the value reads k from the scene's next update on, and asks the
  // swipe component to refresh.
  void SetRadiusStep(std::int32_t k);

  // The readout for the current project ("" without a main project or a
  // scale the radius can be divided by): the value x 0.003 over the
  // project's scale and the skeleton's own scale, with the project's unit.
  std::string ReadoutText();

 private:
  bool Locked(bool rightHand) const;
  void DrawReadout();

  // The notch SetRadiusStep asked for, until an update has taken it; -1
  // when none is waiting.
  std::int32_t m_pendingNotch = -1;
  bool m_warnedScale = false;
};
