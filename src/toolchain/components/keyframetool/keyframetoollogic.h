#pragma once
// The key frame tool's hand: a Trigger press and release adds a key frame
// of the room's world state at the play head (the head's pose, or the
// controller's when "placeFramesWithControllerTransform" is set), the
// radial menu turns key frames on and off, copies the previous key frame's
// camera and steps the play head while the thumb rests on a step section.
// Everything it changes belongs to the Core's key-frame manager and its
// world-state track; the tool keeps no store of its own. Frame thread only.
#include <cstdint>

#include <glm/mat4x4.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class KeyFrameManager;
class KeyFrameToolMenuHandler;

class VOXMIRA_API KeyFrameToolLogic : public ToolComponent {
 public:
  // The play head moves in whole steps of this many milliseconds, one per
  // k_stepSeconds of a held step section (twice real speed).
  static constexpr int k_stepMs = 100;
  static constexpr float k_stepSeconds = 0.05f;

  using ToolComponent::ToolComponent;
  ~KeyFrameToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  // Loads the icons and fills the radial menu; the node is not read.
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;

  void ToggleKeyFrames();
  void CopyPreviousKeyFrame();

  // The camera a key frame placed now would take with the controller's
  // pose: the world's turn of the controller's model matrix, moved by the
  // world's translation.
  glm::mat4 ControllerCameraMatrix() const;

  bool moveKeyFrame = false;
  bool stepForward = false;
  bool stepBackward = false;
  bool shownKeyFramesActive = false;
  bool triggerHeld = false;
  float stepAccumulator = 0.0f;
  VF::TexturePtr showIcon;
  VF::TexturePtr hideIcon;
  VF::TexturePtr nextIcon;
  VF::TexturePtr previousIcon;
  VF::TexturePtr captureIcon;

 private:
  KeyFrameManager* Manager() const;
  KeyFrameToolMenuHandler* MenuHandler() const;
  // Neither capturing nor without a project: the tool may add key frames.
  bool CanPlace() const;
  // Turns key frames on, shares the project settings and stops every
  // participant's automatic rotation.
  void PrepareKeyFrame();
  void ShowToggleSection(bool active);
  void DrawPlacementPreview();
};
