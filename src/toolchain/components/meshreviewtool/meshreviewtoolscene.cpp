/*
 * Keeps the colour the hand paints with and shows it, with the action, as text on the controller's
 * tablet. Configure sets the dials and the colour, InitScene looks up the model's nodes, Update
 * writes ScreenLines into the screen's buffer and Draw puts that buffer on the display node.
 * Update and Draw meet only in that buffer, so drawing goes on when Update returns early.
 */
#include "toolchain/components/meshreviewtool/meshreviewtoolscene.h"

#include "core/core.h"
#include "misc/stringformat.h"
#include "projects/voxelproject/voxelproject.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "toolchain/tool.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

const glm::ivec4 k_white(255, 255, 255, 255);
constexpr int k_eraser = 7;
// Half of a quarter turn in radians (1.5708 / 2), the middle of the first of dial 0's four
// detents, so the dial starts well away from a boundary.
constexpr float k_firstDetentMiddle = 0.7853982f;

}  // namespace

MeshReviewToolScene::~MeshReviewToolScene() = default;

const char* MeshReviewToolScene::GetActionName(int index) {
  static const char* const names[] = {"Count", "Delete", "Move", "Change"};
  return index >= 0 && index < 4 ? names[index] : "";
}

void MeshReviewToolScene::Configure(const pugi::xml_node& node) {
  DefaultToolScene::Configure(node);
  wheel.notches = {4, 50};
  wheel.value[0] = k_firstDetentMiddle;
  wheel.inertia = {true, false};
  m_screenHeight = TabletScreen::k_height;
  m_screenWidth = TabletScreen::k_width;
  m_colorIndex = 0;
}

void MeshReviewToolScene::InitScene(bool rightHand) {
  DefaultToolScene::InitScene(rightHand);
  VF::SceneNode* root = model.root.get();
  // The nodes belong to the model, so they are looked up again after the base has set it up; each
  // stays null if the model lacks it.
  m_trackpadNode = root != nullptr ? root->FindChild("trackpad") : nullptr;
  m_arrowNode = root != nullptr ? root->FindChild("arrow") : nullptr;
  m_displayNode = root != nullptr ? root->FindChild("display") : nullptr;
  // The display shows the screen's picture only, drawn on its own pass.
  if (m_displayNode != nullptr) m_displayNode->SetVisible(false);
}

std::vector<MeshReviewToolScene::Line> MeshReviewToolScene::ScreenLines() const {
  const int colour = GetColorIndex();
  std::string second = colour == k_eraser
                           ? std::string("<c#aa2222ff>ERASER MODE</c>")
                           : FormatString("Color: <c#a0a010ff>%s</c>", CountingPointManager::GetColorNameByID(colour).c_str());
  return {{FormatString("Action: <c#a0a010ff>%s</c>", GetActionName(GetActionIndex())), 10, 20, k_white},
          {second, 10, 60, k_white}};
}

void MeshReviewToolScene::Update(float) {
  if (tool == nullptr || tool->core == nullptr || tool->core->GetCurrentProject() == nullptr) return;
  // When the buffer cannot be opened for text, nothing is written and EndText is not called.
  if (!m_screenTarget.BeginText()) return;
  TextEngine& text = TextEngine::GetInstance();
  const int style = text.GetFontStyle("Small");
  for (const Line& line : ScreenLines())
    text.BuildTextMesh(line.text, line.colour, style, glm::vec2(line.x, line.y), 0, true);
  m_screenTarget.EndText();
}

void MeshReviewToolScene::Draw(VF::Scene& renderList, VF::Camera* camera) {
  DefaultToolScene::Draw(renderList, camera);
  m_screenTarget.Draw(m_displayNode, camera);
}
