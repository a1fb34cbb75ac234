#pragma once
// Turns the tool's controller into a pointer for the room's two GUI
// surfaces, the tablet and the virtual display: the trigger presses and
// releases on whichever surface the controller's ray reaches first, the
// menu button opens and closes the menus, and every frame the surface
// cursors move, the beam is drawn to the hit, the tutorial's button labels
// hang beside the controller and thumbstick deflections over a display view
// become scroll events. Frame thread only.
#include <cstdint>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class Core;
class SwipeControlComponent;
struct MenuViewIntersection;

class VOXMIRA_API DefaultToolMenuAction : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;

  // A trigger release on a surface is felt.
  static constexpr float k_releasePulse = 2.0f;
  // A vertical deflection scrolls this much of itself every frame.
  static constexpr float k_scrollFactor = 0.2f;
  // A stick coordinate beyond this scrolls.
  static constexpr float k_deflection = 0.5f;
  // The stick must come back this close to its centre before the next
  // sideways step.
  static constexpr float k_rearmRadius = 0.2f;
  // The tutorial's labels.
  static constexpr glm::ivec2 k_labelSize{350, 70};
  static constexpr glm::ivec4 k_labelColour{80, 80, 80, 255};

  // Button 0 (menu) is consumed and does nothing; button 4 (trigger)
  // presses on the nearer surface.
  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  // Button 0 toggles the menus; button 4 releases on the nearer surface
  // after a pulse.
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Update(float seconds) override;

  // One label beside the controller: a glowing line from `offset` on the
  // controller to the label point (turned towards the head), and the text
  // on a `size` texture of the background `colour` (0-255) there. Nothing
  // is drawn while the controller sits at the head, where the label has no
  // direction.
  static void DrawButtonLabel(Core* core, const ControllerPtr& controller, const glm::vec3& offset,
                              const glm::ivec2& size, const std::string& text, const glm::ivec4& colour);

  // Set when the stick comes back near its centre, cleared by a sideways
  // step.
  bool swipeArmed = false;

 private:
  enum class Surface { None, Tablet, Display };
  // The tablet's and the display's hit.
  struct Hits;

  // Both hits of the tool's controller: the tablet's only while it is open,
  // the display's with the menus' open state.
  Hits TakeHits() const;
  // The surface whose positive hit is strictly nearer (or the only one).
  static Surface Nearer(const Hits& hits);
  // The trigger on the nearer surface (or on the display while the tool
  // list is shown); false when there is none.
  bool PressTrigger(const ControllerPtr& controller, bool press);
  void DrawBeam(const MenuViewIntersection& chosen) const;
  void DrawTutorialLabels() const;
  void ScrollWithStick(const MenuViewIntersection& chosen, bool overDisplay);
  void SendScroll(SwipeControlComponent* swipe, float amount, std::uint8_t touchState, const MenuViewIntersection& hit);
};
