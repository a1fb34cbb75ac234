/*
 * Finds where the controller's ray meets the tablet and the virtual display, and routes trigger,
 * cursor and stick input to the nearer one. TakeHits casts the ray and Nearer chooses; both the
 * button handlers and Update go through this pair, so they agree on what counts as a hit. Update
 * then passes its chosen hit on to the beam and the scrolling, where a distance that is not
 * positive means that nothing was hit. The tutorial's labels are drawn in the same pass but do not
 * depend on the hit.
 */
#include "toolchain/components/defaulttoolmenuaction.h"

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "toolchain/components/linepointercomponent.h"
#include "toolchain/components/swipecontrolcomponent.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/tablet.h"
#include "tutorial/tutorial.h"

namespace {

constexpr std::uint32_t k_menuButton = VF::VR::IController::Menu;
constexpr std::uint32_t k_triggerButton = VF::VR::IController::Trigger;
constexpr float k_hitBeamWidth = 0.001f;
constexpr float k_fullBeamWidth = 0.0002f;
constexpr float k_labelLineSize = 0.003f;
constexpr float k_labelBillboardSize = 0.0005f;
const glm::ivec4 k_white(255, 255, 255, 255);

// The key names the tutorial step option that shows the label, and the offset is measured in the
// controller's own frame, so the label's anchor turns with the hand.
struct TutorialLabel {
  const char* key;
  const char* text;
  glm::vec3 offset;
};
const TutorialLabel k_tutorialLabels[] = {
    {"TriggerButton", "Trigger button", {0.0f, -0.045f, 0.05f}},
    {"MenuButton", "Menu button", {0.0f, 0.01f, 0.015f}},
    {"GripButton", "Grip button", {0.025f, -0.02f, 0.09f}},
};

// Scales the components by 255 and cuts off the fraction, so 0.5 becomes 127.
glm::ivec3 ColourVariable(const char* name) {
  const glm::vec4 c = GUILoader::GetInstance().GetColorVariable(name) * 255.0f;
  return glm::ivec3(static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(c.z));
}

// Guards the display's per-pointer calls in Update against an id that belongs to neither of the
// two pointers.
bool IsPointer(int id) { return id == 0 || id == 1; }

bool IsFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

struct DefaultToolMenuAction::Hits {
  TabletHit tablet;
  MenuViewIntersection display;
};

// Without a core or a controller both hits stay at their defaults, which callers must be able to
// read as misses.
DefaultToolMenuAction::Hits DefaultToolMenuAction::TakeHits() const {
  Hits hits;
  Core* core = tool != nullptr ? tool->core : nullptr;
  const ControllerPtr controller = tool != nullptr ? tool->controller : nullptr;
  if (core == nullptr || controller == nullptr) return hits;
  if (const Tablet* tablet = core->GetTablet(); tablet != nullptr && tablet->IsOpen())
    hits.tablet = tablet->GetIntersection(controller);
  if (VirtualDisplay* display = core->GetVirtualDisplay()) {
    const MenuStateMachine* menus = core->GetMenuStateMachine();
    hits.display = display->GetIntersection(controller, menus != nullptr && menus->IsMenuOpen());
  }
  return hits;
}

// A distance of zero or less is a miss. A tablet at 0.8 beats a display at 1.2, and a tablet at 0
// leaves the display as the only hit; two misses or two equal distances give None.
DefaultToolMenuAction::Surface DefaultToolMenuAction::Nearer(const Hits& hits) {
  const float t = hits.tablet.distance;
  const float d = hits.display.distance;
  if (t > 0.0f && (d <= 0.0f || t < d)) return Surface::Tablet;
  if (d > 0.0f && (t <= 0.0f || d < t)) return Surface::Display;
  return Surface::None;
}

// Casts the ray afresh instead of reusing the last frame's hit, so the event lands where the
// controller points now. Press and release share this path so that both follow the same choice of
// surface. The result tells the caller whether a surface took the trigger.
bool DefaultToolMenuAction::PressTrigger(const ControllerPtr& controller, bool press) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  // Without a bound controller there is no ray, and the absent hit would
  // press for pointer 0.
  if (core == nullptr || tool->controller == nullptr) return false;
  const Hits hits = TakeHits();
  VirtualDisplay* display = core->GetVirtualDisplay();
  if (Nearer(hits) == Surface::Tablet) {
    if (!press && controller) controller->SetVibration(k_releasePulse, 0);
    if (display != nullptr) display->HideCursor(hits.tablet.hand);
    // The pointer needs no test as long as TakeHits fills the tablet's hit for an existing, open
    // tablet alone and a default hit has no positive distance.
    Tablet* tablet = core->GetTablet();
    if (press) {
      tablet->OnPress(hits.tablet);
    } else {
      tablet->OnUnpress(hits.tablet);
    }
    return true;
  }
  // Equal distances go to the display, and while the tool list is shown
  // every press does, also one beside all its panels (which closes it).
  if (display != nullptr && (hits.display.distance > 0.0f || display->IsViewVisible(8))) {
    if (!press && controller) controller->SetVibration(k_releasePulse, 0);
    if (press) {
      display->CursorDown(hits.display);
    } else {
      display->CursorUp(hits.display);
    }
    return true;
  }
  return false;
}

bool DefaultToolMenuAction::OnPress(ControllerPtr controller, ControllerPtr /*other*/, std::uint32_t button) {
  if (button == k_menuButton) return true;
  if (button == k_triggerButton) return PressTrigger(controller, /*press=*/true);
  return false;
}

bool DefaultToolMenuAction::OnUnpress(ControllerPtr controller, ControllerPtr /*other*/, std::uint32_t button) {
  // The menus react to the release, not the press. The button counts as handled even when there is
  // no menu state machine, just as its press does.
  if (button == k_menuButton) {
    Core* core = tool != nullptr ? tool->core : nullptr;
    if (MenuStateMachine* menus = core != nullptr ? core->GetMenuStateMachine() : nullptr) menus->OnMenuButton();
    return true;
  }
  if (button == k_triggerButton) return PressTrigger(controller, /*press=*/false);
  return false;
}

// The surface is settled first, because the beam and the scrolling both work from the hit chosen
// here. When neither surface is chosen, the default hit is passed on.
void DefaultToolMenuAction::Update(float /*seconds*/) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr || tool->controller == nullptr) return;
  const Hits hits = TakeHits();
  VirtualDisplay* display = core->GetVirtualDisplay();
  MenuViewIntersection chosen;
  const Surface surface = Nearer(hits);
  if (surface == Surface::Tablet) {
    // The beam ends on the tablet; it names no view of the display.
    chosen.distance = hits.tablet.distance;
    chosen.id = hits.tablet.hand;
    // The display has to let go of this pointer while the tablet has it, or its cursor would stay
    // where the ray last met it.
    if (display != nullptr) {
      display->HideCursor(chosen.id);
      display->ReleaseCursor(chosen.id);
    }
    core->GetTablet()->OnPointerMove(hits.tablet);
  } else if (surface == Surface::Display) {
    chosen = hits.display;
    display->CursorMove(chosen);
  } else if (display != nullptr && IsPointer(hits.display.id) &&
             display->GetPrevIntersection(hits.display.id) != -1) {
    // Reached when the ray is on neither surface but the display still records an earlier
    // intersection for this pointer; -1 is taken as nothing to release.
    display->ReleaseCursor(hits.display.id);
  }
  DrawBeam(chosen);
  DrawTutorialLabels();
  ScrollWithStick(chosen, surface == Surface::Display);
}

// A hit gets a beam of its own length, five times as wide as the one without an end, for which a
// length of 0 is passed. Nothing is drawn during a key frame capture, which keeps the beam out of
// the pictures.
void DefaultToolMenuAction::DrawBeam(const MenuViewIntersection& chosen) const {
  Core* core = tool->core;
  if (const KeyFrameManager* keyFrames = core->GetKeyFrameManager(); keyFrames != nullptr && keyFrames->GetIsCapturing())
    return;
  const LinePointerComponent* pointer = GetComponent<LinePointerComponent>();
  if (pointer == nullptr) return;
  if (chosen.distance > 0.0f) {
    pointer->Draw(tool->controller, chosen.distance, k_hitBeamWidth, ColourVariable("Accent"), /*share=*/false);
    return;
  }
  // Only the prompt and the tool list take presses beside their panels:
  // the red beam says that the trigger still acts.
  const VirtualDisplay* display = core->GetVirtualDisplay();
  if (display != nullptr && (display->IsViewVisible(7) || display->IsViewVisible(8)))
    pointer->Draw(tool->controller, 0.0f, k_fullBeamWidth, ColourVariable("RedSolid"), /*share=*/false);
}

void DefaultToolMenuAction::DrawTutorialLabels() const {
  const Tutorial& tutorial = Tutorial::GetInstance();
  if (!tutorial.IsRunning()) return;
  // A video of key frames shows the data, not the controller's labels.
  const KeyFrameManager* keyFrames = tool->core->GetKeyFrameManager();
  if (keyFrames != nullptr && keyFrames->GetIsCapturing()) return;
  for (const TutorialLabel& label : k_tutorialLabels) {
    if (tutorial.GetStepOption(label.key))
      DrawButtonLabel(tool->core, tool->controller, label.offset, k_labelSize, label.text, k_labelColour);
  }
}

// The two axes act differently. A vertical deflection sends an event in each frame it lasts, so
// 0.8 scrolls by 0.8 * 0.2 = 0.16 per frame. A sideways one sends its full value once and then
// waits until the stick has been near its centre. The swipe component is required, because it both
// permits the scrolling and has to be interrupted by it.
void DefaultToolMenuAction::ScrollWithStick(const MenuViewIntersection& chosen, bool overDisplay) {
  SwipeControlComponent* swipe = tool->GetComponent<SwipeControlComponent>();
  if (swipe == nullptr || !swipe->AllowsRadialMenuWithGrip()) return;
  const std::vector<std::int32_t>& buttons = tool->controller->GetButtons();
  const std::vector<glm::vec2>& axes = tool->controller->GetAxes();
  // The lists may be shorter than expected, so a missing button reads as 0 and a missing axis as a
  // centred stick.
  const std::int32_t s = buttons.size() > VF::VR::IController::Touchpad ? buttons[VF::VR::IController::Touchpad] : 0;
  const glm::vec2 stick = axes.empty() ? glm::vec2(0.0f) : axes[0];
  const auto state = static_cast<std::uint8_t>(s);
  // Only a display view scrolls: the tablet's hits name no view, and the
  // events would reach the main menu's documents instead.
  const bool over = overDisplay && chosen.distance > 0.0f;
  // The state must equal the touched value exactly: a stick that is also pressed carries a further
  // bit and does not scroll.
  const bool touched = s == VF::VR::IController::k_touched;
  if (over && touched && std::fabs(stick.y) > k_deflection) SendScroll(swipe, stick.y * k_scrollFactor, state, chosen);
  // Rearming does not depend on the ray, so a stick centred away from the display can step as soon
  // as the ray arrives. A stick at (0.15, 0.1) has a length of 0.18 and rearms; one at (0.3, 0)
  // does not.
  if (std::sqrt(stick.x * stick.x + stick.y * stick.y) < k_rearmRadius) swipeArmed = true;
  if (over && swipeArmed && touched && std::fabs(stick.x) > k_deflection) {
    SendScroll(swipe, stick.x, state, chosen);
    swipeArmed = false;
  }
}

void DefaultToolMenuAction::SendScroll(SwipeControlComponent* swipe, float amount, std::uint8_t touchState,
                                       const MenuViewIntersection& hit) {
  Core* core = tool->core;
  VF::EventManager* events = core->GetEventManager();
  const VirtualDisplay* display = core->GetVirtualDisplay();
  if (events != nullptr && display != nullptr) {
    VF::BasicEvents::ScrollEvent event;
    event.amount = amount;
    event.touchState = touchState;
    event.hand = hit.id;
    // The mask is that of the view the ray hit, which aims the event at that view.
    events->Send(event, static_cast<std::uint64_t>(display->GetMask(hit.view)));
  }
  // The deflection must not also turn or move the user.
  SwipeControlComponent::Interrupt(swipe);
}

// Draws in world space: the offset is carried through the controller's pose to the anchor, and the
// label point is set off from there towards the head, sideways and up.
void DefaultToolMenuAction::DrawButtonLabel(Core* core, const ControllerPtr& controller, const glm::vec3& offset,
                                            const glm::ivec2& size, const std::string& text,
                                            const glm::ivec4& colour) {
  GeometryRenderer* renderer = core != nullptr ? core->GetGeometryRenderer() : nullptr;
  const VF::VRWorldTransform* world = core != nullptr ? core->GetVRWorldTransform() : nullptr;
  if (renderer == nullptr || world == nullptr || controller == nullptr) return;
  const glm::vec3 p = world->TransformPoint(controller->GetPosition());
  const glm::mat4 frame = world->ToWorldAt(controller->GetOrientation(), controller->GetPosition());
  const glm::vec3 anchor(frame * glm::vec4(offset, 1.0f));
  const glm::vec3 dir = glm::normalize(world->GetHeadPositionWorld() - p);
  // This is the horizontal direction at right angles to the line to the head, so the label stands
  // beside the controller instead of in front of it. With the head straight along +x, dir is (1,
  // 0, 0) and side is (0, 1), which puts the label at the anchor plus (0.05, 0.07, 0.05).
  const glm::vec2 side = glm::normalize(glm::vec2(-dir.y, dir.x));
  const glm::vec3 labelPoint =
      anchor + glm::vec3(0.05f * dir.x + 0.07f * side.x, 0.05f * dir.y + 0.07f * side.y, 0.05f * dir.z + 0.05f);
  // At the head (and straight below or above it) the label has no direction
  // to face: the normalisations give NaN, and the label waits for a pose
  // that has one.
  if (!IsFinite(anchor) || !IsFinite(labelPoint)) return;

  renderer->AddVertex(anchor, k_labelLineSize, colour);
  renderer->AddVertex(labelPoint, k_labelLineSize, colour);
  renderer->EndLinesWithPoints();

  LabelTextureFactory* labels = core->GetLabelTextureFactory();
  // The line is already finished here, so a missing factory or texture costs the text alone.
  if (labels == nullptr) return;
  const VF::TexturePtr texture =
      labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(colour) / 255.0f, 0, size, false);
  if (!texture) return;
  // The texture's pixels span the vertex size each, centred on the point.
  renderer->SetBillboardTexture(texture, size, size / 2);
  // At 0.0005 per pixel, a 350 by 70 texture covers 0.175 by 0.035.
  renderer->AddVertex(labelPoint, k_labelBillboardSize, k_white);
  renderer->EndBillboards();
}
