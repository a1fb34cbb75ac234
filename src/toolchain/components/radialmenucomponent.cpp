/*
 * Turns controller button events and per-frame polling into the life of a radial menu: a press
 * opens it, UpdateMenu finds the section under the finger or pointer tip, and a release runs that
 * section's Select callback and closes it. Whether a menu is open is not stored here but read from
 * the virtual display's view visibility, so the event handlers and the frame update meet there and
 * in currentSection. The panel tree is owned by the component and lent out as a raw pointer
 * through one shared sink, which is why each change or end of the tree first takes that pointer
 * back. The two concrete menus differ only in their sections, their panel file and the function
 * that maps a touch to a section.
 */
#include "toolchain/components/radialmenucomponent.h"

#include <cmath>
#include <string>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "toolchain/components/swipecontrolcomponent.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;
using VF::VR::IController;

constexpr int k_leftView = 10;
constexpr float k_widgetScale = 0.075f;
constexpr float k_widgetSpacing = 0.1f;
// The scale also shrinks the two offsets below, because they are applied along axes already
// scaled: 0.2 * 0.5 = 0.1 up and 0.14 * 0.5 = 0.07 back. Changing it therefore moves the attached
// menu as well as resizing it.
constexpr float k_attachedScale = 0.5f;
constexpr float k_attachedTilt = -1.0471976f;
constexpr float k_attachedUp = 0.2f;
constexpr float k_attachedBack = 0.14f;
constexpr int k_narrationRecording = 1;
const glm::vec4 k_unselected(0.15686275f, 0.15686275f, 0.15686275f, 1.0f);

// A function-local static is built on first use, so the sink can be set or read whatever the order
// in which other statics are initialised.
RadialMenuComponentBase::RootSink& Sink() {
  static RadialMenuComponentBase::RootSink sink;
  return sink;
}

// The root each hand was last given through the sink, so that a component
// that goes takes its root back rather than leave the menus a dangling one.
const Element*& Published(bool right) {
  static const Element* published[2] = {nullptr, nullptr};
  return published[right ? 1 : 0];
}

// One root may have been given to both hands, so both slots are checked. A slot that meanwhile
// holds another component's root is left alone, so a dying component cannot close a menu that
// replaced its own.
void Unpublish(const Element* root) {
  if (root == nullptr) return;
  for (bool right : {false, true}) {
    if (Published(right) != root) continue;
    Published(right) = nullptr;
    if (Sink()) Sink()(nullptr, right);
  }
}

// None is the highest section number and counts as valid, so it can be highlighted and can hold
// callbacks like the others. m_iconInstances is indexed directly after this check and must have a
// place for it.
bool ValidSection(int section) { return section >= 0 && section <= RadialSection::None; }

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool Finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (!std::isfinite(m[c][r])) return false;
    }
  }
  return true;
}

// "primary<name>" for the right hand, "secondary<name>" for the left.
bool HandSetting(bool right, const char* name) {
  return ConfigManager::GetBoolVariable(((right ? "primary" : "secondary") + std::string(name)).c_str());
}

bool TouchpadMode(bool right) { return HandSetting(right, "RadialMenuTouchpadMode"); }

bool Pressed(const std::shared_ptr<IController>& controller, int button) {
  if (!controller) return false;
  const std::vector<std::int32_t>& buttons = controller->GetButtons();
  // The size test comes first because the button list may be shorter than the index. A negative
  // index turns into a huge unsigned number and fails the same test.
  return static_cast<std::size_t>(button) < buttons.size() &&
         (buttons[static_cast<std::size_t>(button)] & IController::k_pressed) != 0;
}

glm::vec2 Touch(const std::shared_ptr<IController>& controller) {
  if (!controller || controller->GetAxes().empty()) return glm::vec2(0.0f);
  return controller->GetAxes()[0];
}

// The section of the greatest score; of equal scores the later one wins.
template <std::size_t N>
int HighestScore(const std::pair<int, float> (&scores)[N]) {
  int best = scores[0].first;
  float bestScore = scores[0].second;
  for (const auto& [section, score] : scores) {
    // The comparison is >= so that ties go to the later entry, which makes the order of the
    // callers' score lists part of the result. A score that is no number never replaces the best
    // one.
    if (score >= bestScore) {
      best = section;
      bestScore = score;
    }
  }
  return best;
}

}  // namespace

// Each pick target is shared between the scene, which is asked for hits, and the widget list,
// which tells the section. They start hidden; UpdateMenu shows those whose section is active.
RadialMenuComponentBase::SectionWidgets::SectionWidgets(std::initializer_list<int> sections)
    : scene(std::make_unique<ObjectScene>()) {
  for (int section : sections) {
    auto widget = std::make_shared<InteractivePoint>();
    widget->SetScale(k_widgetScale);
    widget->SetVisible(false);
    scene->AddObject(widget, "Default");
    widgets.push_back({std::move(widget), section});
  }
}

RadialMenuComponentBase::RadialMenuComponentBase(Tool* owner, std::initializer_list<int> sections)
    : ToolComponent(owner), m_menuSections(sections) {}

// The destructor body runs before the members are destroyed, so the sink hears of the removal
// while the tree still exists.
RadialMenuComponentBase::~RadialMenuComponentBase() { Unpublish(m_root.get()); }

// The hand slots describe what the previous sink was given. They are emptied so that the new sink
// is not later told to drop a root it never received.
void RadialMenuComponentBase::SetRootSink(RootSink sink) {
  Sink() = std::move(sink);
  Published(false) = nullptr;
  Published(true) = nullptr;
}

// The old root has to be unpublished before the assignment, which destroys the old tree. The new
// root is not published here; that waits for the next NotifySection.
void RadialMenuComponentBase::SetMenuRoot(std::unique_ptr<Element> root) {
  Unpublish(m_root.get());
  m_root = std::move(root);
  // The instances belong to the old tree's icon elements.
  m_iconInstances = {};
}

void RadialMenuComponentBase::Configure(const pugi::xml_node& /*node*/) {
  const std::string file = GetMenuFile();
  // A failed load leaves a null root. Callbacks, labels, the active mask and the display's
  // selection still work then, as only icons and element colours need the tree.
  SetMenuRoot(GUILoader::GetInstance().LoadDOC(file));
  if (m_root == nullptr) {
    Print(1, "%s: the radial menu has no panel: \"%s\" did not load; its sections show no icons and no highlight",
          tool != nullptr ? tool->GetName().c_str() : "radial menu", file.c_str());
  } else {
    std::string missing;
    std::vector<int> sections = m_menuSections;
    // The centre is not among the menu's own sections, but HighlightSection colours its element
    // too, so it is checked along with them.
    sections.push_back(RadialSection::Center);
    for (int section : sections) {
      if (FindSection(section) == nullptr) missing += (missing.empty() ? "\"" : ", \"") + RadialSectionName(section) + "\"";
    }
    if (!missing.empty()) {
      Print(1, "%s: \"%s\" has no element %s; those sections show no icon and no highlight",
            tool != nullptr ? tool->GetName().c_str() : "radial menu", file.c_str(), missing.c_str());
    }
  }
  m_blank = TextureManager::GetInstance().GetTexture(k_blankTexture, false);
}

const Element* RadialMenuComponentBase::FindSection(int section) const {
  if (m_root == nullptr) return nullptr;
  const std::string name = RadialSectionName(section);
  for (const std::unique_ptr<Element>& child : m_root->m_children) {
    if (child->GetName() == name) return child.get();
  }
  return nullptr;
}

const VF::MaterialInstancePtr& RadialMenuComponentBase::GetIconInstance(int section) const {
  // The function returns a reference, so an invalid section needs a null pointer that outlives the
  // call.
  static const VF::MaterialInstancePtr none;
  return ValidSection(section) ? m_iconInstances[static_cast<std::size_t>(section)] : none;
}

void RadialMenuComponentBase::SetSectionIcon(int section, VF::TexturePtr texture) {
  if (!ValidSection(section)) return;
  // Before Configure has loaded the blank texture both candidates can be null. Nothing is bound in
  // that case, and the section's instance stays null until a later call brings a texture.
  const VF::TexturePtr shown = texture ? std::move(texture) : m_blank;
  if (m_root != nullptr && shown != nullptr) {
    const std::string name = RadialSectionName(section);
    VF::MaterialInstancePtr& instance = m_iconInstances[static_cast<std::size_t>(section)];
    m_root->ForEachChild([&](Element* child) {
      if (child->GetName() != name) return;
      if (instance != nullptr) {
        // The tools set their icons every frame: only a new icon changes
        // anything.
        if (instance->GetTextures().empty() || instance->GetTextures()[0] != shown) instance->SetTexture(0, shown);
        return;
      }
      // The material is made on the first icon the component ever sets and then kept, also across
      // a change of root. Only the per-section instances are dropped with the old tree.
      if (m_iconMaterial == nullptr) {
        VF::Shader* shader = ShaderManager::GetInstance().GetShader("SpriteTexturedUndoGamma.fs",
                                                                    "SpriteTexturedUndoGamma.vs", "");
        m_iconMaterial = VF::MaterialLibrary::GetInstance().CreateMaterial(k_iconMaterialName, shader);
      }
      // Reached once per section and tree. The instance is bound to the icon elements below the
      // section's element, and later icons reach them through it without binding again.
      instance = m_iconMaterial->CreateInstance(k_iconMaterialName);
      if (instance == nullptr) return;
      instance->AddTexture(shown);
      child->ForEachChild([&](Element* icon) {
        VF::RenderProxy proxy = icon->GetProxy();
        proxy.SetMaterial(instance);
        icon->BindProxyUniforms(proxy);
      });
    });
  }
  // Runs on every valid call, even if the icon is unchanged or no tree is loaded, so a tool that
  // sets its icons each frame also keeps its menu published for its hand.
  NotifySection(ToolHand());
}

void RadialMenuComponentBase::SetSectionCallback(int section, int kind, Callback callback) {
  if (!ValidSection(section) || kind < RadialEventKind::Enter || kind > RadialEventKind::Hover) return;
  std::map<int, Callback>& map = callbacks[static_cast<std::size_t>(kind)];
  if (callback) {
    map[section] = std::move(callback);
  } else {
    // Empty callables must not stay in the map: RefreshActiveSections counts a section as active
    // by its entry alone, and Run calls what it finds without testing it.
    map.erase(section);
  }
}

void RadialMenuComponentBase::SetSectionLabel(int section, std::string text) {
  if (ValidSection(section)) m_labels[section] = std::move(text);
}

std::string RadialMenuComponentBase::GetSectionLabel(int section) const {
  const auto found = m_labels.find(section);
  return found != m_labels.end() ? found->second : std::string();
}

// Drops the callbacks of all four kinds, which takes the section out of the active mask at the
// next refresh. A Select callback may call this on its own section, as Run works on a copy.
void RadialMenuComponentBase::ClearSection(int section) {
  if (!ValidSection(section)) return;
  SetSectionIcon(section, nullptr);
  for (int kind : {RadialEventKind::Select, RadialEventKind::Enter, RadialEventKind::Leave, RadialEventKind::Hover})
    SetSectionCallback(section, kind, nullptr);
  SetSectionLabel(section, std::string());
}

// The notification is recorded even without a sink. The hand's slot is written only when a sink
// really gets the root, so Unpublish takes back nothing that was never handed out.
void RadialMenuComponentBase::NotifySection(bool right) {
  m_notifications.Add({m_root.get(), right});
  if (!Sink()) return;
  Published(right) = m_root.get();
  Sink()(m_root.get(), right);
}

void RadialMenuComponentBase::HighlightSection(int section, bool right) {
  if (!ValidSection(section)) return;
  // The display is told before the root is tested, so the selection is kept up to date for a menu
  // whose panel did not load.
  if (VirtualDisplay* display = Display()) display->SetSelectedRadial(section, right);
  if (m_root == nullptr) return;
  const std::string name = RadialSectionName(section);
  const glm::vec4 accent = GUILoader::GetInstance().GetColorVariable("AccentSolid");
  m_root->ForEachChild(
      [&](Element* child) { child->GetProxy().SetColor(child->GetName() == name ? accent : k_unselected); });
}

bool RadialMenuComponentBase::RefreshActiveSections() {
  int mask = 0;
  for (const std::map<int, Callback>& map : callbacks) {
    for (const auto& entry : map) {
      // One bit per section, joined over all kinds: entries for sections 0 and 3 give 1 | 8 = 9,
      // whether they are Enter or Select callbacks. Centre and None get no bit, so a menu with
      // callbacks only there counts as empty and does not open.
      if (entry.first >= 0 && entry.first < RadialSection::Center) mask |= 1 << entry.first;
    }
  }
  activeMask = mask;
  if (VirtualDisplay* display = Display()) display->SetActiveRadialSections(ToolHand(), mask);
  return mask != 0;
}

glm::mat4 RadialMenuComponentBase::GetAnchorTransform() const {
  glm::mat4 transform = anchorFrame;
  // Replaces the frame's whole translation column, so only the rotation of anchorFrame reaches the
  // display.
  transform[3] = glm::vec4(anchorPosition, 1.0f);
  return transform;
}

VirtualDisplay* RadialMenuComponentBase::Display() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetVirtualDisplay() : nullptr;
}

bool RadialMenuComponentBase::Shown(bool right) const {
  const VirtualDisplay* display = Display();
  return display != nullptr && display->IsViewVisible(k_leftView + (right ? 1 : 0));
}

void RadialMenuComponentBase::SetShown(bool right, bool shown) {
  if (VirtualDisplay* display = Display()) display->SetViewVisible(k_leftView + (right ? 1 : 0), shown);
}

void RadialMenuComponentBase::Run(int kind, int section) {
  const std::map<int, Callback>& map = callbacks[static_cast<std::size_t>(kind)];
  // A section without a callback of this kind is normal, for example None right after opening, and
  // is passed over. The kind itself is not checked, so callers must pass a RadialEventKind value.
  const auto found = map.find(section);
  if (found == map.end()) return;
  // A copy: the callable may change the maps (a tool clears the section it
  // confirms).
  const Callback callback = found->second;
  callback();
}

void RadialMenuComponentBase::Pulse(const ControllerPtr& controller) const {
  if (controller) controller->SetVibration(k_pulse, 0);
}

void RadialMenuComponentBase::PlaceAnchor(const ControllerPtr& controller, bool right) {
  const glm::vec3 tip = GetPointerTip(controller);
  // A pose that is no number leaves the menu where it stood.
  if (!Finite(tip)) return;
  const VF::VRWorldTransform* world =
      tool != nullptr && tool->core != nullptr ? tool->core->GetVRWorldTransform() : nullptr;
  const glm::vec3 head = world != nullptr ? world->GetHeadPositionWorld() : glm::vec3(0.0f);
  // Only the horizontal direction counts, so the menu turns towards the user but never tilts with
  // the height of the head. Without a world transform the origin stands in for the head.
  const glm::vec2 flat(head.x - tip.x, head.y - tip.y);
  const float length = glm::length(flat);
  // Straight below (or above) the head no direction faces the user: the
  // menu keeps the way it faced.
  if (length > 0.0f && std::isfinite(length)) {
    const glm::vec2 h = flat / length;
    // The columns are the menu's X, Y and Z axes, with world Z as up. For a head at (0, 2) and a
    // tip at (0, 0), h is (0, 1): X becomes (-1, 0, 0), Y (0, 0, 1) and Z (0, 1, 0), pointing at
    // the head.
    anchorFrame = glm::mat4(glm::vec4(-h.y, h.x, 0.0f, 0.0f), glm::vec4(0.0f, 0.0f, 1.0f, 0.0f),
                            glm::vec4(h.x, h.y, 0.0f, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  }
  anchorPosition = tip;
  if (VirtualDisplay* display = Display()) display->SetRadialTransform(GetAnchorTransform(), right);
}

bool RadialMenuComponentBase::ControllerAttachedTransform(glm::mat4& transform) const {
  const ControllerPtr controller = tool != nullptr ? tool->controller : nullptr;
  if (!controller) return false;
  const VF::VRWorldTransform* world = tool->core != nullptr ? tool->core->GetVRWorldTransform() : nullptr;
  const glm::mat4 orientation =
      world != nullptr ? world->ToWorld(controller->GetPointerMatrix()) : controller->GetPointerMatrix();
  const glm::vec3 position =
      world != nullptr ? world->TransformPoint(controller->GetPointerPosition()) : controller->GetPointerPosition();
  glm::mat4 m(1.0f);
  for (int axis = 0; axis < 3; ++axis) m[axis] = glm::vec4(k_attachedScale * glm::vec3(orientation[axis]), 0.0f);
  // Multiplies on the right, so the tilt of -60 degrees is about the controller's own X axis. The
  // position is set afterwards because its offsets follow the tilted axes.
  m = glm::rotate(m, k_attachedTilt, glm::vec3(1.0f, 0.0f, 0.0f));
  m[3] = glm::vec4(position + k_attachedUp * glm::vec3(m[1]) + k_attachedBack * glm::vec3(m[2]), 1.0f);
  // The output is written only for a finite result, so on failure the caller must not use its
  // matrix.
  if (!Finite(m)) return false;
  transform = m;
  return true;
}

// Select has to run before currentSection is reset, or the choice would be lost. The callers hide
// the view afterwards, so the callback still finds the menu shown.
void RadialMenuComponentBase::Confirm(bool right) {
  Run(RadialEventKind::Select, currentSection);
  HighlightSection(RadialSection::Center, right);
  currentSection = RadialSection::None;
}

bool RadialMenuComponentBase::OnPress(ControllerPtr controller, ControllerPtr /*other*/, std::uint32_t button) {
  if (ConfigManager::GetBoolVariable("demoMode") || !controller) return false;
  const bool right = controller->IsRightHand();
  if (button == IController::Touchpad) {
    NotifySection(right);
    const bool shown = Shown(right);
    // Tells a second press from the one that opened the menu: the release after a second press
    // confirms whatever is selected, even the centre.
    if (shown) shownAtPress = true;
    // A menu that is already open is not opened again, and one without an active section stays
    // closed. The refresh is skipped when the menu is shown, as UpdateMenu does it each frame.
    if (shown || !RefreshActiveSections()) return false;
    SwipeControlComponent* swipe = GetComponent<SwipeControlComponent>();
    // With the grip held and teleport enabled for the tool's hand, the menu opens only if a swipe
    // component exists and allows it.
    if (Pressed(tool != nullptr ? tool->controller : nullptr, IController::Grip) &&
        HandSetting(ToolHand(), "Teleport")) {
      if (swipe == nullptr || !swipe->AllowsRadialMenuWithGrip()) return false;
    }
    // In touchpad mode the menu follows the controller and UpdateMenu places it each frame, so it
    // needs no anchor.
    if (!TouchpadMode(right)) PlaceAnchor(controller, right);
    SetShown(right, true);
    if (VirtualDisplay* display = Display()) display->StartScaleTimer(right);
    // A menu closed by moving the tip away keeps its last section, so that section's Leave runs
    // here at the latest. Setting both sections to None then makes the first section found count
    // as a change, which runs its Enter.
    Run(RadialEventKind::Leave, currentSection);
    currentSection = RadialSection::None;
    previousSection = RadialSection::None;
    SwipeControlComponent::Interrupt(swipe);
    return false;
  }
  if (button == IController::Trigger) {
    if (!Shown(right)) return false;
    // Set by a trigger press while the menu is shown. The release confirms only with this flag, so
    // a trigger already held when the menu opened does not choose a section by being let go.
    openedByTrigger = true;
    return true;
  }
  return false;
}

bool RadialMenuComponentBase::OnUnpress(ControllerPtr controller, ControllerPtr /*other*/, std::uint32_t button) {
  if (!controller) return false;
  const bool right = controller->IsRightHand();
  if (button == IController::Trigger) {
    if (!TouchpadMode(right)) PlaceAnchor(controller, right);
    if (!Shown(right) || !openedByTrigger) return false;
    Pulse(controller);
    Confirm(right);
    SetShown(right, false);
    openedByTrigger = false;
    return true;
  }
  if (button == IController::Touchpad) {
    NotifySection(right);
    // Two ways of use meet here. Press, move to a section and release confirms at once; press and
    // release on the centre leaves the menu open, and the release of the next press confirms
    // through shownAtPress.
    if (Shown(right) && (shownAtPress || currentSection != RadialSection::Center)) {
      Pulse(controller);
      Confirm(right);
      openedByTrigger = false;
      SetShown(right, false);
      shownAtPress = false;
    }
    return true;
  }
  return false;
}

// Runs Leave but keeps currentSection and previousSection, so the next change of section runs
// Leave for the same section again. Leave callbacks have to bear being run twice.
bool RadialMenuComponentBase::OnUntouch(ControllerPtr controller, ControllerPtr /*other*/, std::uint32_t button) {
  if (controller && button == IController::Touchpad && Shown(controller->IsRightHand()))
    Run(RadialEventKind::Leave, currentSection);
  return false;
}

void RadialMenuComponentBase::Update(float /*seconds*/) {
  if (tool == nullptr || tool->core == nullptr) return;
  const bool right = ToolHand();
  const bool open = Shown(right);
  MultiplayerClient* client = tool->core->GetMultiplayerClient();
  const NarrationPlayer* narration = tool->core->GetNarrationPlayer();
  const bool recording = narration != nullptr && narration->GetState() == k_narrationRecording;
  // Peers are told when the client is active or a narration is being recorded; without a client
  // nothing is sent in either case.
  if (client != nullptr && (client->IsActiveState() || recording)) {
    const auto section = static_cast<std::uint8_t>(currentSection);
    if (right) {
      client->UpdateAreRightRadialMenusOpen(open);
      client->UpdateRightRadialSelection(section);
    } else {
      client->UpdateAreLeftRadialMenusOpen(open);
      client->UpdateLeftRadialSelection(section);
    }
  }
  if (open) SwipeControlComponent::Interrupt(GetComponent<SwipeControlComponent>());
}

void RadialMenuComponentBase::UpdateMenu(float seconds, SectionWidgets& widgets, TouchToSection fromTouch) {
  const bool right = ToolHand();
  const ControllerPtr controller = tool != nullptr ? tool->controller : nullptr;
  if (!Shown(right)) {
    // Hiding the targets while the menu is closed keeps the first open frame in pointer mode on
    // the centre, as a hidden target is not accepted as a pick.
    for (SectionWidget& widget : widgets.widgets) widget.object->SetVisible(false);
    RadialMenuComponentBase::Update(seconds);
    return;
  }
  // Repeated every open frame because callbacks may be added or removed while the menu is shown.
  // The widgets' visibility below uses the fresh mask.
  RefreshActiveSections();
  const bool touchpad = TouchpadMode(right);
  glm::vec3 tip(0.0f);
  if (touchpad) {
    glm::mat4 transform;
    if (ControllerAttachedTransform(transform)) {
      if (VirtualDisplay* display = Display()) display->SetRadialTransform(transform, right);
    }
  } else {
    // The laid-out copies say where the widgets stand: they are taken only
    // when the widgets are placed.
    if (anchorPosition != laidOutPosition || anchorFrame != laidOutFrame) {
      const glm::vec3 origin = anchorPosition + glm::vec3(anchorFrame[3]);
      const glm::vec3 x(anchorFrame[0]);
      const glm::vec3 y(anchorFrame[1]);
      for (SectionWidget& widget : widgets.widgets) {
        const glm::vec2 d = RadialSectionPadDirection(widget.section);
        // Each target stands 0.1 from the anchor per unit of its pad direction, in the menu's own
        // plane: a direction of (0, 1) puts it 0.1 along the frame's Y axis.
        widget.object->SetPositionRotation(origin + k_widgetSpacing * (d.x * x + d.y * y), glm::mat4(1.0f));
      }
      laidOutFrame = anchorFrame;
      laidOutPosition = anchorPosition;
    }
    tip = GetPointerTip(controller);
    if (glm::distance(anchorPosition, tip) > k_leaveDistance) {
      // Returns before the targets are hidden and the peers informed. The next frame finds the
      // view closed and does both in the branch at the top.
      SetShown(right, false);
      return;
    }
  }

  if (touchpad) {
    currentSection = fromTouch(Touch(controller));
  } else {
    const std::shared_ptr<InteractiveObject> picked = widgets.scene->Pick(tip, 0.0f);
    if (picked == nullptr || !picked->IsVisible()) {
      currentSection = RadialSection::Center;
    } else if (picked != widgets.lastPicked) {
      for (const SectionWidget& widget : widgets.widgets) {
        if (widget.object == picked) currentSection = widget.section;
      }
    }
    widgets.lastPicked = picked;
  }

  // Everything in this block happens once per change, in a fixed order: Leave for the old section,
  // highlight, publishing, Enter for the new one. previousSection is updated before Enter runs,
  // while Hover runs every open frame, including this one.
  if (currentSection != previousSection) {
    Pulse(controller);
    Run(RadialEventKind::Leave, previousSection);
    HighlightSection(currentSection, right);
    previousSection = currentSection;
    NotifySection(right);
    Run(RadialEventKind::Enter, currentSection);
  }
  Run(RadialEventKind::Hover, currentSection);
  // The shift binds before the &. With a mask of 9, section 3 gives 9 >> 3 & 1 = 1 and is shown,
  // while section 1 gives 4 & 1 = 0 and is hidden. The visibility set here decides what the next
  // frame can pick.
  for (SectionWidget& widget : widgets.widgets) widget.object->SetVisible((activeMask >> widget.section & 1) != 0);
  // The qualified name is needed: a virtual call would land in the derived Update, which calls
  // UpdateMenu again without end.
  RadialMenuComponentBase::Update(seconds);
}

// The base and the pick targets take the same four sections; a section missing from the second
// list could not be chosen in pointer mode.
RadialMenuComponent::RadialMenuComponent(Tool* owner)
    : RadialMenuComponentBase(owner, {RadialSection::Up, RadialSection::Down, RadialSection::Left, RadialSection::Right}),
      m_widgets({RadialSection::Up, RadialSection::Down, RadialSection::Left, RadialSection::Right}) {}

void RadialMenuComponent::Update(float seconds) { UpdateMenu(seconds, m_widgets, &SectionFromTouch); }

int RadialMenuComponent::SectionFromTouch(glm::vec2 touch) {
  const float length = std::sqrt(touch.x * touch.x + touch.y * touch.y);
  // Written as a negated >= because a comparison with a value that is no number is false, so such
  // a touch falls to the centre instead of reaching the scores.
  if (!(length >= k_centreRadius)) return RadialSection::Center;
  // On the diagonal (0.5, 0.5) Up and Right both score 0.5, and Right wins because it stands
  // later. Reordering the list changes which section owns the diagonals.
  const std::pair<int, float> scores[] = {{RadialSection::Up, touch.y},
                                          {RadialSection::Down, -touch.y},
                                          {RadialSection::Right, touch.x},
                                          {RadialSection::Left, -touch.x}};
  return HighestScore(scores);
}

HexaRadialMenuComponent::HexaRadialMenuComponent(Tool* owner)
    : RadialMenuComponentBase(owner, {RadialSection::UpRight, RadialSection::DownRight, RadialSection::UpLeft,
                                      RadialSection::DownLeft, RadialSection::Left, RadialSection::Right}),
      m_widgets({RadialSection::UpRight, RadialSection::DownRight, RadialSection::UpLeft, RadialSection::DownLeft,
                 RadialSection::Left, RadialSection::Right}) {}

// Hands over its own SectionFromTouch, which hides no virtual call: the base receives it as a
// plain function pointer.
void HexaRadialMenuComponent::Update(float seconds) { UpdateMenu(seconds, m_widgets, &SectionFromTouch); }

int HexaRadialMenuComponent::SectionFromTouch(glm::vec2 touch) {
  const float length = std::sqrt(touch.x * touch.x + touch.y * touch.y);
  if (!(length >= k_centreRadius)) return RadialSection::Center;
  const float x = touch.x;
  const float y = touch.y;
  // A touch of (0.2, 0.8) scores 0.69 for UpLeft, 0.91 for UpRight and 0.2 for Right, so UpRight
  // wins. Straight up, UpLeft and UpRight tie and the later UpRight is taken; straight down it is
  // DownRight. On the right half Right takes over once y is between -0.45 and 0.45 times x.
  const std::pair<int, float> scores[] = {{RadialSection::UpLeft, y - 0.55f * x},
                                          {RadialSection::DownLeft, -0.55f * x - y},
                                          {RadialSection::UpRight, 0.55f * x + y},
                                          {RadialSection::DownRight, 0.55f * x - y},
                                          {RadialSection::Right, x},
                                          {RadialSection::Left, -x}};
  return HighestScore(scores);
}
