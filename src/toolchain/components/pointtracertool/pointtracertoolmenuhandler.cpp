/*
 * Builds the trace colour panel and keeps its radio group in step with the tool's scene, in both
 * directions. BuildMenu fills the group from the colour lists and checks the colour the scene
 * holds. A choice in the panel arrives in OnMenuEvent, which hands it to the scene; the scene's
 * SetColorIndex then calls SelectColorOption back, the same path by which erase mode clears the
 * group.
 */
#include "toolchain/components/pointtracertool/pointtracertoolmenuhandler.h"

#include <string>
#include <vector>

#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "toolchain/components/pointtracertool/pointtracertoolscene.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"

namespace {

using VF::GUI::Element;

}  // namespace

PointTracerToolScene* PointTracerToolMenuHandler::Scene() const {
  return dynamic_cast<PointTracerToolScene*>(GetComponent<DefaultToolScene>());
}

std::unique_ptr<Element> PointTracerToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // Comes before the null check, so the watcher is told of a failed load as well.
  m_panel.Watch(root.get());
  if (!root) return root;
  std::vector<std::string> names = GetColorNames();
  std::vector<glm::vec4> colours = GetColorValues();
  // Both lists are brought to exactly seven entries, whatever length they arrive with: missing
  // names become empty, missing colours white.
  names.resize(k_colours);
  colours.resize(k_colours, glm::vec4(1.0f));
  const PointTracerToolScene* scene = Scene();
  const int selected = scene != nullptr ? scene->GetColorIndex() : 0;
  if (auto* radio = dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(root.get(), k_colourGroup))) {
    radio->SetOptionsWithColours({4, 2}, selected < k_colours ? selected : 0, names, colours);
    // Erase mode is no colour of the panel.
    if (selected >= k_colours) radio->ClearSelection();
  }
  return root;
}

void PointTracerToolMenuHandler::SelectColorOption(int index) {
  auto* radio = dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(m_panel.Get(), k_colourGroup));
  if (radio == nullptr) return;
  if (index >= 0 && index < radio->GetOptionCount() && index < k_colours)
    radio->Select(index);
  else
    radio->ClearSelection();
}

void PointTracerToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  if (action.action != "select_tracer_color") return;
  int index = 0;
  // The options send 0 to 6; erase mode comes from the radial menu only.
  if (!ParseWholeDecimal(action.argument, index) || index < 0 || index >= k_colours) {
    Print(1, "Point tracer panel: event \"%s\" with argument \"%s\" names no trace colour; the colour stays",
          action.action.c_str(), action.argument.c_str());
    return;
  }
  if (PointTracerToolScene* scene = Scene()) scene->SetColorIndex(index);
}
