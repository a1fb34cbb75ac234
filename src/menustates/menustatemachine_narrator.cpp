// The narrator view: the menus of one followed user rebuilt locally and
// drawn on the narrator display with that user's tool menus and pointer
// rays, the radial menus and controllers of every other user, and the local
// user's open panels sent to the others.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfcamera.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "menustates/colorswitchmenustate.h"
#include "menustates/configmenustate.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/helpmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/mirroredcontroller.h"
#include "menustates/transferfunctionmenustate.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "toolchain/toolmenuhandler.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;

constexpr int k_userSlots = StateSync::WorldState::k_userSlots;
constexpr int k_narrationPlaying = 2;
// Sessions from this format on store controller poses; older ones store the
// pointer itself.
constexpr std::int32_t k_poseFormat = 24;
// No catalogue tool has a longer name: a longer one from a session is not
// looked up (nor kept).
constexpr std::size_t k_maxToolName = 256;
// IconTexture() falls back to this for an empty name and for one that is no file in the texture
// directory; the fallback itself is requested without that check.
constexpr const char* k_fallbackIcon = "tool_unknown.pvr";

// One NaN or infinity in the 16 values rejects the whole matrix. Callers then skip the pose, since
// it would spread into every ray and transform computed from it.
bool IsFinite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

bool ShowsMenu(int type) { return type != IState::Root && type != IState::ProjectViewer; }

// The result is the suffix of the element names in the tool menu templates: "ToolName" with
// "Right" gives "ToolNameRight".
const char* HandName(bool right) { return right ? "Right" : "Left"; }

// A null root gives null without a message, because the whole menu is absent then; only a missing
// element is logged. Callers have to accept null in both cases.
Element* NeedIn(Element* root, const std::string& name, const char* file) {
  if (root == nullptr) return nullptr;
  Element* found = root->FindChild(name);
  if (found == nullptr) Print(2, "%s has no element \"%s\"; the narrator's copy leaves it out.", file, name.c_str());
  return found;
}

// The element's textures become exactly this one (several are replaced by
// a fresh instance of the same material).
void ShowTexture(Element* element, const VF::TexturePtr& texture) {
  if (element == nullptr) return;
  const VF::MaterialInstancePtr& material = element->GetProxy().GetMaterial();
  if (material == nullptr) return;
  // SetTexture(0) replaces the first texture only, so further ones would stay on the material.
  // With two or more, a new instance that holds just this texture takes the material's place, set
  // on a copy of the proxy that is then bound to the element.
  if (material->GetTextures().size() > 1) {
    const VF::MaterialInstancePtr own = material->GetMaterial()->CreateInstance(material->GetName());
    own->AddTexture(texture);
    VF::RenderProxy proxy = element->GetProxy();
    proxy.SetMaterial(own);
    element->BindProxyUniforms(proxy);
    return;
  }
  material->SetTexture(0, texture);
}

VF::TexturePtr IconTexture(const std::string& file) {
  TextureManager& textures = TextureManager::GetInstance();
  if (!file.empty() && VF::FileSystem::IsFile(VF::Path(textures.GetTextureDirectory()) / file))
    return textures.GetTexture(file, false);
  Print(1, "The tool icon \"%s\" is not in the resources; the narrator's tool menu shows %s.", file.c_str(),
        k_fallbackIcon);
  return textures.GetTexture(k_fallbackIcon, false);
}

// The direction is not normalised: it keeps whatever scale the matrix has. Points on the ray are
// origin + distance * direction, so distances count in lengths of the direction.
struct Ray {
  glm::vec3 origin{0.0f};
  glm::vec3 direction{0.0f};
};

// The pointer ray of a controller matrix as the session stored it.
Ray PointerRay(const glm::mat4& m, std::int32_t format) {
  Ray ray;
  // Up to format 23 the matrix is the pointer's own: its fourth column is the origin and its
  // negated third column the direction.
  if (format < k_poseFormat) {
    ray.origin = glm::vec3(m[3]);
    ray.direction = -glm::vec3(m[2]);
    return ray;
  }
  // From format 24 on the matrix is the controller's pose, so the tilt and the tip offset are
  // applied here, as MirroredController does for its own pose. With an identity pose the direction
  // is -t[2] = (0, -0.5, -0.866), which is 30 degrees from -Z towards -Y.
  const glm::mat3 t = glm::mat3(m) * glm::mat3(MirroredController::PointerTilt());
  ray.origin = glm::vec3(m[3]) + t * glm::vec3(0.0f, MirroredController::k_tipY, MirroredController::k_tipZ);
  ray.direction = -t[2];
  return ray;
}

// Channels are clamped to 0..1 before scaling, so a colour outside that range cannot leave 0..255.
// A channel of 0.5 gives 127.5 and rounds to 128.
glm::ivec4 Bytes(const glm::vec4& colour) {
  const auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return glm::ivec4(byte(colour.x), byte(colour.y), byte(colour.z), byte(colour.w));
}

}  // namespace

// A rotation of 30 degrees about X (cosine 0.866, sine 0.5). The last column is all zero, so a
// product with this matrix on the right has a zero last column too: it carries directions but no
// position.
glm::mat4 MirroredController::PointerTilt() {
  return glm::mat4(glm::vec4(1.0f, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f, 0.8660254f, -0.5f, 0.0f),
                   glm::vec4(0.0f, 0.5f, 0.8660254f, 0.0f), glm::vec4(0.0f));
}

// Index 1 is right and 0 is left, the same order as the hand index of m_radialTransforms.
MirroredController::MirroredController(bool right) {
  SetName(right ? "right" : "left");
  SetDeviceIndex(right ? 1 : 0);
  SetRightHand(right);
}

glm::mat4 MirroredController::GetPointerTransform() const { return m_orientation * PointerTilt(); }

// The tip offset is turned by the orientation and the tilt, then added to the position.
// PointerRay() uses the same formula for newer sessions; the two must change together, or a drawn
// ray leaves the controller's tip.
glm::vec3 MirroredController::GetPointerTipPosition() const {
  return m_position + glm::mat3(m_orientation) * glm::mat3(PointerTilt()) * glm::vec3(0.0f, k_tipY, k_tipZ);
}

// The outer index is the hand, the inner one the user slot. The matrices are filled explicitly
// because glm by default leaves a declared matrix uninitialised.
std::array<std::array<glm::mat4, 32>, 2> MenuStateMachine::NarratorIdentities() {
  std::array<std::array<glm::mat4, 32>, 2> matrices;
  for (auto& hand : matrices) hand.fill(glm::mat4(1.0f));
  return matrices;
}

// Returns the pose that OnNarratorUIRender() kept when this user's radial menu opened, not the
// hand's current pose. A user outside the slots gets the identity instead of an out-of-range read.
glm::mat4 MenuStateMachine::GetNarratorRadialTransform(int user, bool right) const {
  if (user < 0 || user >= k_userSlots) return glm::mat4(1.0f);
  return m_radialTransforms[right ? 1 : 0][static_cast<std::size_t>(user)];
}

// The caller owns the returned state and still has to initialise it. Null means that the type has
// no menu to copy, which UpdateNarrationMenuState() answers by queueing the deletion of the
// present copy.
IState* MenuStateMachine::MakeNarratorMenuState(int type) {
  switch (type) {
    case IState::Main: return new MainMenuState(this);
    case IState::Config: return new ConfigMenuState(this);
    case IState::ProjectBase: return new DenseVoxelActionMenuState(this);
    case IState::ColorSwitch: return new ColorSwitchMenuState(this);
    case IState::TransferFunction: return new TransferFunctionMenuState(this);
    case IState::Help: return new HelpMenuState(this);
    default: return nullptr;
  }
}

// The member is cleared before the state is detached and deleted, so code reached from either step
// finds no copy rather than one being destroyed.
void MenuStateMachine::DeleteNarratorMenuState() {
  IState* state = m_narratorMenuState;
  if (state == nullptr) return;
  m_narratorMenuState = nullptr;
  DetachState(state);
  delete state;
}

void MenuStateMachine::QueueNarratorMenuDeletion() {
  if (m_narratorMenuState == nullptr) return;
  // One pending deletion per copy is enough. The generation is compared as well as the flag, so a
  // newer copy can queue its own deletion while one for an older copy is still waiting.
  if (m_narratorDeletionQueued && m_narratorDeletionQueuedFor == m_narratorMenuGeneration) return;
  m_narratorDeletionQueued = true;
  m_narratorDeletionQueuedFor = m_narratorMenuGeneration;
  const unsigned generation = m_narratorMenuGeneration;
  // The machine may be gone when the completion runs, and a newer copy may
  // have replaced the one this deletion was meant for.
  const std::weak_ptr<char> alive = m_panelLifetime;
  TaskManager::GetInstance()->AddTask(new Task([this, alive, generation](Task::Callback& completion) {
    completion = [this, alive, generation] {
      // The lifetime is tested first because reading the generation already touches the machine.
      // If generation 4 was queued and generation 5 has replaced it, this completion does nothing
      // and the new copy stays.
      if (alive.expired() || generation != m_narratorMenuGeneration) return;
      m_narratorDeletionQueued = false;
      DeleteNarratorMenuState();
    };
  }));
}

// The low byte of the value is the menu type and the high byte the followed user: 770 is 3 * 256 +
// 2, so user 3 with menu type 2. A copy is rebuilt only when the type differs from the present
// one; otherwise at most its mask controls are refreshed.
void MenuStateMachine::UpdateNarrationMenuState(std::uint16_t value) {
  ShellTrace::AddFormat("MenuStateMachine::UpdateNarrationMenuState(%u)", static_cast<unsigned>(value));
  const int type = value & 0xFF;
  const int user = value >> 8;
  if (user >= k_userSlots) {
    // A value that keeps arriving is logged once. An accepted value resets the memory to -1, which
    // no 16-bit value equals, so a later refusal is logged again.
    if (m_refusedNarrationValue != value)
      Print(1, "MenuStateMachine: the narrating user %d has no user slot (0 to %d); menu value %u ignored.", user,
            k_userSlots - 1, static_cast<unsigned>(value));
    m_refusedNarrationValue = value;
    return;
  }
  m_refusedNarrationValue = -1;
  // Forgetting the tool names makes OnNarratorUIPreRender() see both as changed and refill the
  // tool menus. That is needed for another user and for each reopening, but not when an open menu
  // merely changes its type.
  if (user != m_followedUser || (ShowsMenu(type) && !m_narratorMenuShown)) {
    m_narratorRightToolName.clear();
    m_narratorLeftToolName.clear();
    m_followedUser = user;
  }
  m_narratorMenuShown = ShowsMenu(type);
  const bool rebuild = m_narratorMenuState != nullptr ? type != m_narratorMenuState->GetType() : type != 0;
  if (rebuild) {
    IState* state = MakeNarratorMenuState(type);
    // No copy exists for this type, so the old one goes through the deletion queue instead of
    // being deleted during this call.
    if (state == nullptr) {
      QueueNarratorMenuDeletion();
      return;
    }
    DeleteNarratorMenuState();
    // The copy mark and the toolchain are set before Init(), so that they are already in place
    // while the menu is built.
    state->SetNarratorCopy(true);
    state->SetToolchain(m_toolchain);
    state->Init();
    if (state->GetRoot() != nullptr && m_eventManager != nullptr)
      state->GetRoot()->Subscribe(m_eventManager, k_stateScreenLayer);
    state->Pause();
    // Some menus keep hearing the wrist menu while covered; the copy hears
    // nothing at all.
    state->SetPaused(true);
    m_narratorMenuState = state;
    // The new number makes any deletion still queued for the previous copy void.
    ++m_narratorMenuGeneration;
    return;
  }
  // A rebuild has returned before this point, so a request made meanwhile stays pending until a
  // call that keeps the copy.
  if (!m_regenerateNarratorMenu) return;
  m_regenerateNarratorMenu = false;
  if (type != IState::ProjectBase) return;
  if (auto* volume = dynamic_cast<DenseVoxelActionMenuState*>(m_narratorMenuState)) volume->RefreshMaskControls();
}

// This only records the request; the refresh happens in a later UpdateNarrationMenuState().
void MenuStateMachine::SetShouldRegenerateNarratorMenu() {
  ++m_narratorMenuRegenerations;
  m_regenerateNarratorMenu = true;
}

void MenuStateMachine::DrawNarratorPointerRays(int user) {
  const StateSync::WorldState& world = *m_core->GetWorldState();
  const StateSync::WorldState& record = world;
  const std::size_t slot = static_cast<std::size_t>(user);
  // The session packs one flag per user into a mask: user 3 is bit 3, value 8.
  const bool menuOpen = ((record.GetAreMenusOpen() >> user) & 1u) != 0;
  const KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  // During a keyframe capture the lines are left out unless the configuration asks for tools in
  // screenshots. The intersections below are still computed, so the display gets its pointer calls
  // in either case.
  const bool hidden = keyFrames != nullptr && keyFrames->GetIsCapturing() &&
                      !ConfigManager::GetBoolVariable("RenderToolsForScreenshot");
  GeometryRenderer* geometry = m_core->GetGeometryRenderer();
  const glm::ivec4 accent = Bytes(GUILoader::GetInstance().GetColorVariable("Accent"));
  // The right controller is the display's first pointer, the left its second.
  const struct {
    const glm::mat4& matrix;
    int pointer;
  } hands[] = {{record.GetSecondHandleTransform(slot), 0}, {record.GetFirstHandleTransform(slot), 1}};
  for (const auto& hand : hands) {
    // Each hand is judged alone: a bad pose on one side does not remove the other's ray.
    if (!IsFinite(hand.matrix)) continue;
    const Ray ray = PointerRay(hand.matrix, record.GetLayoutVersion());
    const MenuViewIntersection hit =
        m_narratorVirtualDisplay->GetIntersection(ray.origin, ray.direction, hand.pointer, menuOpen);
    // Written as !(distance > 0) so that a NaN is rejected together with zero and negative
    // distances; the second test rejects infinity.
    if (!(hit.distance > 0.0f) || !std::isfinite(hit.distance) || hidden || geometry == nullptr) continue;
    // The line starts a little ahead of the origin and ends at the hit. With a unit direction and
    // a hit at 1.2 it runs from 0.05 to 1.2.
    geometry->AddVertex(ray.origin + 0.05f * ray.direction, 0.002f, accent);
    geometry->AddVertex(ray.origin + hit.distance * ray.direction, 0.002f, accent);
    geometry->EndLines();
  }
}

// Takes the tool's name from the member, so the caller must store the new name before calling.
// Elements missing from the template are skipped one by one, and the rest is still filled.
void MenuStateMachine::RefreshNarratorToolMenu(bool right) {
  Element* menu = right ? m_narratorToolMenuRight.get() : m_narratorToolMenuLeft.get();
  const char* file = right ? "ToolmenuRight.xml" : "ToolmenuLeft.xml";
  const std::string hand = HandName(right);
  Element* nameElement = NeedIn(menu, "ToolName" + hand, file);
  Element* iconElement = NeedIn(menu, "ToolIcon" + hand, file);
  Element* userContent = NeedIn(menu, "UserContent" + hand, file);
  const std::string& toolName = right ? m_narratorRightToolName : m_narratorLeftToolName;
  if (toolName.empty() || m_toolchain == nullptr) return;
  ToolFactory& factory = m_toolchain->GetToolFactory();
  const std::shared_ptr<Tool> tool = right ? factory.AcquireRightTool(toolName) : factory.AcquireLeftTool(toolName);
  if (tool == nullptr) {
    // The message appears once per unknown name, and the menu keeps showing the previous tool.
    if (m_refusedToolName != toolName)
      Print(1, "MenuStateMachine: the followed user's %s tool \"%s\" is not in the catalogue; its tool menu stays.",
            right ? "right" : "left", toolName.c_str());
    m_refusedToolName = toolName;
    return;
  }
  std::string iconFile, displayName, description;
  tool->GetIconDisplayNameDescription(iconFile, displayName, description);
  // The cast of a null element gives null, so this one test covers both a missing element and one
  // that is not a label.
  if (auto* label = dynamic_cast<VF::GUI::Label*>(nameElement)) label->SetText(displayName, true);
  if (iconElement != nullptr) {
    ShowTexture(iconElement, IconTexture(iconFile));
    iconElement->GetProxy().SetColor(GUILoader::GetInstance().GetColorVariable("Button"));
  }
  if (userContent == nullptr) return;
  // The old controls stop listening at once, but their destruction is left to the delete queue,
  // which takes ownership.
  for (std::unique_ptr<Element>& child : userContent->m_children) {
    child->Unsubscribe();
    m_elementDeleteQueue.push_back(std::move(child));
  }
  // Moving the children out leaves null pointers in the list; they have to go before the new
  // content is added.
  userContent->m_children.clear();
  // The followed user's view gets its own copy of the tool's menu, owned by the content element. A
  // tool without a handler, or one that builds no copy, leaves the content empty.
  if (ToolMenuHandler* handler = tool->GetComponent<ToolMenuHandler>()) {
    if (std::unique_ptr<Element> copy = handler->BuildMenuCopy()) userContent->AddChild(std::move(copy));
  }
}

void MenuStateMachine::DrawNarratorView(int view, Element* screen) {
  VirtualDisplay* display = m_narratorVirtualDisplay;
  const VF::GUI::LayoutInfo info = display->GetLayoutInfo(view);
  // A view without height has no area to lay out or draw.
  if (info.heightPixels <= 0) return;
  // The layout is brought up to date before the view is bound and drawn, and the cursor comes
  // after the screen so that it lies on top.
  screen->Update(info, 0.0f, true);
  display->Bind(view);
  screen->Draw(display->GetProjectionMatrix(view), true);
  TextEngine::GetInstance().BindGlyphAtlas();
  display->DrawCursor(view);
  display->UnBind();
}

void MenuStateMachine::OnNarratorUIPreRender() {
  ShellTrace::Add("MenuStateMachine::OnNarratorUIPreRender");
  if (m_narratorMenuState == nullptr || !m_narratorMenuShown) {
    // While the menu is hidden this stores false, so that the next opening starts again with the
    // tiny first-frame panel.
    m_narratorMenuShownLastFrame = m_narratorMenuShown;
    return;
  }
  if (m_core == nullptr || m_narratorVirtualDisplay == nullptr || m_core->GetWorldState() == nullptr) return;
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  // The local user being followed already has the real menus, so no copy is drawn.
  if (client != nullptr && client->GetUserId() == m_followedUser) return;
  VirtualDisplay* display = m_narratorVirtualDisplay;
  const StateSync::WorldState& record = *m_core->GetWorldState();
  const std::size_t slot = static_cast<std::size_t>(m_followedUser);

  if (!m_narratorMenuShownLastFrame) {
    // The first frame has no transform of the followed user's panel yet:
    // the panel stays too small to see.
    display->SetHandleObjectTransform(glm::scale(glm::mat4(1.0f), glm::vec3(0.001f)));
  } else {
    // The panel is placed before the rays are drawn, because their end points come from
    // intersections with this same display.
    display->SetHandleObjectTransform(record.GetNarrationMenuTransform());
    DrawNarratorPointerRays(m_followedUser);
  }

  // The lists start with one empty name per slot, and their size is checked again after reading
  // since the section may change it. The second names belong to the right hand, the first to the
  // left.
  std::vector<std::string> rightTools(k_userSlots);
  std::vector<std::string> leftTools(k_userSlots);
  record.GetStateBuffer().Get(StateSync::StateBuffer::k_secondToolNamesSection, rightTools);
  record.GetStateBuffer().Get(StateSync::StateBuffer::k_firstToolNamesSection, leftTools);
  const std::string right = slot < rightTools.size() ? rightTools[slot] : std::string();
  // An empty or overlong name leaves the present tool menu as it is. Comparing with the stored
  // name limits the refresh to real changes instead of one per frame.
  if (!right.empty() && right.size() <= k_maxToolName && right != m_narratorRightToolName) {
    m_narratorRightToolName = right;
    RefreshNarratorToolMenu(true);
  }
  const std::string left = slot < leftTools.size() ? leftTools[slot] : std::string();
  if (!left.empty() && left.size() <= k_maxToolName && left != m_narratorLeftToolName) {
    m_narratorLeftToolName = left;
    RefreshNarratorToolMenu(false);
  }
  m_narratorMenuShownLastFrame = true;

  if (m_narratorMenuState->GetRoot() == nullptr) {
    // The type has to be read before the state is deleted. With no copy left, the call below
    // builds a fresh one for the same user and type, for example 3 * 256 + 2 = 770.
    const int type = m_narratorMenuState->GetType();
    DeleteNarratorMenuState();
    UpdateNarrationMenuState(static_cast<std::uint16_t>(m_followedUser * 256 + type));
  }

  // The table is filled after the possible rebuild above; earlier, its first entry could point
  // into the deleted copy. A null screen or an invisible view is passed over.
  const struct {
    int view;
    Element* screen;
  } views[] = {{0, m_narratorMenuState != nullptr ? m_narratorMenuState->GetRoot() : nullptr},
               {1, m_navigationBar.get()},
               {2, m_narratorToolbarRight.get()},
               {3, m_narratorToolbarLeft.get()},
               {4, m_narratorToolMenuRight.get()},
               {5, m_narratorToolMenuLeft.get()},
               {8, m_toolList.get()}};
  for (const auto& v : views) {
    if (v.screen != nullptr && display->IsViewVisible(v.view)) DrawNarratorView(v.view, v.screen);
  }
}

void MenuStateMachine::OnNarratorUIRender(VF::Camera* camera) {
  ShellTrace::Add("MenuStateMachine::OnNarratorUIRender");
  if (m_core == nullptr || m_narratorVirtualDisplay == nullptr) return;
  VirtualDisplay* display = m_narratorVirtualDisplay;
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  const NarrationPlayer* narration = m_core->GetNarrationPlayer();
  // Without a client the local user is -1, which matches no slot and no followed user.
  const int local = client != nullptr ? client->GetUserId() : -1;
  if (m_followedUser != local && m_narratorMenuShown) display->Draw(camera, true, true);

  const int clientState = client != nullptr ? client->GetState() : 0;
  const bool narrating = narration != nullptr && narration->GetState() == k_narrationPlaying;
  if (clientState != MultiplayerClient::Connected && clientState != MultiplayerClient::Paused && !narrating) return;
  const StateSync::WorldState* world = m_core->GetWorldState();
  if (world == nullptr || !m_leftMirroredController || !m_rightMirroredController) return;
  const StateSync::WorldState& record = *world;
  const VF::VRWorldTransform* transform = m_core->GetVRWorldTransform();
  const std::uint32_t slots = client != nullptr ? client->GetClientSlots() : 0u;

  for (int i = 0; i < k_userSlots; ++i) {
    const bool other = i != local && ((slots >> i) & 1u) != 0;
    // A playing narration also draws slot 0, whether or not that slot is occupied or is the local
    // user's own.
    if (!other && !(narrating && i == 0)) continue;
    const std::size_t slot = static_cast<std::size_t>(i);
    const std::uint32_t bit = 1u << i;
    // Index 0 is the left hand (first handle) and 1 the right (second handle), in all the arrays
    // of this loop.
    const glm::mat4 matrices[2] = {record.GetFirstHandleTransform(slot), record.GetSecondHandleTransform(slot)};
    const bool open[2] = {(record.GetAreLeftRadialMenusOpen() & bit) != 0,
                          (record.GetAreRightRadialMenusOpen() & bit) != 0};
    const bool finite[2] = {IsFinite(matrices[0]), IsFinite(matrices[1])};
    // The ring stays where the hand was when the menu opened, so the pose is stored only while the
    // user's open bit is clear. The bit is set only with a finite pose: if the first open frame is
    // bad, the next good one is stored. Closing clears the bit even when the pose is bad.
    for (int hand = 0; hand < 2; ++hand) {
      // A pose that is no pose is not kept: the radial menu takes the
      // first sound one of its opening.
      if (open[hand] && (m_radialOpen[hand] & bit) == 0 && finite[hand])
        m_radialTransforms[hand][slot] = matrices[hand];
      if (open[hand] && finite[hand]) {
        m_radialOpen[hand] |= bit;
      } else if (!open[hand]) {
        m_radialOpen[hand] &= ~bit;
      }
    }
    // Drawing needs both hands. The test stands after the loop above so that openings and closings
    // are still tracked for a user who is not drawn.
    if (!finite[0] || !finite[1]) continue;

    // One pair of controllers serves every user in turn, so everything has to be set anew before
    // each user's Draw().
    MirroredController* controllers[2] = {m_leftMirroredController.get(), m_rightMirroredController.get()};
    for (int hand = 0; hand < 2; ++hand) {
      const glm::vec3 position(matrices[hand][3]);
      controllers[hand]->SetPosition(transform != nullptr ? transform->InverseTransformPoint(position) : position);
      controllers[hand]->SetOrientation(transform != nullptr ? transform->ToLocal(matrices[hand]) : matrices[hand]);
    }
    // Set for closed rings too; otherwise the ring of the user drawn before would remain visible
    // for this one.
    display->SetViewVisible(12, open[0]);
    display->SetViewVisible(13, open[1]);
    // The right controller goes first: views 13 and 12 are the first's and
    // the second's rings.
    if (open[0]) {
      display->SetActiveRadialSections(false, 15);
      display->SetSelectedRadial(record.GetLeftRadialMenuSelection(i), false);
      display->SetRadialTransform(m_radialTransforms[0][slot], false);
    }
    if (open[1]) {
      display->SetActiveRadialSections(true, 15);
      display->SetSelectedRadial(record.GetRightRadialMenuSelection(i), true);
      display->SetRadialTransform(m_radialTransforms[1][slot], true);
    }
    display->SetControllers(m_rightMirroredController, m_leftMirroredController);
    display->Draw(camera, false, true);
  }
}

// Packs the local panels into a bit mask and sends it only when it differs from the last one sent.
// Without a client it returns before anything is recorded as sent.
void MenuStateMachine::SyncMenuPanelVisibility() {
  if (m_virtualDisplay == nullptr || m_core == nullptr) return;
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  if (client == nullptr) return;
  const VirtualDisplay& display = *m_virtualDisplay;
  const auto shown = [&display](int view, int bit) {
    return display.IsViewVisible(view) ? (1u << bit) : 0u;
  };
  std::uint32_t mask = 0;
  bool toolList = false;
  if (m_isMenuOpen) {
    // The view number is not the bit number: views 0, 1, 4, 5, 2 and 3 go to bits 0, 1, 3, 4, 8
    // and 9. With only views 0, 1 and 4 visible the mask is 1 + 2 + 8 = 11.
    mask = shown(0, 0) | shown(1, 1) | shown(4, 3) | shown(5, 4) | shown(2, 8) | shown(3, 9);
    toolList = true;
  } else if (display.IsViewLocked(4) || display.IsViewLocked(5)) {
    // With the menu closed, a locked tool menu keeps its panels reported. Bit 8 is set by the lock
    // alone, without asking whether view 2 is visible; a locked and visible view 4 gives 256 + 8 =
    // 264.
    if (display.IsViewLocked(4)) mask |= (1u << 8) | shown(4, 3);
    if (display.IsViewLocked(5)) mask |= (1u << 9) | shown(5, 4);
    toolList = true;
  }
  // The tool list counts only beside an open menu or a locked tool menu, and the primary flag only
  // together with the list.
  if (toolList && display.IsViewVisible(8)) {
    mask |= 1u << 10;
    if (display.GetIsToolListPrimary()) mask |= 1u << 30;
  }
  // Bit 30 is the highest one used, so the mask stays non-negative as an int. A mask of 0 is sent
  // like any other, which tells the others that the panels are closed.
  if (static_cast<int>(mask) == m_lastPanelVisibility) return;
  client->UpdateMenuPanelVisibility(mask);
  m_lastPanelVisibility = static_cast<int>(mask);
}
