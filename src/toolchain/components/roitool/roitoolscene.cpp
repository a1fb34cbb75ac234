/*
 * Feeds the region-of-interest tool's tablet screen and brush wheel. Touch events only start and
 * stop the wheel; Update turns it, maps its notch to a brush size and hands that to RoiToolLogic.
 * RefreshDisplay marks the screen, Update calls RenderScreen, and ScreenLines composes the text
 * from the project's ROI manager. Configure has to set the wheel up before the first Update, and
 * InitScene has to find the display node that Draw uses.
 */
#include "toolchain/components/roitool/roitoolscene.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include <glm/geometric.hpp>

#include "core/core.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "misc/stringformat.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/defaulttooldevices.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

using IController = VF::VR::IController;

const glm::ivec4 k_white(255, 255, 255, 255);
constexpr int k_paintMode = 0;
// The palette has 24 mask colours; entry 0 is the one an id of 0 falls on.
constexpr int k_maskColours = 24;

}  // namespace

// The notch callback was built from the tool pointer, so it is dropped before the members are
// destroyed.
RoiToolScene::~RoiToolScene() { m_brushWheel.onNotch = nullptr; }

VoxelProject* RoiToolScene::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

bool RoiToolScene::IsLocked() const {
  VoxelProject* project = CurrentProject();
  const ROIManager* roi = project != nullptr ? project->GetROIManager() : nullptr;
  return roi != nullptr && roi->GetLocked();
}

bool RoiToolScene::OnTouch(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (button != IController::Touchpad || CurrentProject() == nullptr || !IsLocked()) return false;
  m_brushWheel.touching = true;
  const std::vector<glm::vec2> axes = controller ? controller->GetAxes() : std::vector<glm::vec2>();
  const glm::vec2 axis = axes.empty() ? glm::vec2(0.0f) : axes.front();
  // A centred finger has no direction: a length of 0.001 or less is stored raw, since normalising
  // a zero vector divides by zero. An axis that is not finite leaves the previous direction in
  // place.
  if (std::isfinite(axis.x) && std::isfinite(axis.y))
    m_brushWheel.lastDirection = glm::length(axis) > 0.001f ? glm::normalize(axis) : axis;
  return true;
}

bool RoiToolScene::OnUntouch(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button != IController::Touchpad) return false;
  // The lock is not tested here: a finger that went down while the box was locked must still
  // release the wheel if the lock has ended since.
  m_brushWheel.Untouch();
  return true;
}

void RoiToolScene::Configure(const pugi::xml_node& node) {
  DefaultToolScene::Configure(node);
  m_brushWheel.notches[0] = k_wheelNotches;
  // With wrapping, one more notch could jump from the smallest brush to the largest.
  m_brushWheel.wrap = false;
  m_brushWheel.inertia[0] = false;
  // 6.0868357 / (6.2831855 / 16) is about 15.5, the middle of notch 15, which Update reads as
  // brush size 1.
  m_brushWheel.value[0] = k_wheelStart;
  m_brushWheel.velocity[0] = 0.0f;
  // The notch of that value now, so that the first frame turns nothing.
  m_brushWheel.notch[0] = static_cast<int>(std::floor(k_wheelStart / (6.2831855f / k_wheelNotches)));
  m_brushWheel.onNotch = InterruptSwipeOnNotch(tool);
  m_screenWidth = TabletScreen::k_width;
  m_screenHeight = TabletScreen::k_height;
}

void RoiToolScene::InitScene(bool rightHand) {
  DefaultToolScene::InitScene(rightHand);
  VF::SceneNode* root = model.root.get();
  m_displayNode = root != nullptr ? root->FindChild("display") : nullptr;
  // The display shows the screen's picture only, drawn on its own pass.
  if (m_displayNode != nullptr) m_displayNode->SetVisible(false);
}

void RoiToolScene::Draw(VF::Scene& renderList, VF::Camera* camera) {
  DefaultToolScene::Draw(renderList, camera);
  m_screenTarget.Draw(m_displayNode, camera);
}

void RoiToolScene::RefreshDisplay(bool locked, bool propagate) {
  m_needsRedraw = true;
  m_showMaskInfo = locked;
  ++m_refreshCount;
  if (!propagate || tool == nullptr) return;
  const DefaultToolDevices* devices = GetComponent<DefaultToolDevices>();
  if (devices == nullptr) return;
  const ControllerPtr right = devices->GetRightController();
  const ControllerPtr own = tool->controller;
  // The other hand is the left one only when this tool sits in the right controller; otherwise, a
  // tool without a controller included, it is the right one.
  const ControllerPtr other = own != nullptr && own == right ? devices->GetLeftController() : right;
  if (!other || other == own) return;
  const std::shared_ptr<Toolchain> chain = tool->toolchain.lock();
  const std::shared_ptr<Tool> active = chain ? chain->GetActiveTool(other) : nullptr;
  if (!active || active.get() == tool || active->GetComponent<RoiToolLogic>() == nullptr) return;
  // Passing false ends the exchange after one step; with true the two screens would keep
  // refreshing each other.
  if (auto* scene = dynamic_cast<RoiToolScene*>(active->GetComponent<DefaultToolScene>()))
    scene->RefreshDisplay(locked, false);
}

std::string RoiToolScene::MaskLine(const std::string& hex, const std::string& name) {
  return "<c#" + hex + ">\u25A0</c>  <b>" + name + "</b>";
}

std::string RoiToolScene::MaskHex(const std::string& stored, std::uint16_t id) {
  if (!stored.empty()) return stored;
  // Ids run through entries 1 to 24 and then start again: 24 gives 24, 25 gives 1. For id 0 the
  // remainder of -1 stays -1 in C++, so the result is entry 0.
  return GetHexString(((static_cast<int>(id) - 1) % k_maskColours) + 1);
}

std::string RoiToolScene::ShownUnit(const std::string& unit) {
  return unit.empty() || unit == "??" ? std::string("units") : unit;
}

std::vector<RoiToolScene::Line> RoiToolScene::ScreenLines() const {
  VoxelProject* project = CurrentProject();
  const ROIManager* roi = project != nullptr ? project->GetROIManager() : nullptr;
  // The live lock and the flag of the last RefreshDisplay must both hold: unlocking empties the
  // list at once, while locking needs a refresh before lines appear.
  if (roi == nullptr || !roi->GetLocked() || !m_showMaskInfo) return {};
  const std::uint16_t id = roi->GetMaskID();
  const std::string hex = MaskHex(roi->GetMaskColorHexStringByID(id), id);
  const float volume = project->GetOctree()->GetMaskedVolumeByID(id);
  return {{MaskLine(hex, roi->GetMaskNameByID(id)), 15, 35, "Regular", 0, false},
          {FormatString("<c#888888ff>%1.1f</c>", volume), 15, 55, "Small", 8, true},
          {"<c#888888ff>3</c>", 135, 50, "Small", 16, true},
          {"<c#888888ff>" + ShownUnit(project->GetProjectUnit()) + "</c>", 130, 55, "Small", 16, false}};
}

void RoiToolScene::RenderScreen() {
  // Without a text engine there is nothing to draw: the mark stays so that
  // the screen is drawn once one is there.
  if (!m_screenTarget.BeginText()) return;
  TextEngine& text = TextEngine::GetInstance();
  for (const Line& line : ScreenLines())
    text.BuildTextMesh(line.text, k_white, text.GetFontStyle(line.style), glm::vec2(line.x, line.y), line.flags,
                       line.localCodePage);
  m_screenTarget.EndText();
  m_needsRedraw = false;
}

void RoiToolScene::Update(float seconds) {
  VoxelProject* project = CurrentProject();
  if (project == nullptr) {
    m_needsRedraw = true;
    RenderScreen();
    return;
  }
  const ROIManager* roi = project->GetROIManager();
  const bool locked = roi != nullptr && roi->GetLocked();
  // An unlocked box redraws every frame. A locked one redraws only when marked, so a changed name,
  // colour or volume waits for the next RefreshDisplay.
  if (m_needsRedraw || !locked) RenderScreen();
  const ControllerPtr controller = tool != nullptr ? tool->controller : nullptr;
  if (roi == nullptr || !controller) return;
  // The wheel turns only in paint mode and while the touchpad is not pressed down.
  if (ControllerButtonState(controller.get(), IController::Touchpad) >= IController::k_pressed ||
      roi->GetMaskEditMode() != k_paintMode)
    return;
  TouchpadWheel::Update(m_brushWheel, controller, seconds);
  if (!m_brushWheel.turning) return;
  // The size counts down as the notch goes up: notch 15 gives 1, notch 8 gives 8, notch 0 gives
  // 16. A notch of 16 would give 0, which is not passed on.
  const int steps = std::abs(m_brushWheel.notch[0] - k_wheelNotches);
  RoiToolLogic* logic = GetComponent<RoiToolLogic>();
  if (steps != 0 && logic != nullptr) logic->SetBrushSize(steps);
}
