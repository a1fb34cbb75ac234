// The label tool's panel, built from the shipped "LabelToolMenu.xml" on a
// full Core over a converted project with the texts "Nucleus", "Axon" and
// "Glia cell" stored through the project, with a panel for each hand: the
// rows (names, arguments, tops, texts, the highlighted current one), a
// choice re-highlighted on both panels, the delete prompt and what it
// deletes when the list changed meanwhile, the clear prompt, arguments
// that are no row, the show option with and without a project, torch mode,
// and a list of 10,000 texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/labelmanager/labelmanager.h"
#include "menustates/menustatemachine.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/textoraclesizes.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/labeltool/labeltoollogic.h"
#include "toolchain/components/labeltool/labeltoolmenuhandler.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/support/toolpanelfixture.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftextengine/fontstyle.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vrwidgets/confirmationprompt.h"
#include "vrwidgets/voiceprompt.h"

namespace {

using namespace ToolPanel;

const std::vector<std::string> k_texts = {"Nucleus", "Axon", "Glia cell"};

struct Hand : PanelHand<void, LabelToolLogic, LabelToolMenuHandler> {
  static constexpr const char* k_tool = "LabelTool";
  Element* List() const { return Find("labels_list_container"); }
};

std::string ArgumentOf(Element* element) {
  auto* button = dynamic_cast<VF::GUI::PointerElement*>(element);
  return button != nullptr ? button->m_argument : "(no button)";
}

// The element's top in points, as the layout holds it; NaN for none.
float TopPt(const Element* element) {
  for (const VF::GUI::LayoutValue& v : element->m_layout)
    if (v.side == VF::GUI::LayoutSide::Top && v.unit == VF::GUI::LayoutUnit::Pt) return v.value;
  return std::numeric_limits<float>::quiet_NaN();
}

// The theme's "Background" as a proxy holds it, read from
// _ColorVariables.xml by the cut plane panel's model (xml.etree).
glm::vec4 ThemeBackground() {
  Json::Value request(Json::objectValue);
  request["file"] = std::string(VOXMIRA_RESOURCES_DIR) + "/Menus/_ColorVariables.xml";
  request["names"].append("Background");
  return VecOf(TestSupport::RunScriptOracle("cutplanemenu_model.py", "colours", request)["theme"]["Background"]);
}

class LabelMenuTest : public ToolPanelFixture<Hand> {
 protected:
  void SetUp() override {
    ToolPanelFixture::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("showLabels", true);
  }

  LabelManager* Open(const std::vector<std::string>& texts = k_texts) {
    VoxelProject* project = OpenConverted();
    if (project == nullptr) return nullptr;
    ProjectIO::Project file = project->GetProjectFile();
    for (const std::string& text : texts) EXPECT_TRUE(file.CreateLabel(file.GetCurrentExperiment(), text));
    LabelManager* manager = project->GetLabelManager();
    manager->LoadLabelsFromDB();
    manager->SetCurrentLabelIndex(0);
    return manager;
  }

  // Presses the confirmation prompt's button that reads `answer`.
  void Confirm(const std::string& answer) {
    ConfirmationPrompt* prompt = m_core->GetConfirmationPrompt();
    ASSERT_TRUE(prompt->IsShown());
    const ConfirmationPrompt::Shown shown = prompt->GetPending();
    for (int b = 0; b < 3; ++b) {
      if (shown.buttons[static_cast<std::size_t>(b)] == answer) {
        ASSERT_TRUE(prompt->Press(b));
        return;
      }
    }
    FAIL() << "no button reads " << answer;
  }
};

// The widths in pixels text_oracle.py measures for `texts` in the engine's
// first style, over the DejaVu faces the archive carries, at the engine's dpi.
std::vector<int> OracleWidths(const std::vector<std::string>& texts) {
  const TextEngine& engine = TextEngine::GetInstance();
  const std::vector<FontStyle>& styles = engine.GetFontStyles();
  if (styles.empty()) {
    ADD_FAILURE() << "the text engine has no style";
    return {};
  }
  std::vector<int> widths;
  for (const glm::ivec2& size : TestSupport::TextOracleSizes(styles[0], engine.GetDPI().x, texts))
    widths.push_back(size.x);
  return widths;
}

// Each row: "item_root_<i>" sending its place, 90 points further down, its
// text on one line (a line break shown as a blank, a text wider than 850
// pixels cut at a code point and ending "..."), the delete button sending
// its place, the current row in the card's colour; the list as long as
// its rows.
TEST_F(LabelMenuTest, TheRowsShowTheTextsInOrderWithTheCurrentOneHighlighted) {
  const std::string wide = "\xc3\xa9" + std::string(300, 'W') + "\xe2\x82\xac";
  LabelManager* manager = Open({"Nucleus", "Axon", "Glia cell", "two\r\nlines", wide});
  ASSERT_NE(manager, nullptr);
  manager->SetCurrentLabelIndex(2);
  Hand& h = MakeHand(true);
  Element* list = h.List();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->m_children.size(), 5u);
  const glm::vec4 background = ThemeBackground();
  const std::vector<std::string> shown = {"Nucleus", "Axon", "Glia cell", "two lines"};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    Element* item = list->m_children[i].get();
    Element* root = item->GetName() == "item_root_" + std::to_string(i) ? item : item->FindChild("item_root_" + std::to_string(i));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ArgumentOf(root), std::to_string(i));
    EXPECT_EQ(ArgumentOf(item->FindChild("delete_item")), std::to_string(i));
    EXPECT_EQ(TopPt(item), 90.0f * static_cast<float>(i));
    const std::string text = Text(item->FindChild("label_text"));
    if (i < 4) {
      EXPECT_EQ(text, shown[i]);
    } else {
      ASSERT_GT(text.size(), 3u);
      EXPECT_EQ(text.substr(text.size() - 3), "...");
      const std::string kept = text.substr(0, text.size() - 3);
      EXPECT_EQ(wide.compare(0, kept.size(), kept), 0);
      // Whole code points: the cut lies on no continuation byte.
      EXPECT_NE(static_cast<unsigned char>(wide[kept.size()]) & 0xC0, 0x80);
      // FreeType's model of the text engine: what is kept fits, one code
      // point more would not.
      std::size_t next = kept.size() + 1;
      while (next < wide.size() && (static_cast<unsigned char>(wide[next]) & 0xC0) == 0x80) ++next;
      const std::vector<int> widths = OracleWidths({kept, wide.substr(0, next)});
      ASSERT_EQ(widths.size(), 2u);
      EXPECT_LE(widths[0], 850);
      EXPECT_GT(widths[1], 850);
    }
    if (i == 2) {
      EXPECT_TRUE(SameColour(ProxyColour(root), background));
    } else {
      EXPECT_FALSE(SameColour(ProxyColour(root), background));
    }
  }
  auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(list);
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->GetScrollLength(), 450.0f);
  EXPECT_EQ(scroll->GetSnapStep(), 90.0f);
}

// A choice on one panel is the manager's current text, clamped into the
// list, and both panels show it at their next updates; each panel clears
// only its own flag. Arguments that are no whole decimal are refused.
TEST_F(LabelMenuTest, AChoiceReHighlightsBothPanels) {
  LabelManager* manager = Open();
  ASSERT_NE(manager, nullptr);
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  const glm::vec4 background = ThemeBackground();
  struct Case {
    const char* argument;
    int want;
  } cases[] = {{"1", 1}, {"7", 2}, {"-1", 0}, {"2", 2}, {"x", 2}, {"1.5", 2}, {"", 2}, {" 1", 2}, {"99999999999", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    manager->SetAreMenusDirty({false, false});
    left.Send("select_label", c.argument);
    EXPECT_EQ(manager->GetCurrentLabelIndex(), c.want);
    right.menu->Update(0.01f);
    left.menu->Update(0.01f);
    EXPECT_EQ(manager->GetAreMenusDirty(), std::make_pair(false, false));
    for (Hand* h : {&right, &left}) {
      for (int i = 0; i < 3; ++i) {
        Element* root = VF::GUI::FindChild(h->List(), "item_root_" + std::to_string(i));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(SameColour(ProxyColour(root), background), i == c.want) << i;
      }
    }
  }
  // A right-only flag is cleared by the right panel alone.
  manager->SetAreMenusDirty({true, false});
  left.menu->Update(0.01f);
  EXPECT_EQ(manager->GetAreMenusDirty(), std::make_pair(true, false));
  right.menu->Update(0.01f);
  EXPECT_EQ(manager->GetAreMenusDirty(), std::make_pair(false, false));
}

// "delete_label" asks first; "Delete" removes the text the row showed and
// its placed copies (the manager reloaded from the store), keeping the
// same text current when one above it went; "Cancel" keeps everything. A
// delete whose row changed meanwhile removes the text it showed, or
// nothing when that text is gone; rows outside the list are refused.
TEST_F(LabelMenuTest, DeletePromptsAndRemovesTheShownTextAndItsCopies) {
  LabelManager* manager = Open();
  ASSERT_NE(manager, nullptr);
  Hand& h = MakeHand(true);
  ConfirmationPrompt* prompt = m_core->GetConfirmationPrompt();
  ASSERT_NE(prompt, nullptr);
  for (int i = 0; i < 3; ++i) {
    manager->SetCurrentLabelIndex(i);
    manager->PlaceLabel(glm::vec3(0.01f * static_cast<float>(i), 0.0f, 0.0f), 0.001f);
  }
  manager->SetCurrentLabelIndex(2);
  h.menu->RefreshMenu();

  h.Send("delete_label", "0");
  ASSERT_TRUE(prompt->IsShown());
  EXPECT_EQ(prompt->GetPending().title, "Delete this label?");
  EXPECT_EQ(prompt->GetPending().message, "This will also delete all placed copies of this label.");
  Confirm("Cancel");
  EXPECT_EQ(manager->GetAvailableLabelsSize(), 3u);

  h.Send("delete_label", "0");
  Confirm("Delete");
  EXPECT_EQ(manager->GetAvailableLabels(), (std::vector<std::string>{"Axon", "Glia cell"}));
  EXPECT_EQ(manager->GetCurrentLabelIndex(), 1);
  EXPECT_EQ(manager->GetAvailableLabels()[1], "Glia cell");
  for (const LabelManager::PlacedLabelInfo& p : manager->GetPlacedLabels()) EXPECT_NE(p.text, "Nucleus");
  EXPECT_EQ(manager->GetPlacedLabels().size(), 2u);
  EXPECT_EQ(manager->GetAreMenusDirty(), std::make_pair(true, true));

  // The row showed "Axon" (row 0 after the refresh); the list changes
  // before "Delete": "Axon" goes, not what row 0 holds by then.
  h.menu->Update(0.01f);
  h.Send("delete_label", "0");
  ProjectIO::Project file = m_project->GetProjectFile();
  ASSERT_TRUE(file.CreateLabel(file.GetCurrentExperiment(), "Axon"));  // moves "Axon" to the end
  ASSERT_TRUE(file.CreateLabel(file.GetCurrentExperiment(), "Dendrite"));
  manager->LoadLabelsFromDB();
  ASSERT_EQ(manager->GetAvailableLabels(), (std::vector<std::string>{"Glia cell", "Axon", "Dendrite"}));
  Confirm("Delete");
  EXPECT_EQ(manager->GetAvailableLabels(), (std::vector<std::string>{"Glia cell", "Dendrite"}));
  // The shown text gone meanwhile: nothing is deleted.
  h.menu->RefreshMenu();
  h.Send("delete_label", "0");
  ASSERT_TRUE(file.DeleteLabel(file.GetCurrentExperiment(), "Glia cell"));
  manager->LoadLabelsFromDB();
  Confirm("Delete");
  EXPECT_EQ(manager->GetAvailableLabels(), std::vector<std::string>{"Dendrite"});

  // Rows that are not there, and arguments that are no row: no prompt.
  h.menu->RefreshMenu();
  for (const char* argument : {"1", "-1", "x", "", "0x0", "+0"}) {
    SCOPED_TRACE(argument);
    h.Send("delete_label", argument);
    EXPECT_FALSE(prompt->IsShown());
  }
  // A "Delete" after the panel went does nothing.
  h.Send("delete_label", "0");
  m_hands.clear();
  Confirm("Delete");
  EXPECT_EQ(manager->GetAvailableLabels(), std::vector<std::string>{"Dendrite"});
}

// "clear_labels" asks on the menus' prompt; "Delete" removes every placed
// label and keeps the texts.
TEST_F(LabelMenuTest, ClearLabelsRemovesEveryPlacedLabelAfterThePrompt) {
  LabelManager* manager = Open();
  ASSERT_NE(manager, nullptr);
  Hand& h = MakeHand(true);
  for (int i = 0; i < 3; ++i) manager->PlaceLabel(glm::vec3(0.01f * static_cast<float>(i), 0.0f, 0.0f), 0.001f);
  h.Send("clear_labels");
  Answer("Cancel");
  EXPECT_EQ(manager->GetPlacedLabels().size(), 3u);
  h.Send("clear_labels");
  Answer("Delete");
  EXPECT_TRUE(manager->GetPlacedLabels().empty());
  EXPECT_EQ(manager->GetAvailableLabelsSize(), 3u);
}

// "showLabels" is stored with or without a project; outside torch mode
// the panel writes its hint and its add button takes no presses, in torch
// mode it keeps both and "add_label" opens the dictation.
TEST_F(LabelMenuTest, ShowOptionHintAndTorchMode) {
  for (const bool on : {false, true}) {
    Hand& h = MakeHand(true);
    h.Send("showLabels", "", on);
    EXPECT_EQ(ConfigManager::GetBoolVariable("showLabels"), on);
    h.menu->RefreshMenu();
    EXPECT_EQ(Checked(h.Find("check_showLabels")), on);
    EXPECT_TRUE(h.List()->m_children.empty());
  }
  m_hands.clear();
  Hand& desktop = MakeHand(true);
  EXPECT_EQ(Text(desktop.Find("label_text")),
            "Add labels from the 2D interface via<n>Project > Labels.<n> <n>These labels can be placed in the data<n>"
            "using this tool.");
  ASSERT_NE(desktop.Find("add_label_button"), nullptr);

  LabelManager* manager = Open();
  ASSERT_NE(manager, nullptr);
  m_core->SetTorchMode(true);
  Hand& torch = MakeHand(false);
  EXPECT_EQ(Text(torch.Find("label_text")), "Dictate a new label text:");
  torch.Send("add_label");
  VoicePrompt* voice = m_core->GetVoicePrompt();
  ASSERT_TRUE(voice->IsShown());
  voice->TypeText("Myelin:sheath");
  ASSERT_TRUE(voice->PressSave());
  EXPECT_EQ(manager->GetAvailableLabels().back(), "Myelinsheath");
  EXPECT_EQ(manager->GetCurrentLabelIndex(), 3);
  m_core->SetTorchMode(false);
}

// 10,000 texts: the list builds every row and scrolls their length.
TEST_F(LabelMenuTest, TenThousandTextsBuildAndScroll) {
  LabelManager* manager = Open({});
  ASSERT_NE(manager, nullptr);
  std::vector<std::string> texts;
  for (int i = 0; i < 10000; ++i) texts.push_back("label " + std::to_string(i));
  manager->LoadLabels(texts);
  Hand& h = MakeHand(true);
  ASSERT_EQ(h.List()->m_children.size(), 10000u);
  EXPECT_EQ(dynamic_cast<VF::GUI::ScrollWindow*>(h.List())->GetScrollLength(), 900000.0f);
  EXPECT_NE(VF::GUI::FindChild(h.List(), "item_root_9999"), nullptr);
}

}  // namespace
