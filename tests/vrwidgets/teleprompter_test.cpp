// The teleprompter on the application's full Core: the hint and the library's
// scripts on its label, the layout against the FreeType model of the text
// engine at 144 dpi, scrolling to its end, single-script mode, the billboard
// against numpy, what it keeps in the configuration, and its bad input.
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "geometryrenderer/geometryrenderer.h"
#include "narration/narrationplayer.h"
#include "projects/fullcoretest.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/narrationplayerprobe.h"
#include "support/scriptoracle.h"
#include "support/teleprompterprobe.h"
#include "support/testfiles.h"
#include "vfframework/vffbo.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/teleprompter.h"

namespace {

struct Model {
  std::string wrapped;
  int height = 0;
  float extent = 0.0f;
};

// The text wrapped and measured by the FreeType model, in the style that
// fonts.xml names.
Model TextModel(const std::string& text, const std::string& style) {
  Json::Value request(Json::objectValue);
  request["text"] = TestSupport::LowerHex(text);
  request["style"] = style;
  request["fonts"] = std::string(VOXMIRA_RESOURCES_DIR) + "/fonts/fonts.xml";
  const Json::Value answer = TestSupport::RunScriptOracle("teleprompter_model.py", "text", request);
  Model model;
  model.wrapped = TestSupport::HexToBytes(answer["wrapped"].asString());
  model.height = answer["size"][1].asInt();
  model.extent = answer["extent"].asFloat();
  return model;
}

class TeleprompterTest : public FullCoreTest {
 protected:
  void SetUp() override {
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_prompter = m_core->GetTeleprompter();
    m_library = m_core->GetTeleprompterScriptLibrary();
    ASSERT_NE(m_prompter, nullptr);
    ASSERT_NE(m_library, nullptr);
    // As the application does once its window is up.
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
  }
  void TearDown() override {
    if (m_library != nullptr)
      for (const std::string& name : m_prompter->GetScriptNames()) m_library->RemoveScript(name);
    ConfigManager::m_variables.SetInt("teleprompterFontSize", 2);
    TextEngine::GetInstance().SetShader(nullptr);
    FullCoreTest::TearDown();
  }
  VF::GUI::Label* Text() const {
    return dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(TeleprompterProbe::GetDocument(*m_prompter), "TeleprompterText"));
  }
  VF::GUI::ScrollWindow* List() const {
    return dynamic_cast<VF::GUI::ScrollWindow*>(
        VF::GUI::FindChild(TeleprompterProbe::GetDocument(*m_prompter), "ScrollingList"));
  }
  // One visible frame: update, then draw (the panel's texture exists from
  // the first draw on).
  void Frame(float dt) {
    m_prompter->Update(dt);
    m_prompter->Draw();
  }
  // Three records (one per corner) make a panel.
  std::size_t RoundedPanels() const { return m_core->GetGeometryRenderer()->GetRoundedPlanes().size() / 3; }

  Teleprompter* m_prompter = nullptr;
  TeleprompterScriptLibrary* m_library = nullptr;
};

TEST_F(TeleprompterTest, AnEmptyLibraryShowsTheHintThenTheScriptAddedToIt) {
  ASSERT_NE(Text(), nullptr);
  ASSERT_NE(List(), nullptr);
  EXPECT_EQ(m_prompter->GetScriptName(), "");
  const Model hint = TextModel(Teleprompter::k_hint, "Regular");
  EXPECT_EQ(Text()->GetText(), hint.wrapped);
  EXPECT_NE(hint.wrapped.find("<n>"), std::string::npos) << "the hint is wider than the panel";

  const std::string talk = "Good morning. Today we look at the hippocampus in three dimensions.";
  ASSERT_TRUE(m_library->CreateScript("talk", talk.c_str()));
  // Hidden, nothing reloads.
  m_prompter->Update(0.011f);
  EXPECT_EQ(m_prompter->GetScriptName(), "");
  m_prompter->SetVisible(true);
  m_prompter->Update(0.011f);
  EXPECT_EQ(m_prompter->GetScriptName(), "talk");
  EXPECT_EQ(Text()->GetText(), TextModel(talk, "Regular").wrapped);
  EXPECT_FALSE(m_library->GetIsDirty());
  EXPECT_EQ(m_prompter->GetScriptNames(), std::vector<std::string>{"talk"});
}

// The script's text reaches the label as UTF-8 whatever the process locale,
// which stays as it was (other threads convert text meanwhile).
TEST_F(TeleprompterTest, AUtf8ScriptIsShownAsWrittenAndTheProcessLocaleIsLeftAlone) {
  const std::string greeting = "Gr\xC3\xBC\xC3\x9F" "e aus \xE6\x9D\xB1\xE4\xBA\xAC";
  ASSERT_TRUE(m_library->CreateScript("greeting", greeting.c_str()));
  const std::string before = std::setlocale(LC_ALL, nullptr);
  m_prompter->SetScript("greeting");
  EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), before);
  // The wrap ends its last line with the space that would follow a word.
  EXPECT_EQ(Text()->GetText(), greeting + " ");
  EXPECT_EQ(Text()->GetText(), TextModel(greeting, "Regular").wrapped);
  EXPECT_EQ(m_prompter->GetScriptName(), "greeting");
}

// Where en_US.UTF-8 is generated (here made by localedef in a temporary
// folder), the script is converted in it: the same text, the process locale
// untouched.
TEST_F(TeleprompterTest, AScriptIsConvertedInEnUsUtf8WhereTheMachineHasIt) {
  TestSupport::TempDir folder;
  std::string why;
  ASSERT_EQ(TestSupport::RunCommand("localedef -i en_US -f UTF-8 " +
                                        TestSupport::ShellQuote((folder / "en_US.UTF-8").string()) + " 2>&1",
                                    &why),
            0)
      << why;
  ASSERT_EQ(setenv("LOCPATH", folder.Path().c_str(), 1), 0);
  locale_t probe = newlocale(LC_ALL_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
  ASSERT_NE(probe, static_cast<locale_t>(nullptr)) << "en_US.UTF-8 cannot be opened from " << folder.Path();
  freelocale(probe);
  const std::string greeting = "Ã" "bung in æ±äº¬";
  ASSERT_TRUE(m_library->CreateScript("greeting", greeting.c_str()));
  const std::string before = std::setlocale(LC_ALL, nullptr);
  m_prompter->SetScript("greeting");
  unsetenv("LOCPATH");
  EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), before);
  EXPECT_EQ(Text()->GetText(), greeting + " ");
}

TEST_F(TeleprompterTest, TheLayoutEqualsTheModelAndScrollingStopsBeforeTheEnd) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Line " + std::to_string(i) + " of a presenter's script that runs over the width. ";
  ASSERT_TRUE(m_library->CreateScript("long", text.c_str()));
  // Before anything was laid out with a texture, offset and end are both 0.
  EXPECT_TRUE(m_prompter->IsScrolledToEnd());
  m_prompter->SetScript("long");
  for (const int size : {2, 0, 5}) {
    const char* const names[] = {"Large", "Medium", "Regular", "Small", "Smaller", "Smallest"};
    SCOPED_TRACE(names[size]);
    m_prompter->SetFontSize(size);
    m_prompter->Refresh();
    const Model model = TextModel(text, names[size]);
    EXPECT_EQ(Text()->GetText(), model.wrapped);
    EXPECT_EQ(List()->GetScrollLength(), static_cast<float>(model.height));
    float top = -1.0f;
    for (const VF::GUI::LayoutValue& value : Text()->m_layout)
      if (value.side == VF::GUI::LayoutSide::Top && value.unit == VF::GUI::LayoutUnit::Pt) top = value.value;
    EXPECT_FLOAT_EQ(top, model.extent * 0.5f);
  }
  m_prompter->SetFontSize(2);
  m_prompter->Refresh();
  const Model model = TextModel(text, "Regular");

  m_prompter->SetVisible(true);
  m_prompter->SetScrollSpeed(3.0f);
  Frame(0.0f);
  Frame(0.0f);
  // The last line at the window's bottom: the window is the panel (2 units
  // of 200 pixels) less the 80 pixels kept clear of the rounded corners at
  // its top and bottom.
  const float margins = 2.0f * 80.0f / 200.0f;
  const float end = static_cast<float>(model.height) * 2.0f * 0.0025f * 0.998656154f - 1.85534537f + margins;
  EXPECT_FLOAT_EQ(TeleprompterProbe::GetScrollEnd(*m_prompter), end);
  ASSERT_GT(end, 1.0f);
  EXPECT_FALSE(m_prompter->IsScrolledToEnd());
  m_prompter->ToggleScrolling();
  const float dt = 0.1f;
  int frames = 0;
  while (m_prompter->IsScrolling() && frames < 10000) {
    Frame(dt);
    ++frames;
  }
  const float offset = TeleprompterProbe::GetScrollOffset(*m_prompter);
  EXPECT_LT(offset, end);
  EXPECT_GE(offset + dt * 3.0f, end) << "stopped more than one step early";
  EXPECT_EQ(List()->GetScrollOffset(), offset);
  EXPECT_FALSE(m_prompter->IsScrolledToEnd());
  m_prompter->ResetScroll();
  EXPECT_EQ(TeleprompterProbe::GetScrollOffset(*m_prompter), 0.0f);
}

TEST_F(TeleprompterTest, SingleScriptModeSizesThePanelToTheWholeScript) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += "Sentence " + std::to_string(i) + " of the whole script. ";
  ASSERT_TRUE(m_library->CreateScript("whole", text.c_str()));
  m_prompter->SetScript("whole");
  m_prompter->SetVisible(true);
  m_prompter->SetSingleScript(true);
  EXPECT_TRUE(m_prompter->IsSingleScript());
  Frame(0.0f);
  const Model model = TextModel(text, "Regular");
  const int height = static_cast<int>(model.extent * 0.5f + static_cast<float>(model.height));
  EXPECT_EQ(TeleprompterProbe::GetSingleScriptHeight(*m_prompter), static_cast<float>(height));
  int w = 0, h = 0;
  TeleprompterProbe::GetTarget(*m_prompter)->GetSize(w, h);
  EXPECT_EQ(w, 600);
  EXPECT_EQ(h, height);

  // The billboard: three corners turned toward the head, the panel
  // height x 0.0025 m tall.
  m_core->GetVRWorldTransform()->SetHeadPosition({0.4f, -0.3f, 1.7f});
  m_prompter->SetPosition({0.1f, 1.2f, 1.5f});
  const std::size_t before = RoundedPanels();
  Frame(0.0f);
  ASSERT_EQ(RoundedPanels(), before + 1);
  const std::vector<BillboardRecord>& records = m_core->GetGeometryRenderer()->GetRoundedPlanes();
  const BillboardRecord& record = records[records.size() - 3];
  EXPECT_EQ(record.texture, TeleprompterProbe::GetTarget(*m_prompter)->m_colorTexture);
  Json::Value request(Json::objectValue);
  for (float v : {0.1f, 1.2f, 1.5f}) request["position"].append(v);
  const glm::vec3 head = m_core->GetVRWorldTransform()->GetHeadPositionWorld();
  for (int i = 0; i < 3; ++i) request["head"].append(head[i]);
  request["single"] = true;
  request["height"] = height;
  const Json::Value corners = TestSupport::RunScriptOracle("teleprompter_model.py", "billboard", request)["corners"];
  const std::vector<GeometryVertex>& vertices = m_core->GetGeometryRenderer()->GetVertices();
  ASSERT_GE(vertices.size(), static_cast<std::size_t>(record.vertex) + 3);
  for (int c = 0; c < 3; ++c) {
    const GeometryVertex& v = vertices[static_cast<std::size_t>(record.vertex) + static_cast<std::size_t>(c)];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v.position[k], corners[c][k].asFloat(), 1e-5) << c << " " << k;
    EXPECT_EQ(v.size, 0.0025f);
    EXPECT_EQ(v.colour[0] + v.colour[1] + v.colour[2] + v.colour[3], 4 * 255);
  }

  // A head straight above the panel leaves it no way to turn: no panel,
  // rather than corners of no numbers.
  m_core->GetVRWorldTransform()->SetHeadPosition({0.1f, 1.2f, 1.5f});
  const glm::vec3 above = m_core->GetVRWorldTransform()->GetHeadPositionWorld();
  m_prompter->SetPosition(above - glm::vec3(0.0f, 0.0f, 0.8f));
  const std::size_t beforeAbove = RoundedPanels();
  Frame(0.0f);
  EXPECT_EQ(RoundedPanels(), beforeAbove);
  for (const GeometryVertex& v : m_core->GetGeometryRenderer()->GetVertices())
    EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y) && std::isfinite(v.position.z));
}

TEST_F(TeleprompterTest, NothingScrollsOrShowsWhileANarrationPlays) {
  ASSERT_TRUE(m_library->CreateScript("talk", "A short script."));
  m_prompter->SetVisible(true);
  Frame(0.0f);
  Frame(0.0f);
  m_prompter->ToggleScrolling();
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  NarrationPlayerProbe::SetState(narration, 2);
  const std::size_t before = RoundedPanels();
  const float offset = TeleprompterProbe::GetScrollOffset(*m_prompter);
  for (int i = 0; i < 5; ++i) m_prompter->Update(0.1f);
  EXPECT_EQ(RoundedPanels(), before);
  EXPECT_EQ(TeleprompterProbe::GetScrollOffset(*m_prompter), offset);
  NarrationPlayerProbe::SetState(narration, 0);
  m_prompter->Update(0.0f);
  EXPECT_EQ(RoundedPanels(), before + 1);
}

// The conversion empties a text over one bad sequence; the panel shows the
// rest with U+FFFD and says which script it was, once per layout.
TEST_F(TeleprompterTest, AScriptThatIsNotUtf8IsShownWithReplacementsAndOneWarning) {
  ASSERT_TRUE(m_library->CreateScript("broken", "caf\xC3 ok \xFF\xFE end \xE6\x9D"));
  TestSupport::LogCapture log;
  m_prompter->SetScript("broken");
  EXPECT_EQ(Text()->GetText(), "caf\xEF\xBF\xBD ok \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD ");
  EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
  EXPECT_TRUE(log.Has("\"broken\"")) << log.Text();
}

TEST_F(TeleprompterTest, AFontSizeOutsideTheSixStylesIsClampedWithOneWarning) {
  ASSERT_TRUE(m_library->CreateScript("talk", "A short script to size."));
  m_prompter->SetScript("talk");
  TestSupport::LogCapture log;
  m_prompter->SetFontSize(9);
  m_prompter->Refresh();
  m_prompter->Refresh();
  EXPECT_EQ(Text()->GetText(), TextModel("A short script to size.", "Smallest").wrapped);
  EXPECT_EQ(Text()->m_fontStyle, TextEngine::GetInstance().GetFontStyle("Smallest"));
  EXPECT_EQ(log.Count("teleprompterFontSize"), 1u) << log.Text();
  m_prompter->SetFontSize(-3);
  m_prompter->Refresh();
  EXPECT_EQ(Text()->m_fontStyle, TextEngine::GetInstance().GetFontStyle("Large"));
}

std::vector<std::string> WrappedLines(const std::string& wrapped) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (true) {
    const std::string::size_type mark = wrapped.find("<n>", start);
    lines.push_back(wrapped.substr(start, mark == std::string::npos ? std::string::npos : mark - start));
    if (mark == std::string::npos) return lines;
    start = mark + 3;
  }
}

// Scripts of megabytes are laid out whole, each line as the model wraps the
// script's front, and nothing of them is lost; an empty one lays out to
// nothing. A layout that measured a whole word again for each of its lines
// took hours at this size.
TEST_F(TeleprompterTest, ATenMegabyteScriptIsLaidOutWholeAndAnEmptyOneAsNothing) {
  const std::size_t k_size = 10u * 1000u * 1000u;
  {
    SCOPED_TRACE("one word of 10 MB");
    const std::string word(k_size, 'x');
    ASSERT_TRUE(m_library->CreateScript("word", word.c_str()));
    m_prompter->SetScript("word");
    const std::vector<std::string> lines = WrappedLines(TeleprompterProbe::GetWrapped(*m_prompter));
    const std::vector<std::string> front = WrappedLines(TextModel(std::string(200, 'x'), "Regular").wrapped);
    ASSERT_GE(front.size(), 2u);
    ASSERT_GT(lines.size(), k_size / front[0].size());
    std::string joined;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      ASSERT_EQ(lines[i], front[0]) << "line " << i;
      joined.append(lines[i], 0, lines[i].size() - 1);
    }
    joined += lines.back();
    while (!joined.empty() && joined.back() == ' ') joined.pop_back();
    EXPECT_EQ(joined.size(), word.size());
    EXPECT_EQ(joined, word);
  }
  {
    SCOPED_TRACE("10 MB of words");
    std::string text;
    const char* const words[] = {"neuron", "axon", "the", "cortex", "dendritic", "spine.", "Hippocampal"};
    for (int i = 0; text.size() < k_size; ++i) {
      if (i > 0) text += ' ';
      text += words[i % 7];
      if (i % 13 == 0) text += std::to_string(i);
    }
    ASSERT_TRUE(m_library->CreateScript("words", text.c_str()));
    m_prompter->SetScript("words");
    const std::vector<std::string> lines = WrappedLines(TeleprompterProbe::GetWrapped(*m_prompter));
    const std::vector<std::string> front = WrappedLines(TextModel(text.substr(0, text.find(' ', 600)), "Regular").wrapped);
    ASSERT_GE(front.size(), 3u);
    for (std::size_t i = 0; i + 1 < front.size(); ++i) EXPECT_EQ(lines[i], front[i]) << "line " << i;
    std::string joined;
    for (std::string line : lines) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!joined.empty()) joined += ' ';
      joined += line;
    }
    EXPECT_EQ(joined.size(), text.size());
    EXPECT_EQ(joined, text);
    // The label holds the window's lines only, from the first one.
    EXPECT_EQ(TeleprompterProbe::GetFirstShownLine(*m_prompter), 0);
    const std::vector<std::string> shown = WrappedLines(Text()->GetText());
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(Teleprompter::k_shownLines));
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], lines[i]) << "line " << i;
    // The panel shows it and scrolls over all of it.
    m_prompter->SetVisible(true);
    const std::size_t before = RoundedPanels();
    Frame(0.0f);
    Frame(0.0f);
    EXPECT_EQ(RoundedPanels(), before + 1);
    EXPECT_GT(TeleprompterProbe::GetScrollEnd(*m_prompter), static_cast<float>(lines.size()) * 0.005f);
    EXPECT_FALSE(m_prompter->IsScrolledToEnd());
    m_prompter->SetVisible(false);
  }
  {
    SCOPED_TRACE("an empty script");
    ASSERT_TRUE(m_library->CreateScript("empty", ""));
    m_prompter->SetScript("empty");
    const Model model = TextModel("", "Regular");
    EXPECT_EQ(Text()->GetText(), model.wrapped);
    EXPECT_EQ(List()->GetScrollLength(), static_cast<float>(model.height));
    EXPECT_EQ(m_prompter->GetScriptName(), "empty");
  }
}

// The panel's target as drawn last, bottom row first.
std::vector<std::uint8_t> PanelPixels(Teleprompter& prompter) {
  VF::FBO* target = TeleprompterProbe::GetTarget(prompter);
  target->BindRead();
  std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, target->m_width, target->m_height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return pixels;
}

// A long script gives the label only the lines about the window; scrolled
// anywhere, the panel shows exactly what the whole script in the label
// shows there.
TEST_F(TeleprompterTest, ALongScriptsPanelShowsWhatTheWholeScriptWould) {
  std::string talk;
  for (int i = 0; i < 2000; ++i) talk += "Sentence " + std::to_string(i) + " of the long talk goes on. ";
  ASSERT_TRUE(m_library->CreateScript("long", talk.c_str()));
  m_prompter->SetScript("long");
  m_prompter->SetVisible(true);
  Frame(0.0f);
  Frame(0.0f);
  const std::vector<std::string> lines = WrappedLines(TeleprompterProbe::GetWrapped(*m_prompter));
  ASSERT_GT(lines.size(), static_cast<std::size_t>(Teleprompter::k_windowedLines));
  ASSERT_EQ(TeleprompterProbe::GetFirstShownLine(*m_prompter), 0);
  const float end = TeleprompterProbe::GetScrollEnd(*m_prompter);
  ASSERT_GT(end, 10.0f);
  for (const float offset : {0.0f, 0.37f * end, 0.5f * end + 0.013f, end}) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    TeleprompterProbe::SetScrollOffset(*m_prompter, offset);
    Frame(0.0f);
    Frame(0.0f);
    const int first = TeleprompterProbe::GetFirstShownLine(*m_prompter);
    ASSERT_GE(first, 0);
    EXPECT_LE(WrappedLines(Text()->GetText()).size(), static_cast<std::size_t>(Teleprompter::k_shownLines));
    const std::vector<std::uint8_t> windowed = PanelPixels(*m_prompter);
    // The whole script in the label, at line 0's place.
    Text()->SetLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Pt, TeleprompterProbe::GetLabelTop(*m_prompter));
    Text()->SetTextAndStyle(TeleprompterProbe::GetWrapped(*m_prompter), TeleprompterProbe::GetStyle(*m_prompter), false);
    Frame(0.0f);
    ASSERT_EQ(TeleprompterProbe::GetFirstShownLine(*m_prompter), first);
    const std::vector<std::uint8_t> whole = PanelPixels(*m_prompter);
    ASSERT_EQ(windowed.size(), whole.size());
    std::size_t inked = 0;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < whole.size(); i += 4) {
      if (whole[i] > 128) ++inked;
      if (whole[i] != windowed[i] || whole[i + 1] != windowed[i + 1] || whole[i + 2] != windowed[i + 2]) ++differing;
    }
    EXPECT_GT(inked, 1000u) << "no text in the window";
    EXPECT_EQ(differing, 0u);
    TeleprompterProbe::ShowSliceAgain(*m_prompter);
  }
}

// Single-script mode shows every line at once: its label holds them all,
// also past the line count that windows a scrolling panel.
TEST_F(TeleprompterTest, SingleScriptModeKeepsEveryLineOfALongScript) {
  std::string talk;
  for (int i = 0; i < Teleprompter::k_windowedLines + 40; ++i) talk += "Line " + std::to_string(i) + "<n>";
  ASSERT_TRUE(m_library->CreateScript("many", talk.c_str()));
  const int size = m_prompter->GetFontSize();
  // The smallest style keeps the whole script's panel within a texture.
  m_prompter->SetFontSize(5);
  m_prompter->SetSingleScript(true);
  m_prompter->SetScript("many");
  EXPECT_EQ(TeleprompterProbe::GetFirstShownLine(*m_prompter), -1);
  const std::vector<std::string> lines = WrappedLines(Text()->GetText());
  EXPECT_GT(lines.size(), static_cast<std::size_t>(Teleprompter::k_windowedLines));
  EXPECT_EQ(Text()->GetText(), TeleprompterProbe::GetWrapped(*m_prompter));
  m_prompter->SetSingleScript(false);
  m_prompter->SetScript("many");
  EXPECT_EQ(TeleprompterProbe::GetFirstShownLine(*m_prompter), 0);
  m_prompter->SetFontSize(size);
}

// What tesseract reads on the panel's target, line by line.
std::vector<std::string> ReadPanel(Teleprompter& prompter, const TestSupport::TempDir& dir) {
  VF::FBO* target = TeleprompterProbe::GetTarget(prompter);
  target->BindRead();
  const std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, target->m_width, target->m_height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  TestSupport::WriteFileBytes(dir / "panel.raw", std::string(pixels.begin(), pixels.end()));
  Json::Value request(Json::objectValue);
  request["path"] = (dir / "panel.raw").string();
  request["width"] = target->m_width;
  request["height"] = target->m_height;
  const Json::Value answer = TestSupport::RunScriptOracle("teleprompter_model.py", "read", request);
  std::vector<std::string> lines;
  for (const Json::Value& line : answer["lines"]) lines.push_back(line.asString());
  return lines;
}

// The label's lines, without their trailing blanks.
std::vector<std::string> LabelLines(const std::string& text) {
  std::vector<std::string> lines = WrappedLines(text);
  for (std::string& line : lines)
    while (!line.empty() && line.back() == ' ') line.pop_back();
  return lines;
}

// What the presenter reads: the panel drawn and read back, its first line
// read by tesseract.
TEST_F(TeleprompterTest, ThePanelShowsTheScriptsFirstLine) {
  ASSERT_TRUE(m_library->CreateScript("talk", "Welcome to the imaging lab. Today we trace neurons through the cortex."));
  m_prompter->SetVisible(true);
  Frame(0.0f);
  Frame(0.0f);
  ASSERT_TRUE(TeleprompterProbe::HasPanelTexture(*m_prompter));
  TestSupport::TempDir dir;
  const std::vector<std::string> lines = ReadPanel(*m_prompter, dir);
  ASSERT_GE(lines.size(), 1u) << "tesseract reads nothing on " << (dir / "panel.png").string();
  EXPECT_EQ(lines[0], LabelLines(Text()->GetText())[0]);
}

// Scrolled to its end, the script's last line is shown whole: the margins
// that keep the text clear of the rounded corners hide none of it.
TEST_F(TeleprompterTest, AtTheEndOfTheScrollTheLastLineIsShownWhole) {
  std::string talk;
  const char* const words[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel",
                               "India", "Juliett", "Kilo", "Lima", "Mike", "November", "Oscar", "Papa"};
  for (const char* word : words) talk += std::string(word) + " is the word we read on this line today. ";
  talk += "The talk ends here.";
  ASSERT_TRUE(m_library->CreateScript("long", talk.c_str()));
  m_prompter->SetScript("long");
  m_prompter->SetVisible(true);
  Frame(0.0f);
  Frame(0.0f);
  const float end = TeleprompterProbe::GetScrollEnd(*m_prompter);
  ASSERT_GT(end, 2.0f) << "the script fits the panel: nothing to scroll";
  TeleprompterProbe::SetScrollOffset(*m_prompter, end);
  Frame(0.0f);
  Frame(0.0f);
  ASSERT_EQ(TeleprompterProbe::GetScrollOffset(*m_prompter), end);
  TestSupport::TempDir dir;
  const std::vector<std::string> lines = ReadPanel(*m_prompter, dir);
  ASSERT_GE(lines.size(), 1u) << "tesseract reads nothing on " << (dir / "panel.png").string();
  EXPECT_EQ(lines.back(), LabelLines(Text()->GetText()).back());
}

// A teleprompter of its own: the Core's keeps its place meanwhile.
TEST_F(TeleprompterTest, DestroyingItWritesItsPositionOnceAndTellsTheListener) {
  int changes = 0;
  ConfigManager::SetVariableChangedCallback([&] { ++changes; });
  {
    Teleprompter prompter(m_core.get());
    prompter.Init();
    prompter.SetPosition({0.25f, 1.5f, -2.0f});
  }
  ConfigManager::SetVariableChangedCallback({});
  EXPECT_EQ(changes, 1);
  Json::Value request(Json::objectValue);
  request["path"] = VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData).string();
  request["name"] = "teleprompterPosition";
  const Json::Value value = TestSupport::RunScriptOracle("teleprompter_model.py", "config", request)["value"];
  ASSERT_EQ(value.size(), 3u);
  EXPECT_NEAR(value[0].asDouble(), 0.25, 1e-6);
  EXPECT_NEAR(value[1].asDouble(), 1.5, 1e-6);
  EXPECT_NEAR(value[2].asDouble(), -2.0, 1e-6);
}

TEST_F(TeleprompterTest, APositionThatIsNotANumberGoesBackToTheDefault) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ConfigManager::m_variables.SetVec3("teleprompterPosition", {nan, 1.0f, 1.0f});
  TestSupport::LogCapture log;
  Teleprompter prompter(m_core.get());
  prompter.Init();
  EXPECT_EQ(prompter.GetPosition(), glm::vec3(0.0f, 1.2f, 1.5f));
  EXPECT_TRUE(log.Has("teleprompterPosition")) << log.Text();
}

}  // namespace
