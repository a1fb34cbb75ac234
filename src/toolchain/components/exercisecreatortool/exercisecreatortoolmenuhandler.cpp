/*
 * Builds the panel on which an author picks a question type, and turns the panel's two actions
 * into calls on the Core's recorder. The selection lives here as an index, while the recorder is
 * asked at each refresh whether a recording runs. An action does not redraw the labels itself: it
 * raises dirty flags on the recorder, and the Update of each hand's panel then refreshes that
 * panel and lowers that hand's flag. The panels therefore follow a change only while Update keeps
 * being called.
 */
#include "toolchain/components/exercisecreatortool/exercisecreatortoolmenuhandler.h"

#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "foundation/learningmodules/learningmodulerecorderstate.h"
#include "menustates/menuelements.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"

using VF::GUI::Element;

// The order here is the order of the radio button's options, and the panel sends back the option's
// index, so moving a row moves its option too. The recorder gets the kind, not the index: option 0
// records kind 4.
const ExerciseCreatorToolMenuHandler::QuestionType ExerciseCreatorToolMenuHandler::k_types[k_typeCount] = {
    {"Surface Selection", 4,
     "<c#ffffff99>Select a surface which sudents will be<n>prompted to select. The question<n>will be completed once "
     "the student<n>has selected the correct surface.</c>"},
    {"Label Dragging", 6,
     "<c#ffffff99>Place labels in the correct positions.<n>Students will be prompted to place<n>the labels in the "
     "corresponding slots.<n>Any unused labels will be available<n>to the students.</c>"},
    {"Controller", 2,
     "<c#ffffff99>Press one or more buttons on the<n>controller. Students will be prompted<n>to replicate the button "
     "presses.</c>"},
};

ExerciseCreatorToolMenuHandler::~ExerciseCreatorToolMenuHandler() = default;

LearningModuleRecorderState* ExerciseCreatorToolMenuHandler::Recorder() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetLearningModuleRecorderState() : nullptr;
}

bool ExerciseCreatorToolMenuHandler::IsRightHand() const { return tool != nullptr && tool->rightHand; }

std::unique_ptr<Element> ExerciseCreatorToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  m_panel.Watch(root.get());
  if (!root) return root;
  // Three rows of 70 points make 210. The scroll window and the radio button get the same length,
  // so the list scrolls exactly over its rows.
  const float listLength = static_cast<float>(k_typeCount) * k_rowHeight;
  if (auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(VF::GUI::FindChild(root.get(), k_scrollWindow)))
    scroll->SetScrollLength(listLength);
  if (auto* radio = dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(root.get(), k_radio))) {
    radio->SetLayoutValue(VF::GUI::LayoutSide::Height, VF::GUI::LayoutUnit::Pt, listLength);
    std::vector<std::string> labels;
    for (const QuestionType& type : k_types) labels.emplace_back(type.label);
    radio->SetOptions({k_typeCount, 1}, m_state, labels, glm::vec4(-1.0f));
  }
  // Selects m_state again and fills in its description, so a panel built a second time shows the
  // type picked earlier.
  RefreshLabels();
  return root;
}

void ExerciseCreatorToolMenuHandler::RefreshLabels() {
  Element* panel = m_panel.Get();
  if (panel == nullptr) return;
  const LearningModuleRecorderState* recorder = Recorder();
  const bool running = recorder != nullptr && recorder->IsRunning();
  MenuElements::SetLabelText(VF::GUI::FindChild(panel, k_recordLabel), running ? "Cancel Recording" : "Record Question");
  if (auto* radio = dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(panel, k_radio))) radio->Select(m_state);
  MenuElements::SetLabelText(VF::GUI::FindChild(panel, k_description), k_types[m_state].description);
}

void ExerciseCreatorToolMenuHandler::Update(float) {
  LearningModuleRecorderState* recorder = Recorder();
  if (recorder == nullptr) return;
  // The pair is a local copy and "mine" refers into it. Clearing the flag reaches the recorder
  // only through SetAreMenusDirty below, which hands back the other hand's flag as it was read.
  std::pair<bool, bool> dirty = recorder->GetAreMenusDirty();
  bool& mine = IsRightHand() ? dirty.first : dirty.second;
  if (!mine) return;
  RefreshLabels();
  mine = false;
  recorder->SetAreMenusDirty(dirty.first, dirty.second);
}

void ExerciseCreatorToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  LearningModuleRecorderState* recorder = Recorder();
  if (recorder == nullptr) return;
  const bool right = IsRightHand();
  if (action.action == "select_exercise_type") {
    // A foreign or damaged argument names no type: the selection stays.
    int index = 0;
    if (!ParseWholeDecimal(action.argument, index) || index < 0 || index >= k_typeCount) return;
    m_state = index;
    recorder->SetAreMenusDirty(right, !right);
  } else if (action.action == "record_exercise") {
    // One button does both jobs: a running recording is stopped whatever type is selected, and a
    // new one starts only when none runs.
    if (recorder->IsRunning()) {
      recorder->Stop();
    } else if (m_state >= 0 && m_state < k_typeCount) {
      // The controller exercise records presses of either hand: it is not
      // tied to the tool's.
      recorder->RecordExercise(k_types[m_state].kind, k_types[m_state].kind == 2 ? false : right);
    } else {
      Print(1, "Invalid exercise type for recording");
    }
    // The record button's text depends on the shared recorder, so both hands have to refresh.
    recorder->SetAreMenusDirty(true, true);
  }
}
