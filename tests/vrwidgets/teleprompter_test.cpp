// The teleprompter on the application's full Core: the hint of an empty
// library and a script that arrives later, UTF-8 and damaged scripts, the
// layout against the text engine's FreeType model (text_oracle.py), the
// auto-scroll and its end, single-script mode and the billboard's corners
// against numpy (scripts/teleprompter_model.py), nothing while a narration
// plays, the font size setting out of range, and the position kept in
// "config.xml" (read back with xml.etree), also when it holds NaN.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <cstdint>
#include <fstream>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "geometryrenderer/geometryrenderer.h"
#include "narration/narrationplayer.h"
#include "projects/fullcoretest.h"
#include "support/logcapture.h"
#include "support/narrationplayerprobe.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/teleprompterprobe.h"
#include "support/testfiles.h"
#include "vfframework/vffbo.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/fontstyle.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/teleprompter.h"

namespace {

const bool k_home = TestSupport::UseProgramHome();

std::string Hex(const std::string& text) {
  static const char* k_hex = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : text) {
    hex.push_back(k_hex[c >> 4]);
    hex.push_back(k_hex[c & 15]);
  }
  return hex;
}

std::string Unhex(const std::string& hex) {
  std::string text;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return text;
}

struct OracleLayout {
  std::string wrapped;
  int height = 0;
  float extent = 0.0f;
};

// The text wrapped at 580 pixels and measured at 144 dpi in the engine's
// style `style`, by FreeType's model over the DejaVu faces the archive
// carries.
OracleLayout OracleLayoutOf(const std::string& text, int style) {
  const FontStyle& font = TextEngine::GetInstance().GetFontStyles().at(static_cast<std::size_t>(style));
  Json::Value session(Json::objectValue);
  Json::Value faces(Json::arrayValue);
  for (const char* face : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                           "DejaVuSans-BoldOblique.ttf"})
    faces.append(std::string("/usr/share/fonts/truetype/dejavu/") + face);
  session["typefaces"].append(faces);
  Json::Value entry(Json::arrayValue);
  entry.append(font.name);
  entry.append(font.height);
  entry.append(font.stroke);
  entry.append(font.shadow);
  session["styles"].append(entry);
  session["dpi"] = 144;
  Json::Value wrap(Json::objectValue);
  wrap["op"] = "wrap";
  wrap["text"] = Hex(text);
  wrap["maxWidth"] = 580;
  wrap["style"] = 0;
  session["ops"].append(wrap);
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "session.json", TestSupport::CompactJson(session));
  const std::string oracle = std::string(VOXMIRA_SOURCE_DIR) + "/tests/vfframework/scripts/text_oracle.py";
  std::string output;
  const std::string line = std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(oracle) + " " +
                           TestSupport::ShellQuote((dir / "session.json").string());
  EXPECT_EQ(TestSupport::RunCommand(line, &output), 0) << output;
  OracleLayout layout;
  layout.wrapped = Unhex(TestSupport::ParseJson(output)["results"][0]["text"].asString());
  // The measure of the wrapped text, in a second run.
  session["ops"] = Json::Value(Json::arrayValue);
  Json::Value measure(Json::objectValue);
  measure["op"] = "measure";
  measure["text"] = Hex(layout.wrapped);
  measure["style"] = 0;
  session["ops"].append(measure);
  TestSupport::WriteFileBytes(dir / "session.json", TestSupport::CompactJson(session));
  std::string measured;
  EXPECT_EQ(TestSupport::RunCommand(line, &measured), 0) << measured;
  const Json::Value result = TestSupport::ParseJson(measured)["results"][0];
  layout.height = result["size"][1].asInt();
  layout.extent = result["extent"].asFloat();
  return layout;
}

float TopPt(const VF::GUI::Element* element) {
  for (const VF::GUI::LayoutValue& v : element->m_layout)
    if (v.side == VF::GUI::LayoutSide::Top && v.unit == VF::GUI::LayoutUnit::Pt) return v.value;
  return std::numeric_limits<float>::quiet_NaN();
}

class TeleprompterTest : public FullCoreTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(k_home);
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_prompter = m_core->GetTeleprompter();
    ASSERT_NE(m_prompter, nullptr);
    m_library = m_core->GetTeleprompterScriptLibrary();
    ASSERT_NE(m_library, nullptr);
    for (const std::string& name : m_prompter->GetScriptNames()) m_library->RemoveScript(name);
    ConfigManager::m_variables.SetInt("teleprompterFontSize", 2);
    // The application's text program, which the panel's label draws with.
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
  }
  void TearDown() override {
    TextEngine::GetInstance().SetShader(nullptr);
    FullCoreTest::TearDown();
  }

  VF::GUI::Label* Text() const {
    return dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(m_prompter->GetDocument(), "TeleprompterText"));
  }
  VF::GUI::ScrollWindow* List() const {
    return dynamic_cast<VF::GUI::ScrollWindow*>(VF::GUI::FindChild(m_prompter->GetDocument(), "ScrollingList"));
  }
  int Style() const { return TextEngine::GetInstance().GetFontStyle("Regular"); }

  Teleprompter* m_prompter = nullptr;
  TeleprompterScriptLibrary* m_library = nullptr;
};

TEST_F(TeleprompterTest, EmptyLibraryShowsTheHintAndALaterScriptAtTheNextVisibleUpdate) {
  ASSERT_NE(Text(), nullptr);
  ASSERT_NE(List(), nullptr);
  m_prompter->SetVisible(true);
  m_library->SetIsDirty(true);
  m_prompter->Update(0.01f);
  EXPECT_EQ(m_prompter->GetScriptName(), "");
  EXPECT_EQ(Text()->GetText(), OracleLayoutOf(Teleprompter::k_hintText, Style()).wrapped);

  ASSERT_TRUE(m_library->CreateScript("intro", "Welcome to the lab."));
  m_prompter->SetVisible(false);
  m_prompter->Update(0.01f);
  EXPECT_EQ(m_prompter->GetScriptName(), "") << "hidden: nothing reloads";
  m_prompter->SetVisible(true);
  m_prompter->Update(0.01f);
  EXPECT_EQ(m_prompter->GetScriptName(), "intro");
  EXPECT_EQ(Text()->GetText(), OracleLayoutOf("Welcome to the lab.", Style()).wrapped);
  EXPECT_FALSE(m_library->GetIsDirty());
  EXPECT_EQ(m_prompter->GetScriptNames(), std::vector<std::string>{"intro"});
}

TEST_F(TeleprompterTest, ScriptsInUtf8AndDamagedOnesReachTheLabel) {
  const std::string greeting = "Gr\xC3\xBC\xC3\x9F" "e aus \xE6\x9D\xB1\xE4\xBA\xAC";
  ASSERT_TRUE(m_library->CreateScript("greeting", greeting.c_str()));
  m_prompter->SetScript("greeting");
  EXPECT_EQ(m_prompter->GetScriptName(), "greeting");
  EXPECT_EQ(Text()->GetText(), OracleLayoutOf(greeting, Style()).wrapped);
  EXPECT_EQ(Text()->GetText().substr(0, greeting.size()), greeting);
  // Each damaged sequence shows as one U+FFFD; the rest stays.
  ASSERT_TRUE(m_library->CreateScript("damaged", "ab\xFF" "cd\xE6\x9D" "e"));
  {
    TestSupport::LogCapture log;
    m_prompter->SetScript("damaged");
    EXPECT_EQ(log.Count("is not valid UTF-8"), 1u) << log.Text();
  }
  EXPECT_EQ(Text()->GetText(), OracleLayoutOf("ab\xEF\xBF\xBD" "cd\xEF\xBF\xBD" "e", Style()).wrapped);
  // A script the library does not hold leaves an empty panel, named.
  m_prompter->SetScript("missing");
  EXPECT_EQ(m_prompter->GetScriptName(), "missing");
  EXPECT_EQ(Text()->GetText(), OracleLayoutOf("", Style()).wrapped);
}

TEST_F(TeleprompterTest, LayoutMatchesTheFreeTypeModelInEachStyle) {
  std::string script;
  for (int i = 0; i < 40; ++i) script += "The specimen is rotated " + std::to_string(i) + " degrees around its axis. ";
  ASSERT_TRUE(m_library->CreateScript("long", script.c_str()));
  const char* styles[] = {"Large", "Medium", "Regular", "Small", "Smaller", "Smallest"};
  for (int size = 0; size < 6; ++size) {
    SCOPED_TRACE(styles[size]);
    const int style = TextEngine::GetInstance().GetFontStyle(styles[size]);
    ASSERT_EQ(TextEngine::GetInstance().GetFontStyles().at(static_cast<std::size_t>(style)).name, styles[size]);
    m_prompter->SetFontSize(size);
    m_prompter->SetScript("long");
    const OracleLayout want = OracleLayoutOf(script, style);
    EXPECT_EQ(Text()->GetText(), want.wrapped);
    EXPECT_EQ(Text()->m_fontStyle, style);
    EXPECT_FLOAT_EQ(List()->GetScrollLength(), static_cast<float>(want.height));
    EXPECT_NEAR(TopPt(Text()), want.extent * 0.5f, 1e-3f);
    EXPECT_EQ(m_prompter->GetScrollOffset(), 0.0f);
  }
  // Out of range: the nearest style, with one warning for the setting.
  TestSupport::LogCapture log;
  m_prompter->SetFontSize(9);
  m_prompter->SetScript("long");
  m_prompter->SetScript("long");
  EXPECT_EQ(log.Count("teleprompterFontSize"), 1u) << log.Text();
  EXPECT_EQ(Text()->m_fontStyle, TextEngine::GetInstance().GetFontStyle("Smallest"));
  m_prompter->SetFontSize(-3);
  m_prompter->SetScript("long");
  EXPECT_EQ(Text()->m_fontStyle, TextEngine::GetInstance().GetFontStyle("Large"));
}

TEST_F(TeleprompterTest, AutoScrollStopsOneStepBeforeTheEndAndTheBillboardFacesTheHead) {
  // Before anything was laid out, offset and end are both 0.
  {
    Teleprompter fresh(nullptr);
    EXPECT_TRUE(fresh.IsScrolledToEnd());
  }
  std::string script;
  for (int i = 0; i < 120; ++i) script += "Line " + std::to_string(i) + " of the narration script.\n";
  ASSERT_TRUE(m_library->CreateScript("long", script.c_str()));
  m_prompter->SetScript("long");
  m_prompter->SetVisible(true);
  m_prompter->SetPosition({0.3f, 1.2f, 1.7f});
  m_core->GetVRWorldTransform()->SetHeadPosition({-0.4f, -0.9f, 1.55f});
  m_prompter->Draw();
  ASSERT_TRUE(m_prompter->GetPanelTexture());
  m_prompter->SetScrollSpeed(4.0f);
  m_prompter->ToggleScrolling();
  const float length = List()->GetScrollLength();
  ASSERT_GT(length, 1000.0f);

  Json::Value request(Json::objectValue);
  request["length"] = length;
  request["speed"] = 4.0;
  request["dt"] = 1.0 / 90.0;
  request["frames"] = 900;
  const Json::Value model = TestSupport::RunScriptOracle("teleprompter_model.py", "scroll", request);
  ASSERT_GT(model["stopped"].asInt(), 0);
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  for (int frame = 0; frame < 900; ++frame) {
    m_prompter->Update(static_cast<float>(1.0 / 90.0));
    ASSERT_EQ(m_prompter->GetScrollOffset(), model["offsets"][frame].asFloat()) << "frame " << frame;
  }
  EXPECT_EQ(m_prompter->GetScrollEnd(), model["end"].asFloat());
  EXPECT_FALSE(m_prompter->IsScrolling());
  EXPECT_LT(m_prompter->GetScrollOffset(), m_prompter->GetScrollEnd());
  EXPECT_FALSE(m_prompter->IsScrolledToEnd());
  EXPECT_EQ(List()->GetScrollOffset(), m_prompter->GetScrollOffset());

  // The last frame's three corners, normal then single-script.
  Json::Value cases(Json::arrayValue);
  Json::Value c(Json::objectValue);
  c["position"] = Json::Value(Json::arrayValue);
  for (float v : {0.3f, 1.2f, 1.7f}) c["position"].append(v);
  c["head"] = Json::Value(Json::arrayValue);
  for (float v : {-0.4f, -0.9f, 1.55f}) c["head"].append(v);
  c["height"] = 0;
  cases.append(c);
  const std::size_t before = renderer.GetVertices().size();
  const std::size_t records = renderer.GetRoundedPlanes().size();
  m_prompter->Update(0.0f);
  ASSERT_EQ(renderer.GetVertices().size(), before + 3);
  ASSERT_EQ(renderer.GetRoundedPlanes().size(), records + 3);
  EXPECT_EQ(renderer.GetRoundedPlanes().back().texture, m_prompter->GetPanelTexture());

  m_prompter->SetSingleScript(true);
  m_prompter->Update(0.0f);  // reloads: the panel grows
  const OracleLayout want = OracleLayoutOf(script, Style());
  const int height = static_cast<int>(want.extent * 0.5f + static_cast<float>(want.height));
  EXPECT_EQ(m_prompter->GetTarget()->m_height, height);
  EXPECT_EQ(m_prompter->GetTarget()->m_width, 600);
  EXPECT_EQ(m_prompter->GetSingleScriptHeight(), static_cast<float>(height));
  c["height"] = height;
  cases.append(c);
  request = Json::Value(Json::objectValue);
  request["cases"] = cases;
  const Json::Value corners = TestSupport::RunScriptOracle("teleprompter_model.py", "corners", request)["cases"];
  const std::vector<GeometryVertex>& vertices = renderer.GetVertices();
  const std::size_t single = vertices.size() - 3;
  for (int k = 0; k < 2; ++k) {
    const std::size_t at = k == 0 ? before : single;
    for (int v = 0; v < 3; ++v) {
      const GeometryVertex& vertex = vertices[at + static_cast<std::size_t>(v)];
      for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(vertex.position[axis], corners[k]["corners"][v][axis].asFloat(), 1e-5f)
            << "case " << k << " corner " << v << " axis " << axis;
      EXPECT_FLOAT_EQ(vertex.size, 0.0025f);
      EXPECT_EQ(vertex.colour[0], 255);
      EXPECT_EQ(vertex.colour[3], 255);
    }
  }
  // The panel in single-script mode is height x 0.0025 m tall.
  const glm::vec3 up = vertices[single + 2].position - vertices[single].position;
  EXPECT_NEAR(glm::length(up), static_cast<float>(height) * 0.0025f, 1e-4f);
}

TEST_F(TeleprompterTest, NothingScrollsOrShowsWhileANarrationPlays) {
  ASSERT_TRUE(m_library->CreateScript("s", "One\nTwo\nThree"));
  m_prompter->SetScript("s");
  m_prompter->SetVisible(true);
  m_prompter->Draw();
  m_prompter->ToggleScrolling();
  TeleprompterProbe::SetScroll(*m_prompter, 0.0f, 5.0f);
  NarrationPlayer& narration = *m_core->GetNarrationPlayer();
  NarrationPlayerProbe::SetState(&narration, NarrationPlayer::k_playing);
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  const std::size_t before = renderer.GetVertices().size();
  m_prompter->Update(1.0f);
  NarrationPlayerProbe::SetState(&narration, NarrationPlayer::Idle);
  EXPECT_EQ(renderer.GetVertices().size(), before);
  EXPECT_EQ(m_prompter->GetScrollOffset(), 0.0f);
  EXPECT_TRUE(m_prompter->IsScrolling());
}

TEST_F(TeleprompterTest, ThePositionIsWrittenOnDestructionAndNaNGoesBackToTheDefault) {
  int changes = 0;
  ConfigManager::SetVariableChangedCallback([&changes] { ++changes; });
  {
    Teleprompter prompter(m_core.get());
    prompter.SetPosition({0.25f, -1.5f, 2.125f});
  }
  ConfigManager::SetVariableChangedCallback({});
  EXPECT_EQ(changes, 1);
  Json::Value request(Json::objectValue);
  request["file"] = VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData).string();
  request["name"] = "teleprompterPosition";
  const Json::Value stored = TestSupport::RunScriptOracle("teleprompter_model.py", "config", request);
  ASSERT_EQ(stored["value"].size(), 3u) << TestSupport::CompactJson(stored);
  EXPECT_EQ(stored["value"][0].asFloat(), 0.25f);
  EXPECT_EQ(stored["value"][1].asFloat(), -1.5f);
  EXPECT_EQ(stored["value"][2].asFloat(), 2.125f);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  ConfigManager::m_variables.SetVec3("teleprompterPosition", {nan, 1.0f, 1.0f});
  Teleprompter prompter(m_core.get());
  prompter.Init();
  EXPECT_EQ(prompter.GetPosition(), glm::vec3(0.0f, 1.2f, 1.5f));
}

// The panel as a person reads it: the target drawn by Draw, read back and
// given to tesseract (inverted to dark text on light), shows the script's
// first line.
TEST_F(TeleprompterTest, ThePanelReadsAsTheScriptsFirstLine) {
  m_prompter->SetFontSize(0);
  const std::string script = "Welcome to the microscope please stand still";
  ASSERT_TRUE(m_library->CreateScript("read", script.c_str()));
  m_prompter->SetScript("read");
  m_prompter->SetVisible(true);
  m_prompter->Update(0.0f);
  m_prompter->Draw();
  ASSERT_TRUE(m_prompter->GetPanelTexture());
  VF::FBO& target = *m_prompter->GetTarget();
  const int w = target.m_width;
  const int h = target.m_height;
  ASSERT_EQ(w, 600);
  ASSERT_EQ(h, 400);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 3));
  target.BindRead();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  TestSupport::TempDir dir;
  const std::filesystem::path picture = dir / "panel.ppm";
  {
    std::ofstream out(picture, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (int y = h - 1; y >= 0; --y)
      for (int x = 0; x < w * 3; ++x)
        out.put(static_cast<char>(255 - pixels[static_cast<std::size_t>(y * w * 3 + x)]));
  }
  std::string text;
  ASSERT_EQ(TestSupport::RunCommand("tesseract " + TestSupport::ShellQuote(picture.string()) + " stdout --psm 6 2>/dev/null",
                                    &text),
            0);
  // The first line as FreeType's model wraps it in "Large".
  std::string want = OracleLayoutOf(script, TextEngine::GetInstance().GetFontStyle("Large")).wrapped;
  want = want.substr(0, want.find("<n>"));
  while (!want.empty() && want.back() == ' ') want.pop_back();
  ASSERT_NE(want, script) << "the script must wrap";
  const std::string first = text.substr(0, text.find('\n'));
  EXPECT_EQ(first, want) << text;
}

// The script's conversion switches only the frame thread's locale, by
// either road: "C.UTF-8" where "en_US.UTF-8" is not generated (as on a
// fresh machine), and "en_US.UTF-8" made by localedef in a temporary folder.
TEST_F(TeleprompterTest, TheConversionLeavesTheProcessLocaleAlone) {
  const std::string greeting = "Gr\xC3\xBC\xC3\x9F" "e aus \xE6\x9D\xB1\xE4\xBA\xAC";
  ASSERT_TRUE(m_library->CreateScript("greeting", greeting.c_str()));
  const std::string want = OracleLayoutOf(greeting, Style()).wrapped;
  const std::string before = std::setlocale(LC_ALL, nullptr);
  m_prompter->SetScript("greeting");
  EXPECT_EQ(Text()->GetText(), want);
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);

  TestSupport::TempDir folder;
  std::string why;
  ASSERT_EQ(TestSupport::RunCommand("localedef -i en_US -f UTF-8 " +
                                        TestSupport::ShellQuote((folder / "en_US.UTF-8").string()) + " 2>&1",
                                    &why),
            0)
      << why;
  ASSERT_EQ(setenv("LOCPATH", folder.Path().c_str(), 1), 0);
  locale_t made = newlocale(LC_ALL_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
  EXPECT_NE(made, static_cast<locale_t>(nullptr)) << "the made locale is found";
  if (made != static_cast<locale_t>(nullptr)) freelocale(made);
  Text()->SetText("", true);
  m_prompter->SetScript("greeting");
  unsetenv("LOCPATH");
  EXPECT_EQ(Text()->GetText(), want);
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

}  // namespace
