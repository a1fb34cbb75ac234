/*
 * Renders the tablet's text in two stages: Update writes the current lines into the screen's
 * buffer, and Draw puts that picture on the model's display node after the base scene. The values
 * are copies pushed in through setters, so the screen keeps showing the last ones set until a
 * caller changes them.
 */
#include "toolchain/components/measuringtool/measuringtoolscene.h"

#include "core/core.h"
#include "misc/stringformat.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/tool.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

const glm::ivec4 k_red(255, 0, 0, 255);
const glm::ivec4 k_green(0, 255, 0, 255);
const glm::ivec4 k_white(255, 255, 255, 255);

}  // namespace

MeasuringToolScene::~MeasuringToolScene() = default;

void MeasuringToolScene::Configure(const pugi::xml_node& node) {
  DefaultToolScene::Configure(node);
  m_screenWidth = TabletScreen::k_width;
  m_screenHeight = TabletScreen::k_height;
  // Starts in distance mode until the menu pushes the manager's mode; the lengths and the angle
  // are not touched here.
  m_angleMode = 0;
}

void MeasuringToolScene::InitScene(bool rightHand) {
  DefaultToolScene::InitScene(rightHand);
  VF::SceneNode* root = model.root.get();
  // A borrowed pointer into the model's tree, looked up after the base call because it starts from
  // the model's root.
  m_displayNode = root != nullptr ? root->FindChild("display") : nullptr;
  // The display shows the screen's picture only, drawn on its own pass.
  if (m_displayNode != nullptr) m_displayNode->SetVisible(false);
}

// The missing project is tested first, so it hides either mode. With a project and mode 0, lengths
// of 0.5 and 1.234 read 0.50 and 1.23 inside their colour tags.
std::vector<MeasuringToolScene::Line> MeasuringToolScene::ScreenLines() const {
  const bool project = tool != nullptr && tool->core != nullptr && tool->core->GetCurrentProject() != nullptr;
  if (!project) return {{"Load Project", 10, 30, k_red}};
  if (m_angleMode != 0)
    return {{"Angle Mode", 10, 20, k_green}, {FormatString("Angle: <c#a0a010ff>%1.2f</c>", m_angle), 10, 45, k_white}};
  return {{"Distance Mode", 10, 20, k_green},
          {FormatString("Local: <c#a0a010ff>%1.2f</c>", m_localLength), 10, 45, k_white},
          {FormatString("Total: <c#a0a010ff>%1.2f</c>", m_totalLength), 10, 65, k_white}};
}

void MeasuringToolScene::Update(float) {
  // EndText is paired with a successful BeginText only; when that fails, no text is built this
  // frame.
  if (!m_screenTarget.BeginText()) return;
  TextEngine& text = TextEngine::GetInstance();
  const int style = text.GetFontStyle("Regular");
  for (const Line& line : ScreenLines())
    text.BuildTextMesh(line.text, line.colour, style, glm::vec2(line.x, line.y), 0, true);
  m_screenTarget.EndText();
}

void MeasuringToolScene::Draw(VF::Scene& renderList, VF::Camera* camera) {
  DefaultToolScene::Draw(renderList, camera);
  m_screenTarget.Draw(m_displayNode, camera);
}
