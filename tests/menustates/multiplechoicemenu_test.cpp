// The multiple-choice menu on the application's full Core, pushed and filled
// as a learning module's exercise does: a new menu only when the top state
// is not one, then the callback and the question. The items as filled; the
// layout by the wrapped texts against scripts/multiplechoicemenu_layout.py
// (the templates read by xml.etree, the independent layout model, and
// python3-freetype's model of the text engine's wrap on the same font files
// and sizes); a question refilled into a menu already shown; texts whose
// markup the label could not draw whole; choosing, highlighting and
// submitting through pointer presses on the laid-out screen; and the drawn
// menu read back: the chosen answer's panel in "AccentSolid", the question's
// number and the answers read by tesseract.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/vec2.hpp>
#include <glm/common.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "menucoretest.h"
#include "menuscreentest.h"
#include "menustates/menustatemachine.h"
#include "menustates/multiplechoicemenustate.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vftextengine/textengine.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

namespace fs = std::filesystem;
using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using Strings = std::vector<std::string>;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The first layout value of that side; NaN when there is none.
float LayoutOf(const Element* element, LayoutSide side, LayoutUnit unit = LayoutUnit::Pt) {
  if (element == nullptr) return std::nanf("");
  for (const VF::GUI::LayoutValue& value : element->m_layout)
    if (value.side == side) return value.unit == unit ? value.value : std::nanf("");
  return std::nanf("");
}

std::string LabelText(Element* item, const std::string& name) {
  auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(item, name));
  return label != nullptr ? label->GetText() : "(no label " + name + ")";
}

bool Subscribed(Element* element) {
  auto* button = dynamic_cast<VF::GUI::PointerElement*>(element);
  return button != nullptr &&
         static_cast<VF::EventReceiver<VF::BasicEvents::GUIPointerButton>&>(*button).GetEventManager() != nullptr;
}

// A proxy's colour (linear light) as the theme's sRGB bytes.
glm::ivec4 Bytes(const glm::vec4& linear) {
  glm::ivec4 bytes;
  for (int c = 0; c < 3; ++c) bytes[c] = static_cast<int>(std::lround(std::pow(linear[c], 1.0f / 2.2f) * 255.0f));
  bytes[3] = static_cast<int>(std::lround(linear[3] * 255.0f));
  return bytes;
}

// What an opaque colour of the theme stores in the view's sRGB target: the
// proxy's linear light (gamma 2.2) through the target's sRGB encoding.
glm::ivec3 Stored(const glm::ivec4& theme) {
  glm::ivec3 stored;
  for (int c = 0; c < 3; ++c) {
    const double light = std::pow(theme[c] / 255.0, 2.2);
    const double encoded = light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1.0 / 2.4) - 0.055;
    stored[c] = static_cast<int>(std::lround(encoded * 255.0));
  }
  return stored;
}

int LargestDifference(const glm::ivec3& a, const glm::ivec3& b) {
  return std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z)});
}

// The theme's colours, as "_ColorVariables.xml" writes them.
const glm::ivec4 k_accentSolid(41, 128, 185, 255);
const glm::ivec4 k_inactiveButton(58, 61, 68, 200);

class MultipleChoiceMenuTest : public MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_display->SetViewVisible(0, true);
  }

  // As the exercise shows a question: a new menu only when the top state is
  // not one already, then its callback and the question.
  MultipleChoiceMenuState* Show(const Strings& answers, const std::string& question, int number, int count,
                                const std::string& current = std::string()) {
    auto* menu = dynamic_cast<MultipleChoiceMenuState*>(m_machine->GetFrontState());
    if (menu == nullptr || menu->GetType() != IState::MultipleChoice)
      menu = m_machine->PushState<MultipleChoiceMenuState>();
    EXPECT_NE(menu->GetRoot(), nullptr);
    menu->SetExercise([this](std::string answer) { m_submitted.push_back(std::move(answer)); });
    menu->FillItems(answers, question, number, count, current);
    return menu;
  }
  void Draw(MultipleChoiceMenuState& menu) {
    MenuScreen::DrawScreen(*m_display, 0, *menu.GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  }
  // Frames as the application runs them, the menu's tick before the view
  // is drawn, until the items have been laid out by their text.
  void Settle(MultipleChoiceMenuState& menu) {
    for (int i = 0; i < 3; ++i) {
      Frame();
      Draw(menu);
    }
  }
  static VF::GUI::ScrollWindow* List(const MultipleChoiceMenuState& menu) {
    return dynamic_cast<VF::GUI::ScrollWindow*>(VF::GUI::FindChild(menu.GetRoot(), "ScrollList"));
  }
  static Element* Item(const MultipleChoiceMenuState& menu, std::size_t index) {
    VF::GUI::ScrollWindow* list = List(menu);
    return list != nullptr && index < list->m_children.size() ? list->m_children[index].get() : nullptr;
  }
  static Element* Submit(const MultipleChoiceMenuState& menu) {
    return VF::GUI::FindChild(menu.GetRoot(), "SubmitButton");
  }
  static bool SubmitTakesPresses(const MultipleChoiceMenuState& menu) {
    auto* button = dynamic_cast<VF::GUI::PointerElement*>(Submit(menu));
    return button != nullptr && button->m_inputEnabled;
  }
  // A press of the pointer at the element's centre on the laid-out screen.
  void Press(const Element& element) {
    PointerAt(element.m_centre);
    Button(true);
    Button(false);
  }

  // What the script expects of the list for this question; `shown` gives
  // the texts the labels are to draw before wrapping (the answers unless a
  // case says otherwise).
  Json::Value Model(const std::string& question, int number, int count, const Strings& shown,
                    const fs::path& resources = fs::path(VOXMIRA_RESOURCES_DIR)) {
    Json::Value request(Json::objectValue);
    request["resources"] = resources.string();
    const ViewSurface surface = m_display->GetSurface(0);
    request["surface"]["width"] = surface.width;
    request["surface"]["height"] = surface.height;
    request["surface"]["aspect"] = surface.aspect;
    request["surface"]["pointsPerPixel"].append(surface.pointToPixel.x);
    request["surface"]["pointsPerPixel"].append(surface.pointToPixel.y);
    request["question"] = Hex(question);
    request["number"] = number;
    request["count"] = count;
    request["answers"] = Json::Value(Json::arrayValue);
    for (const std::string& text : shown) request["answers"].append(Hex(text));
    return TestSupport::RunScriptOracle("multiplechoicemenu_layout.py", "", request);
  }

  // The laid-out list against the model: texts, heights, tops, the list's
  // length and step, and the panels' widths.
  void ExpectLaidOutAs(const MultipleChoiceMenuState& menu, const Json::Value& model) {
    VF::GUI::ScrollWindow* list = List(menu);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->m_children.size(), model["items"].size());
    for (std::size_t i = 0; i < list->m_children.size(); ++i) {
      SCOPED_TRACE("item " + std::to_string(i));
      Element* item = list->m_children[i].get();
      const Json::Value& want = model["items"][static_cast<Json::ArrayIndex>(i)];
      const bool question = i == 0;
      EXPECT_EQ(LabelText(item, question ? "QuestionLabel" : "ButtonLabel"), FromHex(want["text"].asString()));
      const float height = want["height"].asFloat();
      EXPECT_EQ(LayoutOf(item->FindChild(question ? "QuestionItem" : "MultipleChoiceItem"), LayoutSide::Height),
                height);
      EXPECT_EQ(LayoutOf(item->FindChild("Gray"), LayoutSide::Height), height);
      if (!question) {
        EXPECT_EQ(LayoutOf(item->FindChild("ThumbnailContainer"), LayoutSide::Height), height);
      }
      EXPECT_EQ(LayoutOf(item, LayoutSide::Top), want["top"].asFloat());
      EXPECT_TRUE(want["drawnWhole"].asBool()) << "the label's markup stops short of the end of its text";
      // Clear of the scroll bar strip along the list's right edge.
      const Element* panel = item->FindChild(question ? "QuestionItem" : "MultipleChoiceItem");
      EXPECT_LT(panel->m_centre.x + panel->m_halfSize.x, list->m_centre.x + list->m_halfSize.x - 0.1f);
      const float width = 2.0f * item->FindChild("Gray")->m_halfSizePixels.x;
      EXPECT_NEAR(width, model["widths"][question ? "question" : "answer"].asFloat(), 0.01f);
    }
    EXPECT_EQ(list->GetScrollLength(), model["scrollLength"].asFloat());
    EXPECT_NEAR(list->GetSnapStep(), model["snapStep"].asFloat(), 1e-3f);
  }

  // The view as drawn, for a look, when VOXMIRA_KEEP_PICTURES names a folder.
  void KeepPicture(const std::string& name) {
    if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES"))
      MenuScreen::SaveViewPng(*m_display, 0, fs::path(keep) / (name + ".png"));
  }

  Strings m_submitted;
};

// The items as FillItems leaves them, before any frame: the question first,
// one answer item per answer 85 points apart from the list's top, each
// lettered and carrying its answer; the letters run on past "Z" as the
// model's character set does.
TEST_F(MultipleChoiceMenuTest, FillsTheQuestionAndOneLetteredItemPerAnswer) {
  Strings many;
  for (int i = 0; i < 70; ++i) many.push_back("Answer " + std::to_string(i));
  const std::vector<Strings> cases = {{}, {"Red", "Green", "Blue"}, many};
  for (const Strings& answers : cases) {
    SCOPED_TRACE(std::to_string(answers.size()) + " answers");
    MultipleChoiceMenuState* menu = Show(answers, "Which colour?", 1, 3);
    EXPECT_EQ(menu->GetType(), 10);
    EXPECT_TRUE(menu->HasMenuScreen());
    EXPECT_EQ(m_machine->GetFrontState(), menu);
    VF::GUI::ScrollWindow* list = List(*menu);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->m_children.size(), answers.size() + 1);
    EXPECT_EQ(list->GetScrollLength(), 85.0f * static_cast<float>(answers.size() + 1));
    EXPECT_EQ(list->GetSnapStep(), 85.0f);
    EXPECT_NE(Item(*menu, 0)->FindChild("QuestionItem"), nullptr);
    const Json::Value model = Model("Which colour?", 1, 3, answers);
    for (std::size_t i = 0; i <= answers.size(); ++i) {
      SCOPED_TRACE("item " + std::to_string(i));
      const Element& item = *list->m_children[i];
      ASSERT_EQ(item.m_layout.size(), 3u);
      const float top = 85.0f * static_cast<float>(i);
      const LayoutSide sides[] = {LayoutSide::Left, LayoutSide::Top, LayoutSide::Right};
      const LayoutUnit units[] = {LayoutUnit::Abs, LayoutUnit::Pt, LayoutUnit::Abs};
      const float values[] = {0.0f, top, 0.0f};
      for (std::size_t v = 0; v < 3; ++v) {
        EXPECT_EQ(item.m_layout[v].side, sides[v]);
        EXPECT_EQ(item.m_layout[v].unit, units[v]);
        EXPECT_EQ(item.m_layout[v].value, values[v]);
      }
      if (i == 0) continue;
      Element* row = list->m_children[i].get();
      auto* button = dynamic_cast<VF::GUI::PointerElement*>(row->FindChild("MultipleChoiceItem"));
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->m_action, "multiple_choice_action");
      EXPECT_EQ(button->m_argument, answers[i - 1]);
      EXPECT_TRUE(Subscribed(button));
      const std::string letter = FromHex(model["letters"][static_cast<Json::ArrayIndex>(i - 1)].asString());
      EXPECT_EQ(LabelText(row, "ThumbnailText"), "<b>" + letter + "</b>");
    }
  }
  // The letters the table above relies on, spelled out.
  EXPECT_EQ(MultipleChoiceMenuState::AnswerLetter(0), "A");
  EXPECT_EQ(MultipleChoiceMenuState::AnswerLetter(25), "Z");
  EXPECT_EQ(MultipleChoiceMenuState::AnswerLetter(26), "[");
  EXPECT_EQ(MultipleChoiceMenuState::AnswerLetter(32), "a");
  EXPECT_EQ(MultipleChoiceMenuState::AnswerLetter(100), "\xc2\xa5");
}

// Once the frame has laid the items out, each is wrapped to its panel and
// sized by its lines: 65 points and 30 more per "<n>", 20 points apart from
// 10 points down. A question of three lines is 125 points high, a one-line
// answer 65; empty answers, long ones, words wider than a line, markup and
// multi-byte text wrap as the model wraps them.
TEST_F(MultipleChoiceMenuTest, LaysTheItemsOutByTheirWrappedText) {
  const std::string question =
      "A cell biologist stains a culture with a dye that marks the inner membrane of one organelle and sees a "
      "branched network that fuses and divides over the course of an hour. Which organelle is she looking at, given "
      "that it also holds its own small circular genome?";
  std::string thousands;
  for (int i = 0; i < 1700; ++i) thousands += "lorem ";
  const Strings answers = {
      "Mitochondria",
      "",
      "The endoplasmic reticulum, which in most cells forms a continuous membrane system with the outer membrane of "
      "the nuclear envelope and folds into sheets and tubules",
      std::string(300, 'x'),
      std::string(400, 'i'),  // narrow letters: the cut moves with every few pixels of width
      "<b>Golgi</b> apparatus with <c#ff0000ff>red</c> and <i>italic</i> words",
      "\xce\xa9mega \xe2\x82\xac uro caf\xc3\xa9 na\xc3\xafve r\xc3\xa9sum\xc3\xa9",
      thousands,
  };
  MultipleChoiceMenuState* menu = Show(answers, question, 2, 5);
  Settle(*menu);
  KeepPicture("multiplechoice_wrapped");
  const Json::Value model = Model(question, 2, 5, answers);
  // The fixtures are what they claim to be.
  ASSERT_EQ(model["items"][0]["height"].asFloat(), 125.0f) << FromHex(model["items"][0]["text"].asString());
  ASSERT_EQ(model["items"][1]["height"].asFloat(), 65.0f);
  ASSERT_GT(model["items"][3]["height"].asFloat(), 65.0f);
  ASSERT_GT(model["items"][4]["height"].asFloat(), 95.0f);
  ExpectLaidOutAs(*menu, model);
}

// The next question of a sequence comes into the menu already shown: its
// items are new and have no width until the frame lays them out, and they
// are wrapped then, not left on one line.
TEST_F(MultipleChoiceMenuTest, ARefilledMenuWrapsItsNextQuestion) {
  MultipleChoiceMenuState* menu = Show({"Yes", "No"}, "Is the sky blue?", 1, 2);
  Settle(*menu);
  ExpectLaidOutAs(*menu, Model("Is the sky blue?", 1, 2, {"Yes", "No"}));

  const std::string question =
      "Light scattered by the molecules of the air is stronger at short wavelengths; which effect of physics "
      "explains why the sky looks blue at noon but red at sunset, and who first described it?";
  const Strings answers = {"Rayleigh scattering, first described by Lord Rayleigh in a series of papers around 1871 "
                           "on the light from the sky and the colours of the sky at different times of the day",
                           "Mie scattering"};
  EXPECT_EQ(Show(answers, question, 2, 2), menu);
  Settle(*menu);
  const Json::Value model = Model(question, 2, 2, answers);
  ASSERT_GT(model["items"][0]["height"].asFloat(), 65.0f);
  ASSERT_GT(model["items"][1]["height"].asFloat(), 65.0f);
  ExpectLaidOutAs(*menu, model);
}

// A list of another size is laid out again at its new width.
TEST_F(MultipleChoiceMenuTest, AListOfAnotherSizeIsLaidOutAgain) {
  const std::string question = "Which of these is a noble gas that glows orange-red in a discharge tube and is used "
                               "in advertising signs?";
  const Strings answers = {"Neon, the second lightest noble gas, named from the Greek word for new", "Argon"};
  MultipleChoiceMenuState* menu = Show(answers, question, 1, 1);
  Settle(*menu);
  ExpectLaidOutAs(*menu, Model(question, 1, 1, answers));

  // The same screen with the list 700 points narrower, for the model too.
  TestSupport::TempDir resources;
  fs::copy(fs::path(VOXMIRA_RESOURCES_DIR) / "fonts", resources / "fonts", fs::copy_options::recursive);
  fs::copy(fs::path(VOXMIRA_RESOURCES_DIR) / "Menus", resources / "Menus", fs::copy_options::recursive);
  const fs::path screen = resources / "Menus" / "MultipleChoiceMenu.xml";
  std::string xml = TestSupport::ReadFileBytes(screen);
  const std::string from = "<position left.pt=\"24\" right.pt=\"24\" top.pt=\"24\" bottom.pt=\"120\"/>";
  const std::size_t at = xml.find(from);
  ASSERT_NE(at, std::string::npos);
  xml.replace(at, from.size(), "<position left.pt=\"24\" right.pt=\"724\" top.pt=\"24\" bottom.pt=\"120\"/>");
  TestSupport::WriteFileBytes(screen, xml);
  List(*menu)->SetLayoutValue(LayoutSide::Right, LayoutUnit::Pt, 724.0f);
  Settle(*menu);
  const Json::Value narrow = Model(question, 1, 1, answers, resources.Path());
  ASSERT_GT(narrow["items"][0]["height"].asFloat(), Model(question, 1, 1, answers)["items"][0]["height"].asFloat());
  ExpectLaidOutAs(*menu, narrow);
}

// An answer of one word of 10,000 characters, one- to three-byte ones:
// cut into lines that each fit the answer's width with "-" after them and
// end where one more character would not, whole characters only, nothing
// lost; the item sized by its lines and the items after it placed below.
TEST_F(MultipleChoiceMenuTest, AnAnswerOfOneWordOfTenThousandCharactersIsCutToTheWidth) {
  const Strings pattern = {"a", "b", "W", "i", "\xc3\xa9", "m", "\xe2\x82\xac", "x", "l", "\xce\xa9"};
  std::string word;
  for (int i = 0; i < 10000; ++i) word += pattern[static_cast<std::size_t>(i) % pattern.size()];
  const Strings answers = {"Short", word, "After"};
  MultipleChoiceMenuState* menu = Show(answers, "Which?", 1, 1);
  Settle(*menu);
  const std::string wrapped = LabelText(Item(*menu, 2), "ButtonLabel");

  const Json::Value request = Model("Which?", 1, 1, {"Short"});
  Json::Value cuts(Json::objectValue);
  cuts["resources"] = std::string(VOXMIRA_RESOURCES_DIR);
  const ViewSurface surface = m_display->GetSurface(0);
  cuts["surface"]["width"] = surface.width;
  cuts["surface"]["height"] = surface.height;
  cuts["surface"]["aspect"] = surface.aspect;
  cuts["surface"]["pointsPerPixel"].append(surface.pointToPixel.x);
  cuts["surface"]["pointsPerPixel"].append(surface.pointToPixel.y);
  cuts["cuts"]["word"] = Hex(word);
  cuts["cuts"]["wrapped"] = Hex(wrapped);
  const Json::Value verdict = TestSupport::RunScriptOracle("multiplechoicemenu_layout.py", "", cuts);
  ASSERT_TRUE(verdict.isMember("faults")) << verdict.toStyledString();
  EXPECT_EQ(verdict["faults"].size(), 0u) << verdict["faults"].toStyledString();
  const int lines = verdict["lines"].asInt();
  // About a line's worth of characters per line: tens of lines, not one.
  EXPECT_GT(lines, 50);

  const float height = 65.0f + 30.0f * static_cast<float>(lines - 1);
  EXPECT_EQ(LayoutOf(Item(*menu, 2)->FindChild("MultipleChoiceItem"), LayoutSide::Height), height);
  EXPECT_EQ(LayoutOf(Item(*menu, 2)->FindChild("ThumbnailContainer"), LayoutSide::Height), height);
  // The word's item follows "Short", which the model lays out.
  const float secondTop = request["items"][1]["top"].asFloat() + request["items"][1]["height"].asFloat() + 20.0f;
  EXPECT_EQ(LayoutOf(Item(*menu, 2), LayoutSide::Top), secondTop);
  EXPECT_EQ(LayoutOf(Item(*menu, 3), LayoutSide::Top), secondTop + height + 20.0f);
  EXPECT_EQ(List(*menu)->GetScrollLength(), secondTop + height + 20.0f + 65.0f + 20.0f);
}

// Texts whose markup the label could not draw whole: what the labels get
// before wrapping, and the model's wrap of that. A "<" the text engine
// cannot read, or a run closed out of turn, would end the drawn text
// there; it shows as the angle quotation mark instead.
TEST_F(MultipleChoiceMenuTest, TextsThatTheLabelWouldCutShortAreShownWhole) {
  struct Case {
    std::string text;
    std::string shown;
    bool cutAsGiven;  // the label would have stopped short of the end
  };
  const std::string angle = "\xe2\x80\xb9";
  const std::vector<Case> cases = {
      {"3 < 5 and 7 > 2", "3 " + angle + " 5 and 7 > 2", true},
      {"<x>not a tag</x>", angle + "x>not a tag" + angle + "/x>", true},
      {"bold</b> closed out of turn", "bold" + angle + "/b> closed out of turn", true},
      {"<b>open to the end", "<b>open to the end</b>", true},
      {"<b><i>nested</b></i>", "<b><i>nested" + angle + "/b></i></b>", true},
      // Read whole, but in a colour made of what the digits are not.
      {"<c#zz0000ff>bad colour</c>", angle + "c#zz0000ff>bad colour" + angle + "/c>", false},
      {"<c#ffffff99>hint</c> and <n>break", "<c#ffffff99>hint</c> and <n>break", false},
      {std::string("nul\0inside", 10), "nulinside", true},
      {"<", angle, true},
  };
  Strings answers;
  Strings shown;
  for (const Case& c : cases) {
    answers.push_back(c.text);
    shown.push_back(c.shown);
  }
  const std::string question = "Is 1 < 2 </b> true?";
  MultipleChoiceMenuState* menu = Show(answers, question, 1, 1);
  Settle(*menu);
  KeepPicture("multiplechoice_markup");
  const Json::Value model = Model("Is 1 " + angle + " 2 " + angle + "/b> true?", 1, 1, shown);
  ExpectLaidOutAs(*menu, model);
  // The answers as given would have been drawn cut short.
  const Json::Value raw = Model(question, 1, 1, answers);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(raw["items"][static_cast<Json::ArrayIndex>(i + 1)]["drawnWhole"].asBool(), !cases[i].cutAsGiven)
        << cases[i].text;
  // What was chosen and submitted is the answer as the exercise gave it.
  Press(*Item(*menu, 1)->FindChild("MultipleChoiceItem"));
  Frame();
  Draw(*menu);
  Press(*Submit(*menu));
  EXPECT_EQ(m_submitted, Strings{cases[0].text});
}

// Choosing and submitting through presses on the laid-out screen: the
// chosen answer's panel and letter in "AccentSolid", the others in
// "InactiveButton"; equal answers highlighted together; the submit button
// taking presses only while an answer is chosen, and the callback given the
// chosen text, also when it is submitted again.
TEST_F(MultipleChoiceMenuTest, ChoosingHighlightsAndSubmittingSendsTheChosenText) {
  const Strings answers = {"Red", "Green", "Red", "Blue"};
  MultipleChoiceMenuState* menu = Show(answers, "Which colour?", 1, 1);
  Settle(*menu);
  const auto highlighted = [&] {
    std::vector<bool> on;
    for (std::size_t i = 1; i <= answers.size(); ++i) {
      Element* item = Item(*menu, i);
      const glm::ivec4 gray = Bytes(item->FindChild("Gray")->GetProxy().GetColor());
      const glm::ivec4 thumbnail = Bytes(item->FindChild("ThumbnailContainer")->GetProxy().GetColor());
      EXPECT_EQ(gray, thumbnail) << "item " << i;
      EXPECT_TRUE(gray == k_accentSolid || gray == k_inactiveButton) << "item " << i;
      on.push_back(gray == k_accentSolid);
    }
    return on;
  };
  EXPECT_EQ(highlighted(), (std::vector<bool>{false, false, false, false}));
  EXPECT_FALSE(SubmitTakesPresses(*menu));
  EXPECT_EQ(Bytes(Submit(*menu)->GetProxy().GetColor()), k_inactiveButton);
  // Its press is not taken; the action alone, from elsewhere, sends nothing.
  Press(*Submit(*menu));
  Send("submit_action");
  EXPECT_EQ(m_submitted, Strings{});
  // The question item is no answer.
  EXPECT_EQ(Bytes(Item(*menu, 0)->FindChild("QuestionItem")->GetProxy().GetColor()), glm::ivec4(32, 35, 44, 235));

  struct Step {
    std::size_t press;  // item pressed, 1 for the first answer
    std::vector<bool> highlighted;
  };
  const std::vector<Step> steps = {
      {2, {false, true, false, false}},
      {1, {true, false, true, false}},   // the two "Red" together
      {3, {true, false, true, false}},   // the other "Red": the same choice
      {1, {true, false, true, false}},   // the chosen one again keeps it
      {4, {false, false, false, true}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("press on item " + std::to_string(step.press));
    Press(*Item(*menu, step.press)->FindChild("MultipleChoiceItem"));
    Frame();
    Draw(*menu);
    EXPECT_EQ(highlighted(), step.highlighted);
    EXPECT_TRUE(SubmitTakesPresses(*menu));
    EXPECT_EQ(Bytes(Submit(*menu)->GetProxy().GetColor()), k_accentSolid);
  }
  Press(*Submit(*menu));
  Frame();
  Draw(*menu);
  // Still chosen after the submit: a second one sends it again.
  EXPECT_EQ(highlighted(), (std::vector<bool>{false, false, false, true}));
  Press(*Submit(*menu));
  EXPECT_EQ(m_submitted, (Strings{"Blue", "Blue"}));
}

// The answer the exercise holds from an earlier submit starts chosen: its
// items highlighted and the submit button taking presses from the first
// frame; an empty one leaves every item inactive, an empty answer too.
TEST_F(MultipleChoiceMenuTest, TheExercisesCurrentAnswerStartsChosen) {
  struct Case {
    std::string current;
    std::vector<bool> highlighted;
    bool submit;
  };
  // The third answer is empty: nothing chosen is never shown as choosing it.
  const std::vector<Case> cases = {
      {"", {false, false, false}, false},
      {"Two", {false, true, false}, true},
      {"Ten", {false, false, false}, true},  // no longer among the answers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("current answer \"" + c.current + "\"");
    MultipleChoiceMenuState* menu = Show({"One", "Two", ""}, "How many?", 1, 1, c.current);
    Frame();
    std::vector<bool> on;
    for (std::size_t i = 1; i <= 3; ++i)
      on.push_back(Bytes(Item(*menu, i)->FindChild("Gray")->GetProxy().GetColor()) == k_accentSolid);
    EXPECT_EQ(on, c.highlighted);
    EXPECT_EQ(SubmitTakesPresses(*menu), c.submit);
    Draw(*menu);
    m_submitted.clear();
    Press(*Submit(*menu));
    EXPECT_EQ(m_submitted, c.submit ? Strings{c.current} : Strings{});
  }
}

// The callback is replaced by the next SetExercise; without one a submit
// is logged and goes nowhere; unknown actions are logged as every menu logs
// them and change nothing.
TEST_F(MultipleChoiceMenuTest, CallbacksAndUnknownActions) {
  MultipleChoiceMenuState* menu = m_machine->PushState<MultipleChoiceMenuState>();
  menu->FillItems({"Left", "Right"}, "Which way?", 1, 1, "Left");
  {
    TestSupport::LogCapture log;
    Send("submit_action");
    EXPECT_TRUE(log.Has("submitted to no exercise")) << log.Text();
  }
  Strings first;
  Strings second;
  menu->SetExercise([&](std::string answer) { first.push_back(answer); });
  menu->SetExercise([&](std::string answer) { second.push_back(answer); });
  Send("multiple_choice_action", "Right");
  Send("submit_action");
  EXPECT_EQ(first, Strings{});
  EXPECT_EQ(second, Strings{"Right"});

  TestSupport::LogCapture log;
  Send("no_such_action", "x");
  EXPECT_TRUE(log.Has("Unknown event: no_such_action")) << log.Text();
  EXPECT_TRUE(log.Has("File:")) << log.Text();
  Send("submit_action");
  EXPECT_EQ(second, (Strings{"Right", "Right"}));
}

// The exercise ends from its callback on the last submit: it pops the menu
// while the menu's own handler runs, and the state beneath is on top at the
// next frame, with the menu deleted (AddressSanitizer sees any use after).
TEST_F(MultipleChoiceMenuTest, TheExerciseMayPopTheMenuFromItsCallback) {
  MultipleChoiceMenuState* menu = Show({"Up", "Down"}, "Which way?", 3, 3, "Down");
  IState* beneath = nullptr;
  menu->SetExercise([&](std::string answer) {
    m_submitted.push_back(answer);
    m_machine->PopState();
  });
  Settle(*menu);
  const std::weak_ptr<void> alive = menu->GetLifeToken();
  Press(*Submit(*menu));
  EXPECT_EQ(m_submitted, Strings{"Down"});
  Frame();
  beneath = m_machine->GetFrontState();
  EXPECT_NE(beneath, nullptr);
  EXPECT_NE(beneath->GetType(), IState::MultipleChoice);
  EXPECT_TRUE(alive.expired());
  // Nothing of the menu hears the screen's actions any more.
  Send("submit_action");
  Send("multiple_choice_action", "Up");
  Frame();
  EXPECT_EQ(m_submitted, Strings{"Down"});
}

// The drawn menu: the question's number and text and the answers as
// tesseract reads them, the chosen answer's panel in "AccentSolid" beside
// the others', and the screen's own panels as the menu screen harness
// places and colours them.
TEST_F(MultipleChoiceMenuTest, TheDrawnMenuShowsTheQuestionAndItsAnswers) {
  const Strings answers = {"Mercury", "Venus", "Earth", "Mars"};
  MultipleChoiceMenuState* menu = Show(answers, "Which planet is closest to the Sun?", 2, 5, "Mercury");
  Settle(*menu);
  const fs::path folder = m_dir / "picture";
  fs::create_directories(folder);

  MenuScreen::Screen screen;
  screen.menu = MenuScreen::ResourceFile("Menus/MultipleChoiceMenu.xml");
  screen.colours["SubmitButton"] = k_accentSolid;
  screen.samples["SubmitButton"] = glm::vec2(0.06f, 0.5f);
  screen.samples["Background"] = glm::vec2(0.5f, 0.995f);
  screen.check = {"Background", "SubmitButton"};
  const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_display, 0, folder);
  MenuScreen::ExpectShown(screen, verdicts);

  std::vector<glm::ivec4> boxes;
  boxes.push_back(MenuScreen::LabelInkBox(*dynamic_cast<VF::GUI::Label*>(Item(*menu, 0)->FindChild("QuestionLabel"))));
  for (std::size_t i = 1; i <= answers.size(); ++i)
    boxes.push_back(MenuScreen::LabelInkBox(*dynamic_cast<VF::GUI::Label*>(Item(*menu, i)->FindChild("ButtonLabel"))));
  const Strings read = MenuScreen::ReadBoxes(folder / "view0.png", boxes);
  Strings expected = {"Q 2/5: Which planet is closest to the Sun?"};
  expected.insert(expected.end(), answers.begin(), answers.end());
  EXPECT_EQ(read, expected);

  // Beside each answer's text, the panel's colour as drawn.
  const VF::FBO* target = m_display->GetFrameBuffer(0);
  ASSERT_NE(target, nullptr);
  std::vector<unsigned char> pixels(static_cast<std::size_t>(target->m_width) * target->m_height * 4);
  glBindTexture(GL_TEXTURE_2D, target->m_colorTexture->GetName());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  std::vector<glm::ivec3> panels;
  for (std::size_t i = 1; i <= answers.size(); ++i) {
    const glm::ivec4 rect = MenuScreen::PixelRect(*m_display, 0, *Item(*menu, i)->FindChild("Gray"));
    const int x = rect.z - 60;  // right of any text of these answers
    const int y = (rect.y + rect.w) / 2;
    // Rows counted from the bottom in the texture.
    const std::size_t at = (static_cast<std::size_t>(target->m_height - 1 - y) * target->m_width + x) * 4;
    panels.emplace_back(pixels[at], pixels[at + 1], pixels[at + 2]);
  }
  EXPECT_LE(LargestDifference(panels[0], Stored(k_accentSolid)), 4) << panels[0].x << "," << panels[0].y;
  for (std::size_t i = 1; i < panels.size(); ++i) {
    EXPECT_EQ(panels[i], panels[1]) << "answer " << i;
    EXPECT_GT(LargestDifference(panels[i], Stored(k_accentSolid)), 40) << "answer " << i;
  }
  if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES"))
    fs::copy_file(folder / "view0.png", fs::path(keep) / "multiplechoice.png", fs::copy_options::overwrite_existing);
}

}  // namespace

namespace {

// With nothing chosen the drawn submit button is in "InactiveButton" over
// the screen's background, as the menu screen harness composites it, and a
// press on it sends nothing.
TEST_F(MultipleChoiceMenuTest, TheDrawnSubmitButtonIsInactiveWithNothingChosen) {
  MultipleChoiceMenuState* menu = Show({"Mercury", "Venus"}, "Which planet is closest to the Sun?", 1, 5);
  Settle(*menu);
  const fs::path folder = m_dir / "inactive";
  fs::create_directories(folder);
  MenuScreen::Screen screen;
  screen.menu = MenuScreen::ResourceFile("Menus/MultipleChoiceMenu.xml");
  screen.colours["SubmitButton"] = k_inactiveButton;
  screen.samples["SubmitButton"] = glm::vec2(0.06f, 0.5f);
  screen.check = {"SubmitButton"};
  MenuScreen::ExpectShown(screen, MenuScreen::Check(screen, *m_display, 0, folder));
  Press(*Submit(*menu));
  EXPECT_EQ(m_submitted, Strings{});
}

}  // namespace
