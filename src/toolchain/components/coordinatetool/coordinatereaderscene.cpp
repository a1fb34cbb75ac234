/*
 * Reads the pointer tip at each update, prints it on a tablet screen and marks it with a red
 * point. Update stores the coordinates and units, RenderScreenText turns them into text, and Draw
 * later shows that text on the model's display node. DrawScreen decides whether the display is
 * drawn, by noting whether the model was placed. Button releases switch the frame that is read or
 * move the project's crosshair.
 */
#include "toolchain/components/coordinatetool/coordinatereaderscene.h"

#include <cmath>

#include "core/core.h"
#include "vfframework/vfcamera.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/render/crosshair.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "misc/stringformat.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/tool.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrdevice.h"

namespace {

constexpr std::uint32_t k_touchpad = 3;
constexpr std::uint32_t k_trigger = 4;
constexpr float k_tipMarkerSize = 0.0025f;
const glm::vec2 k_firstLine(10.0f, 20.0f);
const glm::vec2 k_secondLine(10.0f, 40.0f);

// Without a Core or key frame manager this counts as not capturing, so the marker is still drawn.
bool Capturing(const Core* core) {
  const KeyFrameManager* keyFrames = core != nullptr ? core->GetKeyFrameManager() : nullptr;
  return keyFrames != nullptr && keyFrames->GetIsCapturing();
}

}  // namespace

bool CoordinateReaderScene::OnPress(ControllerPtr, ControllerPtr, std::uint32_t) { return false; }

bool CoordinateReaderScene::OnUnpress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button == k_touchpad) {
    // A two-way switch: "World" becomes "Object", and anything else becomes "World".
    frameName = frameName == "World" ? "Object" : "World";
    return true;
  }
  if (button == k_trigger) {
    // The crosshair of the project whose coordinates the screen reads: the
    // tip is taken in the current project's frame, which is the attached
    // project's while that one is current.
    VoxelProject* project = tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
    // The crosshair takes the tip in project coordinates whichever frame the screen shows. A tip
    // that is not finite leaves it where it was.
    if (project != nullptr && project->GetCrosshair() != nullptr && tool->controller) {
      const glm::vec3 tip = GetPointerTipInProject(tool->controller);
      if (std::isfinite(tip.x) && std::isfinite(tip.y) && std::isfinite(tip.z))
        project->GetCrosshair()->SetPosition(tip);
    }
    // Not consumed although the crosshair may have moved, so the release is still reported as
    // unused.
    return false;
  }
  return false;
}

void CoordinateReaderScene::Configure(const pugi::xml_node& node) {
  DefaultToolScene::Configure(node);
  screenHeight = TabletScreen::k_height;
  screenWidth = TabletScreen::k_width;
  frameName = "World";
  unitText = "m";
}

void CoordinateReaderScene::Update(float) {
  VoxelProject* project = tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
  // Without a project or a controller the last coordinates and the last screen text stay as they
  // are.
  if (project != nullptr && tool->controller) {
    projectUnitText = project->GetProjectUnit();
    coordinates = ReadCoordinates(tool->controller);
    RenderScreenText();
  }
  AddTipMarker();
}

// Also sets unitText, so the unit on the screen matches the frame of the returned value. Update
// must have refreshed projectUnitText first. In the "Object" frame a missing transformation yields
// the origin.
glm::vec3 CoordinateReaderScene::ReadCoordinates(const ControllerPtr& controller) {
  const glm::vec3 tip = GetPointerTip(controller);
  if (frameName == "World") {
    unitText = "m";
    return tip;
  }
  unitText = projectUnitText;
  VoxelProject* project = tool->core->GetCurrentProject();
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  return transformation != nullptr ? transformation->RoomToVoxel(tip) : glm::vec3(0.0f);
}

std::string CoordinateReaderScene::ScreenLine(int line) const {
  if (line == 0) return FormatString("CoordSys: <c#a0a010ff>%s / %s</c>", frameName.c_str(), unitText.c_str());
  return FormatString("<c#a0a010ff>%.2f</c><n><c#a0a010ff>%.2f</c><n><c#a0a010ff>%.2f</c>",
                      static_cast<double>(coordinates.x), static_cast<double>(coordinates.y),
                      static_cast<double>(coordinates.z));
}

void CoordinateReaderScene::RenderScreenText() {
  // EndText is called only after a BeginText that returned true.
  if (!screen.BeginText()) return;
  TextEngine& text = TextEngine::GetInstance();
  const int style = text.GetFontStyle("Small");
  const glm::ivec4 white(255, 255, 255, 255);
  text.BuildTextMesh(ScreenLine(0), white, style, k_firstLine, 0, false);
  text.BuildTextMesh(ScreenLine(1), white, style, k_secondLine, 0, true);
  screen.EndText();
}

void CoordinateReaderScene::AddTipMarker() {
  if (tool == nullptr || tool->core == nullptr || !tool->controller || Capturing(tool->core)) return;
  GeometryRenderer* renderer = tool->core->GetGeometryRenderer();
  if (renderer == nullptr) return;
  const glm::vec3 tip = GetPointerTip(tool->controller);
  // A tip that is not finite must not reach the renderer as a vertex.
  if (!std::isfinite(tip.x) || !std::isfinite(tip.y) || !std::isfinite(tip.z)) return;
  renderer->AddVertex(tip, k_tipMarkerSize, glm::ivec4(255, 0, 0, 255));
  if (UserGeometrySync* sync = tool->core->GetUserGeometrySync()) sync->EndPoints();
  renderer->EndPoints();
}

void CoordinateReaderScene::InitScene(bool rightHand) {
  DefaultToolScene::InitScene(rightHand);
  // Stays null when the model has no root or no such child, hence the test before hiding it.
  displayNode = model.root ? model.root->FindChild("display") : nullptr;
  // The display shows the screen's picture only, drawn on its own pass.
  if (displayNode != nullptr) displayNode->SetVisible(false);
}

void CoordinateReaderScene::Draw(VF::Scene& renderList, VF::Camera* camera) {
  DefaultToolScene::Draw(renderList, camera);
  // Skipped when the model added nothing to the render list, as the display would have no place in
  // that frame.
  if (placedThisFrame) screen.Draw(displayNode, camera);
}

void CoordinateReaderScene::DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList,
                                       const ControllerPtr& controller) {
  // The base class does not report whether it placed the model, so growth of the proxy list is
  // taken as the sign: 5 before and 7 after means placed, 5 and 5 means not.
  const std::size_t before = renderList.GetProxies().size();
  DefaultToolScene::DrawScreen(controllerModel, renderList, controller);
  placedThisFrame = renderList.GetProxies().size() > before;
}
