// Label boards: each text laid out once in the board template and rendered
// off screen into a texture, and the per-frame update that draws one
// viewer-facing board per placed label.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "configsettings/configmanager.h"
#include "foundation/annotationrecords/annotationwriterule.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/labelmanager/vfserialisationlabel.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "misc/logging.h"
#include "multiplayer/sessionhost.h"
#include "projects/baseproject.h"
#include "statesync/worldstate.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexture.h"

namespace {

constexpr int k_dpi = 72;
constexpr int k_wrapWidth = 400;
constexpr int k_marginWidth = 40;    // added to the text's width
constexpr int k_marginHeight = 60;   // added to twice the text's height
constexpr const char* k_fontStyle = "Large";
constexpr const char* k_textColour = "<c#E1E0E0FF>";
const glm::ivec4 k_ink(0xE1, 0xE0, 0xE0, 0xFF);
const glm::ivec4 k_white(255, 255, 255, 255);

// The classic locale's blanks, as the board's text is trimmed.
constexpr std::string_view k_blanks = " \t\n\v\f\r";

std::string BoardText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\n')
      out += "<n>";
    else if (c != '\r')
      out += c;
  }
  return out;
}

std::string TrimmedText(const std::string& text) {
  const std::size_t first = text.find_first_not_of(k_blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(k_blanks) - first + 1);
}

// The template and the framebuffer, made with the first board (a manager
// may be made where no GL context is current).
class GLBoardMaker : public LabelManager::BoardMaker {
 public:
  bool Render(const std::string& text, LabelManager::LabelTexture& board) override {
    TextEngine& engine = TextEngine::GetInstance();
    if (!engine.IsInitialised() || !Prepare()) return false;

    const std::string laid = BoardText(text);
    engine.SetDPI(k_dpi, k_dpi);
    const int style = engine.GetFontStyle(k_fontStyle);
    const std::string wrapped = engine.GetWordWrappedString(laid, k_wrapWidth, style);
    const glm::ivec2 measured = engine.MeasureText(wrapped, k_ink, style);

    std::unique_ptr<VF::GUI::Element> clone = m_template->Clone();
    if (auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(clone.get(), "Text")))
      label->SetTextAndStyle(k_textColour + TrimmedText(wrapped) + "</c>", style, true);

    VF::TexturePtr texture = LabelTextureFactory::NewLabelTexture(
        {std::min(measured.x, k_wrapWidth) + k_marginWidth, 2 * measured.y + k_marginHeight}, text, true);
    const int width = texture->m_width;
    const int height = texture->m_height;

    m_framebuffer.SetColorTexture(texture);
    m_framebuffer.Resize(width, height);
    glDisable(GL_CULL_FACE);
    int fw = 0;
    int fh = 0;
    m_framebuffer.GetSize(fw, fh);

    // The board's texels are the template's colours (an sRGB texture, read
    // linear by the pass that draws it into the room): written linear into
    // eight bits, the dark background kept one level of 255 and its alpha
    // squared by the blend.
    LabelTextureFactory::DrawPanelIntoSrgb(m_framebuffer, *clone, fw, fh, k_dpi);

    board.texture = std::move(texture);
    board.size = {fw, fh};
    return true;
  }

 private:
  // Once: the template and the framebuffer. A template that cannot be
  // loaded is reported by the loader, and no board is made from then on.
  bool Prepare() {
    if (m_prepared) return m_template != nullptr;
    m_prepared = true;
    m_template = GUILoader::GetInstance().LoadDOC(LabelManager::k_templateFile);
    if (m_template == nullptr) {
      Print(2, "Label boards cannot be drawn: the template %s did not load.", LabelManager::k_templateFile);
      return false;
    }
    if (VF::GUI::FindChild(m_template.get(), "Text") == nullptr)
      Print(2, "The label template %s has no element \"Text\": boards show no text.", LabelManager::k_templateFile);
    m_framebuffer.Init(1, 1, /*depth=*/false, /*linear=*/true, /*alpha=*/true, /*sRGB=*/true);
    return true;
  }

  bool m_prepared = false;
  std::unique_ptr<VF::GUI::Element> m_template;
  VF::FBO m_framebuffer;
};

}  // namespace

std::unique_ptr<LabelManager::BoardMaker> LabelManager::NewBoardMaker(Core* /*core*/) {
  return std::make_unique<GLBoardMaker>();
}

void LabelManager::CreateLabelTexture(const std::string& text) {
  if (m_boards == nullptr) m_boards = NewBoardMaker(m_core);
  MakeBoard(text);
}

void LabelManager::TakeReplayedLabels() {
  const StateSync::WorldState* world = m_core != nullptr ? SessionHost::Of(m_core)->World() : nullptr;
  if (world == nullptr || !world->GetReceivedUpdate()) return;
  std::vector<PlacedLabelInfo> labels;
  try {
    world->GetStateBuffer().Get(StateSync::StateBuffer::k_labelsSection, labels);
  } catch (const std::exception& error) {
    Print(1, "The shared labels could not be read (%s); the labels shown stay as they were.", error.what());
    return;
  }
  m_placedLabels = std::move(labels);
  // The peer's list stands for the store now; moves of ours it replaced
  // are not ours to finish.
  m_unsavedMoves.clear();
  ForgetHandedOut();
}

void LabelManager::Update(BaseProject* project, GeometryRenderer* renderer) {
  TakeReplayedLabels();

  if (ConfigManager::GetBoolVariable("showLabels") && renderer != nullptr) {
    const ITransformation* placement = project != nullptr ? project->GetTransformation() : nullptr;
    const float fit = placement != nullptr ? placement->GetFitScale() : 0.0f;
    const float k = placement != nullptr && fit != 0.0f ? placement->GetScale() / fit : 1.0f;
    const bool learning = InLearningMode();
    for (const PlacedLabelInfo& label : m_placedLabels) {
      auto board = m_labelTextures.find(label.text);
      if (board == m_labelTextures.end()) {
        MakeBoard(label.text);
        board = m_labelTextures.find(label.text);
        // Without a context nothing is drawn, and the text is offered once
        // its board exists.
        if (board == m_labelTextures.end()) continue;
        m_availableLabels.push_back(label.text);
        m_areMenusDirty = {true, true};
      }
      const glm::ivec2 size = board->second.size;
      const float boardSize = learning ? std::min(k, 1.0f) * k_defaultScale : k * label.scale;
      renderer->SetBillboardTexture(board->second.texture, size, size / 2);
      renderer->AddVertex(label.position, boardSize, k_white);
      renderer->EndBillboards();
    }
  }

  const int n = static_cast<int>(m_availableLabels.size());
  if (n > 0) {
    const int clamped = std::clamp(m_currentLabelIndex, 0, n - 1);
    if (clamped != m_currentLabelIndex) {
      m_currentLabelIndex = clamped;
      m_areMenusDirty = {true, true};
    }
  }
}
