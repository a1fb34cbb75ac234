#pragma once
// The exercise creator's panel: the author picks the kind of question and
// records it into the learning module being authored. The recording
// itself belongs to the Core's recorder; both hands' panels follow it
// through the recorder's pair of dirty flags.
#include <cstdint>
#include <memory>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class LearningModuleRecorderState;

class VOXMIRA_API ExerciseCreatorToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "ExerciseCreatorToolMenu.xml";
  static constexpr const char* k_scrollWindow = "exercise_types_scrollwindow";
  static constexpr const char* k_radio = "exercise_type_radio_button";
  static constexpr const char* k_recordLabel = "record_exercise_label";
  static constexpr const char* k_description = "question_type_description";
  // Points each question type's row takes in the list.
  static constexpr float k_rowHeight = 70.0f;
  static constexpr int k_typeCount = 3;

  // The offered question types: the option's label, the exercise kind it
  // records and the description the panel shows for it.
  struct QuestionType {
    const char* label;
    int kind;
    const char* description;
  };
  static const QuestionType k_types[k_typeCount];

  using ToolMenuHandler::ToolMenuHandler;
  ~ExerciseCreatorToolMenuHandler() override;

  // Shows the recorder's state again when this hand's flag is set.
  void Update(float seconds) override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  // The record button's text from the recorder, the selected option and
  // its description.
  void RefreshLabels();

  int GetSelectedType() const { return m_state; }
  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

 private:
  LearningModuleRecorderState* Recorder() const;
  bool IsRightHand() const;

  PanelWatch m_panel;
  // The selected question type, an index of k_types.
  std::int32_t m_state = 0;
};
