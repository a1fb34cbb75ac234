/*
 * Steps through the project's time points with the touchpad and shows the current number on the
 * controller's small screen. Touch events feed the wheel; Update advances it, compares its notch
 * with the one seen last and loads another time point when they differ by a step. The text is
 * rendered in Update, while Draw puts the finished picture on the display node, and only if
 * DrawScreen noted that the model was placed.
 */
#include "toolchain/components/autotrackingtool/autotrackingtoolscene.h"

#include <vector>

#include "core/core.h"
#include "vfframework/vfcamera.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "misc/stringformat.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

constexpr std::uint32_t k_touchpad = 3;
const glm::vec2 k_textPosition(10.0f, 25.0f);

VoxelProject* CurrentProject(const Tool* tool) {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

}  // namespace

void AutoTrackingToolScene::Configure(const pugi::xml_node& node) {
  DefaultToolScene::Configure(node);
  wheel.notches = {k_notches, k_notches};
  wheel.inertia = {false, false};
  wheel.wrap = true;
  wheel.velocity = {0.0f, 0.0f};
  wheel.onNotch = InterruptSwipeOnNotch(tool);
  // Starting from the wheel's present notch keeps the first Update from seeing a step that nobody
  // made.
  lastNotch = wheel.notch[0];
  frameStep = k_frameStep;
  screenWidth = TabletScreen::k_width;
  screenHeight = TabletScreen::k_height;
}

void AutoTrackingToolScene::InitScene(bool rightHand) {
  DefaultToolScene::InitScene(rightHand);
  VF::SceneNode* root = model.root.get();
  // The node belongs to the model and is only borrowed here; it is null when there is no model or
  // no "display" child.
  displayNode = root != nullptr ? root->FindChild("display") : nullptr;
  // The display shows the screen's picture only, drawn on its own pass.
  if (displayNode != nullptr) displayNode->SetVisible(false);
}

bool AutoTrackingToolScene::OnTouch(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (button == k_touchpad && controller) {
    const std::vector<glm::vec2>& axes = controller->GetAxes();
    // A controller that reports no axes counts as touched at the centre.
    wheel.Touch(axes.empty() ? glm::vec2(0.0f) : axes.front());
  }
  return true;
}

bool AutoTrackingToolScene::OnUntouch(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button == k_touchpad) wheel.Untouch();
  return true;
}

int AutoTrackingToolScene::StepOf(int a, int b) { return TouchpadWheel::NotchStep(a, b, k_notches); }

// Frames count from 0 but are shown from 1: frame 0 reads "Frame: 1".
std::string AutoTrackingToolScene::ScreenText(int frame) {
  return FormatString("Frame: <c#a0a010ff>%d</c>", frame + 1);
}

void AutoTrackingToolScene::Update(float seconds) {
  VoxelProject* project = CurrentProject(tool);
  if (project == nullptr) return;
  // The wheel has to advance before its notch is read, or a turn would show up one update late.
  TouchpadWheel::Update(wheel, tool->controller, seconds);
  const int a = lastNotch;
  const int b = wheel.notch[0];
  // Remembered before any loading, so one notch change leads to one step only.
  lastNotch = b;
  if (const int step = StepOf(a, b); step != 0) {
    // Mask edits of the time point being left are saved first.
    OctreeDriver* octree = project->GetOctree();
    // This order matters: outdated rasters are cleared, then edited blocks are saved, and only
    // then is the frame replaced. From frame 4 a backward step loads 4 - 1 * 1 = 3.
    octree->ClearOutdatedMaskRasters();
    octree->SaveUpdatedMaskBlocks(true);
    project->LoadFrame(project->GetCurrentFrameId() + step * frameStep, true);
  }
  // Runs without a step too, so a time point changed elsewhere also reaches the screen.
  RenderScreenText();
}

void AutoTrackingToolScene::RenderScreenText() {
  const VoxelProject* project = CurrentProject(tool);
  // When BeginText refuses, nothing is drawn and EndText is not called.
  if (project == nullptr || !screen.BeginText()) return;
  TextEngine& text = TextEngine::GetInstance();
  text.BuildTextMesh(ScreenText(project->GetCurrentFrameId()), glm::ivec4(255, 255, 255, 255),
                     text.GetFontStyle("Small"), k_textPosition, 0, true);
  screen.EndText();
}

void AutoTrackingToolScene::Draw(VF::Scene& renderList, VF::Camera* camera) {
  DefaultToolScene::Draw(renderList, camera);
  if (placedThisFrame) screen.Draw(displayNode, camera);
}

void AutoTrackingToolScene::DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList,
                                       const ControllerPtr& controller) {
  // The base reports no result, so placement is read from the render list: growth from 12 to 15
  // proxies means placed, an unchanged 12 means not. The flag is rewritten on every call.
  const std::size_t before = renderList.GetProxies().size();
  DefaultToolScene::DrawScreen(controllerModel, renderList, controller);
  placedThisFrame = renderList.GetProxies().size() > before;
}
