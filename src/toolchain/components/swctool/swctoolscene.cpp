/*
 * Runs the skeleton tool's touchpad wheel that sets the radius of new nodes, and draws that radius
 * as a label near the controller. The radius can come from the thumb turning the wheel or from
 * SetRadiusStep, which stores a pending notch that Update applies later. A per-hand lock setting
 * keeps touches from turning the wheel, but not the tool from setting a radius. Configure must run
 * first, as it gives the wheel its notches and start angle.
 */
#include "toolchain/components/swctool/swctoolscene.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "misc/stringformat.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using IController = VF::VR::IController;

const glm::ivec4 k_white(255, 255, 255, 255);

}  // namespace

SWCToolScene::SWCToolScene(Tool* owner) : WheelToolScene(owner) {}

// Drops the callback Configure built from the tool, so nothing can call it while the base class is
// torn down.
SWCToolScene::~SWCToolScene() { wheel.onNotch = nullptr; }

// Reads the setting on each call, so a change of the panel's lock box takes effect at once.
bool SWCToolScene::Locked(bool rightHand) const {
  return ConfigManager::GetBoolVariable(rightHand ? "lockRadiusR" : "lockRadiusL");
}

bool SWCToolScene::OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  if (button != IController::Touchpad) return false;
  // Read before the controller is moved into the base call below. Without a controller the tool's
  // own hand decides which lock applies.
  const bool right = controller ? controller->IsRightHand() : tool != nullptr && tool->rightHand;
  if (Locked(right)) return false;
  return WheelToolScene::OnTouch(std::move(controller), std::move(other), button);
}

void SWCToolScene::Configure(const pugi::xml_node& node) {
  DefaultToolScene::Configure(node);
  wheel.notches = {4, k_steps};
  wheel.value = {0.0f, k_startAngle};
  // The notch the start angle stands on: the radius read before the dial
  // first runs is the one the dial shows.
  wheel.notch = {0, static_cast<std::int32_t>(std::floor(k_startAngle / (6.2831855f / static_cast<float>(k_steps))))};
  wheel.velocity = {0.0f, 0.0f};
  wheel.inertia = {true, false};
  wheel.wrap = false;
  // Asks for the other of the two wheels: 0 becomes 1 and 1 becomes 0.
  wheel.requested = (wheel.active + 1) % 2;
  wheel.onNotch = InterruptSwipeOnNotch(tool);
}

// Steps count from 1, notches from 0, and a step out of range is clamped. The angle is put in the
// middle of the notch, so rounding cannot tip it into a neighbour: with 10 steps, step 3 gives
// about 1.571 radians, which is 2.5 steps and so notch 2. A second call before Update replaces the
// first.
void SWCToolScene::SetRadiusStep(std::int32_t k) {
  k = std::clamp(k, 1, k_steps);
  wheel.value[k_radiusWheel] = 6.2831855f / static_cast<float>(k_steps) * (static_cast<float>(k) - 0.5f);
  m_pendingNotch = k - 1;
  InterruptSwipeOnNotch(tool)();
}

// Converts the wheel's step to project units by dividing out both scales. With 0.01 per step, a
// project scale of 2 and a skeleton scale of 0.25, step 4 reads 0.08. An empty text means there is
// nothing to show, and DrawReadout then draws nothing.
std::string SWCToolScene::ReadoutText() {
  Core* core = tool != nullptr ? tool->core : nullptr;
  VoxelProject* project = core != nullptr ? core->GetCurrentProject() : nullptr;
  if (project == nullptr || core->GetProject() == nullptr) return {};
  float scale = 0.0f;
  if (!UsableProjectScale(project->GetTransformation(), "Skeleton tool", "the radius readout is not shown",
                          m_warnedScale, scale))
    return {};
  SWCManager* manager = project->GetSWCManager();
  const float swcScale = manager != nullptr ? SWCToolLogic::SwcScale(*manager) : 1.0f;
  // Guards the division below: a zero, negative or NaN scale would give a meaningless radius.
  if (!(std::isfinite(swcScale) && swcScale > 0.0f)) return {};
  const float radius = static_cast<float>(GetRadiusValue()) * SWCToolLogic::k_radiusPerStep / scale / swcScale;
  return FormatString(k_readoutFormat, static_cast<double>(radius), project->GetProjectUnit().c_str());
}

void SWCToolScene::DrawReadout() {
  Core* core = tool != nullptr ? tool->core : nullptr;
  const ControllerPtr controller = tool != nullptr ? tool->controller : nullptr;
  GeometryRenderer* renderer = core != nullptr ? core->GetGeometryRenderer() : nullptr;
  LabelTextureFactory* labels = core != nullptr ? core->GetLabelTextureFactory() : nullptr;
  if (!controller || renderer == nullptr || labels == nullptr) return;
  const std::string text = ReadoutText();
  if (text.empty()) return;
  const glm::vec3 tip = GetPointerTip(controller);
  const VF::VRWorldTransform* world = core->GetVRWorldTransform();
  const glm::mat4 frame = world != nullptr ? world->ToWorld(controller->GetOrientation()) : controller->GetOrientation();
  // Shifts the label from the pointer tip along the controller's own x and z axes, so it keeps its
  // place beside the tip as the hand turns.
  const glm::vec3 at = tip + k_readoutOffset * glm::vec3(frame[0]) + k_readoutOffset * glm::vec3(frame[2]);
  if (!IsFinitePoint(at)) return;
  TextEngine& engine = TextEngine::GetInstance();
  const int style = engine.GetFontStyle("Large");
  const glm::ivec2 size = engine.MeasureText(text, k_white, style);
  const VF::TexturePtr texture =
      labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f), style, size, true);
  renderer->AddVertex(at, k_readoutSize, k_white);
  renderer->SetBillboardTexture(texture, size, size / 2);
  renderer->EndBillboards();
}

void SWCToolScene::Update(float seconds) {
  EngageWheel(seconds);
  // Drawn before the wheel is read below, so a turn made in this frame shows in the next one.
  if (touchController) DrawReadout();
  const ControllerPtr controller = tool != nullptr ? tool->controller : nullptr;
  const bool touched = (ControllerButtonState(controller.get(), IController::Touchpad) & IController::k_touched) != 0;
  const bool right = controller ? controller->IsRightHand() : tool != nullptr && tool->rightHand;
  // When locked or untouched the wheel is not read, and a pending notch is applied further down
  // instead.
  if (touched && !Locked(right)) {
    TouchpadWheel::Update(wheel, controller, seconds);
    // The wheel read the turned angle itself.
    m_pendingNotch = -1;
  }
  // A radius set from the tool (a picked node's) is the one its next node
  // gets, whether or not the thumb is on the touchpad since.
  if (m_pendingNotch >= 0) {
    wheel.notch[k_radiusWheel] = m_pendingNotch;
    m_pendingNotch = -1;
  }
}
