/*
 * Turns touchpad swipes into steps through the time points and draws what the hand shows: the
 * tablet's text and the pointer marker. Touch events feed the wheel; Update advances it, compares
 * its notch with the one seen last time, loads the new time point on a change and then rewrites
 * the text. Draw runs the base drawing, the tablet and the marker in that order. The colour index
 * decides the marker's look, and the logic component supplies the selecting and recolouring
 * states.
 */
#include "toolchain/components/oniontrackertool/oniontrackertoolscene.h"

#include <algorithm>
#include <vector>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingpalette.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "misc/stringformat.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/oniontrackertool/oniontrackertoollogic.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

constexpr std::uint32_t k_touchpad = 3;
const glm::vec2 k_textPosition(10.0f, 25.0f);
const glm::ivec4 k_white(255, 255, 255, 255);
const glm::ivec4 k_red(255, 0, 0, 255);
// Sizes in room units, since the marker is drawn at the pointer tip without going through the
// project's placement.
constexpr float k_crossHalf = 0.01f;
constexpr float k_crossSize = 0.001f;
constexpr float k_pointSize = 0.001f;
constexpr float k_sphereSize = 0.003f;

VoxelProject* MainProject(const Tool* tool) {
  return tool != nullptr && tool->core != nullptr ? BaseProject::ToVoxelProject(tool->core->GetProject()) : nullptr;
}

}  // namespace

OnionTrackerToolScene::~OnionTrackerToolScene() = default;

void OnionTrackerToolScene::Configure(const pugi::xml_node& node) {
  DefaultToolScene::Configure(node);
  wheel.notches = {k_notches, k_notches};
  wheel.wrap = true;
  wheel.inertia = {false, false};
  wheel.velocity = {0.0f, 0.0f};
  wheel.onNotch = InterruptSwipeOnNotch(tool);
  // The last seen notch starts at the wheel's own, so the first Update finds no move and loads
  // nothing.
  m_previousDetent = wheel.notch[0];
  m_olderDetent = wheel.notch[0];
  m_frameSkip = 1;
  m_screenWidth = TabletScreen::k_width;
  m_screenHeight = TabletScreen::k_height;
  m_colorIndex = 0;
}

void OnionTrackerToolScene::InitScene(bool rightHand) {
  DefaultToolScene::InitScene(rightHand);
  VF::SceneNode* root = model.root.get();
  // A plain pointer into the model's node tree, looked up again on each InitScene after the base
  // has run; null when there is no model or no node of that name.
  m_screenNode = root != nullptr ? root->FindChild("display") : nullptr;
  // The display shows the screen's picture only, drawn on its own pass.
  if (m_screenNode != nullptr) m_screenNode->SetVisible(false);
}

bool OnionTrackerToolScene::OnTouch(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (button == k_touchpad && controller) {
    // The first axis pair is taken as the finger's place on the pad; a controller reporting no
    // axes counts as touched at the centre.
    const std::vector<glm::vec2>& axes = controller->GetAxes();
    wheel.Touch(axes.empty() ? glm::vec2(0.0f) : axes.front());
  }
  return true;
}

bool OnionTrackerToolScene::OnUntouch(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button == k_touchpad) wheel.Untouch();
  return true;
}

// Only the direction counts, not the distance: 5 to 4 and 5 to 2 both give +1. The two wrap cases
// must come before the plain comparison, which would read 0 to 7 as backward.
int OnionTrackerToolScene::StepOf(int a, int b) {
  if (a == b) return 0;
  if (a == 0 && b == k_notches - 1) return 1;
  if (a == k_notches - 1 && b == 0) return -1;
  return b < a ? 1 : -1;
}

// From colour 3, setting the eraser remembers 3; setting the eraser again leaves that 3 in place,
// so there is still a colour to return to. The index is stored unchecked, so the caller keeps it
// within 0 to 7.
int OnionTrackerToolScene::SetColorIndex(int index) {
  const int old = m_colorIndex;
  m_colorIndex = index;
  if (old != k_eraser) m_previousColorIndex = old;
  return old;
}

void OnionTrackerToolScene::SetFrameSkip(int skip) { m_frameSkip = std::max(skip, 1); }

std::string OnionTrackerToolScene::ScreenText() const {
  const VoxelProject* project = MainProject(tool);
  // Frame ids count from 0 and the screen from 1, so id 0 reads as 1, the same as without a
  // project.
  const int frame = project != nullptr ? project->GetCurrentFrameId() + 1 : 1;
  const OnionTrackerToolLogic* logic = tool != nullptr ? tool->GetComponent<OnionTrackerToolLogic>() : nullptr;
  if (logic != nullptr && logic->IsSelecting())
    return FormatString(
        "Current Track: <c#a0a010ff>Selecting</c><n>Frame: <c#a0a010ff>%d</c><n>Frame Skip: <c#a0a010ff>%d</c>", frame,
        m_frameSkip);
  const OnionTrackingManager* tracks = project != nullptr ? project->GetOnionTrackingManager() : nullptr;
  return FormatString(
      "Current Track: <c#a0a010ff>%d</c><n>Frame: <c#a0a010ff>%d</c><n>Frame Skip: <c#a0a010ff>%d</c>",
      tracks != nullptr ? tracks->GetCurrentSeriesID() : 0, frame, m_frameSkip);
}

void OnionTrackerToolScene::Update(float seconds) {
  VoxelProject* project = MainProject(tool);
  if (project == nullptr) return;
  TouchpadWheel::Update(wheel, tool->controller, seconds);
  const int old = m_previousDetent;
  m_olderDetent = old;
  const int now = wheel.notch[0];
  // Stored before the load, so one notch change causes one step. With a skip of 3 at frame id 10,
  // turning from notch 5 to 4 asks for id 13, and turning back from there asks for 10.
  m_previousDetent = now;
  if (const int step = StepOf(old, now); step != 0) {
    // Mask edits of the time point being left are saved first.
    OctreeDriver* octree = project->GetOctree();
    octree->ClearOutdatedMaskRasters();
    octree->SaveUpdatedMaskBlocks(true);
    project->LoadFrame(project->GetCurrentFrameId() + step * m_frameSkip, true);
  }
  UpdateScreenText();
}

void OnionTrackerToolScene::UpdateScreenText() {
  // When the target cannot be begun, nothing is built and EndText is not called; the two calls
  // belong together.
  if (!m_screenTarget.BeginText()) return;
  TextEngine& text = TextEngine::GetInstance();
  text.BuildTextMesh(ScreenText(), k_white, text.GetFontStyle("Small"), k_textPosition, 0, true);
  m_screenTarget.EndText();
}

void OnionTrackerToolScene::Draw(VF::Scene& renderList, VF::Camera* camera) {
  DefaultToolScene::Draw(renderList, camera);
  m_screenTarget.Draw(m_screenNode, camera);
  DrawPointer();
}

// Adds nothing to the base: this tool's text is made in Update and its tablet is drawn in Draw.
void OnionTrackerToolScene::DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList,
                                       const ControllerPtr& controller) {
  DefaultToolScene::DrawScreen(controllerModel, renderList, controller);
}

void OnionTrackerToolScene::DrawPointer() {
  Core* core = tool != nullptr ? tool->core : nullptr;
  GeometryRenderer* renderer = core != nullptr ? core->GetGeometryRenderer() : nullptr;
  if (renderer == nullptr || !tool->controller) return;
  const glm::vec3 tip = GetPointerTip(tool->controller);
  if (!IsFinitePoint(tip)) return;
  UserGeometrySync& sync = UserGeometrySyncOf(core);
  if (m_colorIndex == k_eraser) {
    DrawCrossMarker(*renderer, sync, tip, k_crossHalf, k_crossSize, k_red);
    return;
  }
  const OnionTrackerToolLogic* logic = tool->GetComponent<OnionTrackerToolLogic>();
  const bool spheres = logic != nullptr && logic->GetColorSeriesMode();
  // The configured multiplier scales both shapes. The vertex is added the same way for either, and
  // the closing calls below decide whether it becomes a sphere or a point, so sync and renderer
  // must be closed with the same kind.
  const float size = (spheres ? k_sphereSize : k_pointSize) * ConfigManager::GetFloatVariable("radiusMultiplier");
  renderer->AddVertex(tip, size, glm::ivec4(GetOnionColorValue(m_colorIndex), 255));
  if (spheres) {
    sync.EndSpheres();
    renderer->EndSpheres();
  } else {
    sync.EndPoints();
    renderer->EndPoints();
  }
}
