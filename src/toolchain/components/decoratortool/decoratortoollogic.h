#pragma once
// The decorator tool's hand: two clicks place an arrow (its head at the
// first click) or a box (the first click one corner) in the current
// project; a second press held 0.75 s cancels the placement instead. While
// the grip is held the trigger deletes every decoration the pointer tip has
// passed over. The touchpad's radial menu shows or hides the decorations
// and switches between arrows and boxes. The decorations belong to the
// project's decorator manager. Frame thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class BaseProject;
class DecoratorToolManager;
class DecoratorToolScene;

class VOXMIRA_API DecoratorToolLogic : public ToolComponent {
 public:
  enum Mode : std::int32_t {
    ArrowIdle = 0,
    PlacingArrow = 1,
    BoxIdle = 2,
    PlacingBox = 3,
    SelectingFromArrows = 4,
    SelectingFromBoxes = 5
  };
  // A second press held this long cancels the placement, seconds.
  static constexpr float k_cancelHold = 0.75f;
  static constexpr float k_cancelPulse = 2.0f;
  static constexpr const char* k_textureNames[4] = {"show.pvr", "hide.pvr", "Decorator_Arrow.pvr",
                                                    "Decorator_Box.pvr"};

  using ToolComponent::ToolComponent;
  ~DecoratorToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  // Loads the four icons and gives the Left section the kind switch; the
  // node is not read.
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }

  // Enters or leaves the selection mode (not while a video is captured).
  void ToggleSelection();
  // Back to the idle arrow mode, or the arrow selection from a selection.
  void Reset();
  void SetBoxMode(bool box);

  std::function<void()> toggleKind;
  bool boxMode = false;
  std::int32_t mode = ArrowIdle;
  bool secondPress = false;
  bool justStarted = false;
  float holdTime = 0.0f;
  glm::vec4 startPoint{0.0f};
  std::array<VF::TexturePtr, 4> textures;

 private:
  DecoratorToolScene* Scene() const;
  BaseProject* CurrentProject() const;
  DecoratorToolManager* Decorations() const;
  // The project's scale when it is a positive finite number; otherwise
  // false, told once, and nothing is placed.
  bool UsableScale(float& scale);
  void ToggleKind();
  void StartPlacement(const ControllerPtr& controller, bool box);
  void Place(const ControllerPtr& controller);
  void RefreshSections();
  // The manager's marks last one frame: every point where the tip picked
  // something is picked again, so what the tip passed stays selected
  // until it is deleted or the selection ends. The points belong to the
  // manager they were picked in (a later project may take its address).
  bool PicksBelongTo(const DecoratorToolManager& decorations) const;
  void RepeatPicks(DecoratorToolManager& decorations) const;
  void PickAt(DecoratorToolManager& decorations, const glm::vec4& point);
  void DeleteSelected(DecoratorToolManager& decorations);

  std::vector<glm::vec4> m_picks;
  std::weak_ptr<DecoratorToolManager> m_pickedIn;
  bool m_warnedScale = false;
};
