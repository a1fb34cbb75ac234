/*
 * Keeps the counting tool's current colour and shows it, with the number of points of that colour,
 * on a small screen on the controller. While a project is current, each update lays out the two
 * text lines; the drawing steps then place the controller model and show the screen's picture on
 * the model's display node. DrawScreen has to run before Draw in a frame, since it sets the flag
 * by which Draw decides whether to show the screen. The colour index is the shared state: it picks
 * the text, and the value 7 switches to the eraser line.
 */
#include "toolchain/components/countingtool/countingtoolscene.h"

#include <map>

#include "core/core.h"
#include "vfframework/vfcamera.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "misc/stringformat.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/tool.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

constexpr const char* k_eraserLine = "<c#aa2222ff>ERASER MODE</c>";
const glm::vec2 k_firstLine(10.0f, 30.0f);
const glm::vec2 k_secondLine(10.0f, 60.0f);

VoxelProject* CurrentProject(const Tool* tool) {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

// Null is accepted because InitScene leaves the node pointers null when the model has no root.
void Rest(VF::SceneNode* node) {
  if (node == nullptr) return;
  node->GetLocalMatrices().front() = glm::mat4(1.0f);
  node->SetDirty();
}

}  // namespace

bool CountingToolScene::OnPress(ControllerPtr, ControllerPtr, std::uint32_t) { return false; }
bool CountingToolScene::OnUnpress(ControllerPtr, ControllerPtr, std::uint32_t) { return false; }

void CountingToolScene::Configure(const pugi::xml_node& node) {
  DefaultToolScene::Configure(node);
  screenHeight = TabletScreen::k_height;
  screenWidth = TabletScreen::k_width;
  colorIndex = 0;
  savedColorIndex = 0;
}

// One former colour is kept. Going from 2 to 7 saves 2, but setting 7 again saves 7, and a restore
// then stays on 7.
int CountingToolScene::SetColorIndex(int index) {
  const int former = colorIndex;
  savedColorIndex = colorIndex;
  colorIndex = index;
  return former;
}

void CountingToolScene::Update(float) {
  if (CurrentProject(tool) != nullptr) DrawScreenText();
}

std::string CountingToolScene::ScreenLine(int line) const {
  if (colorIndex == k_eraserIndex) return line == 0 ? k_eraserLine : std::string();
  const int colour = GetColorIndex();
  if (line == 0) return FormatString("<c#a0a010ff>Color:</c> %s", CountingPointManager::GetColorNameByID(colour).c_str());
  int count = 0;
  const VoxelProject* project = CurrentProject(tool);
  if (const CountingPointManager* points = project != nullptr ? project->GetCountingPointManager() : nullptr) {
    const std::map<int, int> counts = points->GetCountMap();
    // A colour without an entry in the map shows a count of 0.
    const auto found = counts.find(colour);
    if (found != counts.end()) count = found->second;
  }
  return FormatString("<c#a0a010ff>Count:</c> %d", count);
}

void CountingToolScene::DrawScreenText() {
  if (!screen.BeginText()) return;
  TextEngine& text = TextEngine::GetInstance();
  const int style = text.GetFontStyle("Regular");
  const glm::ivec4 white(255, 255, 255, 255);
  text.BuildTextMesh(ScreenLine(0), white, style, k_firstLine, 0, true);
  const std::string second = ScreenLine(1);
  // The eraser has no second line, so the empty string is skipped here.
  if (!second.empty()) text.BuildTextMesh(second, white, style, k_secondLine, 0, true);
  screen.EndText();
}

void CountingToolScene::InitScene(bool rightHand) {
  DefaultToolScene::InitScene(rightHand);
  VF::SceneNode* root = model.root.get();
  trackpadNode = root != nullptr ? root->FindChild("trackpad") : nullptr;
  arrowNode = root != nullptr ? root->FindChild("arrow") : nullptr;
  displayNode = root != nullptr ? root->FindChild("display") : nullptr;
  // The display shows the screen's picture only, drawn on its own pass.
  if (displayNode != nullptr) displayNode->SetVisible(false);
}

void CountingToolScene::Draw(VF::Scene& renderList, VF::Camera* camera) {
  DefaultToolScene::Draw(renderList, camera);
  if (placedThisFrame) screen.Draw(displayNode, camera);
}

void CountingToolScene::DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList,
                                   const ControllerPtr& controller) {
  Rest(arrowNode);
  Rest(trackpadNode);
  // The base call returns nothing, so growth of the list tells whether the model was placed: 12
  // proxies before and 15 after means yes, 12 and 12 means no.
  const std::size_t before = renderList.GetProxies().size();
  DefaultToolScene::DrawScreen(controllerModel, renderList, controller);
  placedThisFrame = renderList.GetProxies().size() > before;
}
