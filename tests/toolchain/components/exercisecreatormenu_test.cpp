// The exercise creator's panel built from the shipped
// "ExerciseCreatorToolMenu.xml" on a full Core, with a panel for each
// hand: the question types it offers, the description it shows, what the
// record button asks of the recorder and reads while it runs, the other
// hand's panel following through the recorder's dirty pair, and selection
// arguments the panel does not offer.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "foundation/learningmodules/learningmodulerecorderstate.h"
#include "toolchain/components/exercisecreatortool/exercisecreatortoollogic.h"
#include "toolchain/components/exercisecreatortool/exercisecreatortoolmenuhandler.h"
#include "toolchain/support/toolpanelfixture.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"

namespace {

using namespace ToolPanel;

struct Hand : PanelHand<void, ExerciseCreatorToolLogic, ExerciseCreatorToolMenuHandler> {
  static constexpr const char* k_tool = "ExerciseCreatorTool";
};

// The texts as the panel must show them, written out here rather than
// taken from the handler's table.
const char* const k_surfaceText =
    "<c#ffffff99>Select a surface which sudents will be<n>prompted to select. The question<n>will be completed once "
    "the student<n>has selected the correct surface.</c>";
const char* const k_labelText =
    "<c#ffffff99>Place labels in the correct positions.<n>Students will be prompted to place<n>the labels in the "
    "corresponding slots.<n>Any unused labels will be available<n>to the students.</c>";
const char* const k_controllerText =
    "<c#ffffff99>Press one or more buttons on the<n>controller. Students will be prompted<n>to replicate the button "
    "presses.</c>";

// The first point value of that side of the element's layout; -1 when it
// has none.
float PointsOf(const Element* element, VF::GUI::LayoutSide side) {
  if (element == nullptr) return -1.0f;
  for (const VF::GUI::LayoutValue& v : element->m_layout)
    if (v.side == side && v.unit == VF::GUI::LayoutUnit::Pt) return v.value;
  return -1.0f;
}

class ExerciseCreatorMenuTest : public ToolPanelFixture<Hand> {
 protected:
  void SetUp() override {
    ToolPanelFixture::SetUp();
    if (HasFatalFailure()) return;
    m_recorder = m_core->GetLearningModuleRecorderState();
    ASSERT_NE(m_recorder, nullptr);
    m_recorder->running = false;
    m_recorder->recordedExercises.Clear();
    m_recorder->SetAreMenusDirty(false, false);
  }
  std::pair<bool, bool> Dirty() const { return m_recorder->GetAreMenusDirty(); }

  LearningModuleRecorderState* m_recorder = nullptr;
};

TEST_F(ExerciseCreatorMenuTest, TheBuiltPanelOffersTheThreeTypesInOneColumnWithTheFirstDescribed) {
  Hand& h = MakeHand(true);
  ASSERT_NE(h.panel, nullptr);
  VF::GUI::RadioButton* radio = Radio(h.Find("exercise_type_radio_button"));
  ASSERT_NE(radio, nullptr);
  EXPECT_EQ(radio->GetOptionCount(), 3);
  EXPECT_EQ(radio->m_rows, 3);
  EXPECT_EQ(radio->m_columns, 1);
  EXPECT_EQ(radio->GetSelectedIndex(), 0);
  EXPECT_EQ(OptionLabel(radio, 0), "Surface Selection");
  EXPECT_EQ(OptionLabel(radio, 1), "Label Dragging");
  EXPECT_EQ(OptionLabel(radio, 2), "Controller");
  EXPECT_EQ(PointsOf(radio, VF::GUI::LayoutSide::Height), 210.0f);
  auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(h.Find("exercise_types_scrollwindow"));
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->GetScrollLength(), 210.0f);
  EXPECT_EQ(Text(h.Find("question_type_description")), k_surfaceText);
  EXPECT_EQ(Text(h.Find("record_exercise_label")), "Record Question");
}

// Each type selected and recorded from each hand: the kind and hand flag
// the recorder is asked for, the label while it runs, the stop.
TEST_F(ExerciseCreatorMenuTest, EachTypeRecordsItsKindWithItsHandFlagAndASecondPressStops) {
  struct Case {
    const char* argument;
    bool right;
    int kind;
    bool rightFlag;
    const char* description;
  };
  const Case cases[] = {
      {"0", true, 4, true, k_surfaceText},     {"0", false, 4, false, k_surfaceText},
      {"1", true, 6, true, k_labelText},       {"1", false, 6, false, k_labelText},
      {"2", true, 2, false, k_controllerText}, {"2", false, 2, false, k_controllerText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.argument) + (c.right ? " right" : " left"));
    m_hands.clear();
    m_recorder->recordedExercises.Clear();
    const int stops = m_recorder->stops;
    Hand& h = MakeHand(c.right);
    h.Send("select_exercise_type", c.argument);
    EXPECT_EQ(Dirty(), std::make_pair(c.right, !c.right));
    h.menu->Update(0.01f);
    EXPECT_EQ(Dirty(), std::make_pair(false, false)) << "the hand's own flag was not cleared";
    EXPECT_EQ(Text(h.Find("question_type_description")), c.description);
    EXPECT_EQ(Radio(h.Find("exercise_type_radio_button"))->GetSelectedIndex(), std::stoi(c.argument));

    h.Send("record_exercise");
    ASSERT_EQ(m_recorder->recordedExercises.Entries().size(), 1u);
    EXPECT_EQ(m_recorder->recordedExercises.Entries()[0].kind, c.kind);
    EXPECT_EQ(m_recorder->recordedExercises.Entries()[0].rightHand, c.rightFlag);
    EXPECT_TRUE(m_recorder->IsRunning());
    EXPECT_EQ(Dirty(), std::make_pair(true, true));
    h.menu->Update(0.01f);
    EXPECT_EQ(Text(h.Find("record_exercise_label")), "Cancel Recording");

    h.Send("record_exercise");
    EXPECT_FALSE(m_recorder->IsRunning());
    EXPECT_EQ(m_recorder->stops, stops + 1);
    EXPECT_EQ(m_recorder->recordedExercises.Entries().size(), 1u) << "the stop recorded again";
    h.menu->Update(0.01f);
    EXPECT_EQ(Text(h.Find("record_exercise_label")), "Record Question");
    m_recorder->SetAreMenusDirty(false, false);
  }
}

// A recording started on one hand shows on the other hand's panel at its
// next update, and that update clears only its own flag.
TEST_F(ExerciseCreatorMenuTest, TheOtherHandsPanelFollowsTheRecorderThroughItsFlag) {
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  right.Send("select_exercise_type", "1");
  right.menu->Update(0.01f);
  right.Send("record_exercise");
  EXPECT_EQ(Text(left.Find("record_exercise_label")), "Record Question");
  left.menu->Update(0.01f);
  EXPECT_EQ(Text(left.Find("record_exercise_label")), "Cancel Recording");
  EXPECT_EQ(Dirty(), std::make_pair(true, false));
  // The selection is the hand's own: the left panel keeps its first type.
  EXPECT_EQ(Text(left.Find("question_type_description")), k_surfaceText);
  right.menu->Update(0.01f);
  EXPECT_EQ(Dirty(), std::make_pair(false, false));
  // A recorder stopped elsewhere (a finished module) shows once flagged.
  m_recorder->Stop();
  m_recorder->SetAreMenusDirty(true, true);
  right.menu->Update(0.01f);
  left.menu->Update(0.01f);
  EXPECT_EQ(Text(right.Find("record_exercise_label")), "Record Question");
  EXPECT_EQ(Text(left.Find("record_exercise_label")), "Record Question");
}

// Arguments that name no offered type leave the selection, the flags and
// the description alone, and the next recording is still the selected
// type's; names that are not the panel's do nothing.
TEST_F(ExerciseCreatorMenuTest, ASelectionThatNamesNoTypeIsIgnored) {
  Hand& h = MakeHand(true);
  h.Send("select_exercise_type", "2");
  h.menu->Update(0.01f);
  for (const char* argument : {"3", "-1", "", "1x", " 1", "abc", "99999999999", "0x1", "1.0"}) {
    SCOPED_TRACE(std::string("\"") + argument + "\"");
    h.Send("select_exercise_type", argument);
    EXPECT_EQ(h.menu->GetSelectedType(), 2);
    EXPECT_EQ(Dirty(), std::make_pair(false, false));
  }
  h.Send("record_exercises");
  h.Send("selected_script", "1");
  EXPECT_TRUE(m_recorder->recordedExercises.Entries().empty());
  h.Send("record_exercise");
  ASSERT_EQ(m_recorder->recordedExercises.Entries().size(), 1u);
  EXPECT_EQ(m_recorder->recordedExercises.Entries()[0].kind, 2);
  EXPECT_EQ(Text(h.Find("question_type_description")), k_controllerText);
}

}  // namespace
