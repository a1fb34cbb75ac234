// The volume menu's three shader preset buttons over a project that the
// built `voxmira` host converted, its presets written into the closed
// project's metadata archive by plyvel (scripts/preset_archive.py): the
// buttons' colours and labels against that script's reading of the store
// and the theme file, and on the drawn view (scripts/preset_screen.py); an
// empty preset pressed changes only the number; a saved one pressed loads
// what plyvel wrote, rebuilds the sliders, and the volume pass shows it as
// the numpy caster does (scripts/palette_caster.py); arguments that are no
// preset number, and stored records of another type.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "convertedfixture.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menucoretest.h"
#include "menuscreentest.h"
#include "settledvolume.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/gldepthtarget.h"
#include "support/jsonnumbers.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguidoubleslider.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguislider.h"

namespace {

namespace fs = std::filesystem;
using Render = RenderSchemes::Render;
using VF::GUI::Element;
using Calls = std::vector<VoxelProject::Call>;

constexpr int k_size = 64;
constexpr const char* k_name = "ramp";

std::string Script(const std::string& name) {
  return std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + name);
}

// One record as preset_archive.py's "put" takes it.
struct Edit {
  std::string key;
  std::string kind;  // "string", "int", "hex" or "delete"
  std::string value;
};
Edit Text(const std::string& key, const std::string& text) { return {"default::" + key, "string", text}; }
Edit Int(const std::string& key, int n) { return {"default::" + key, "int", std::to_string(n)}; }
Edit Hex(const std::string& key, const std::string& hex) { return {"default::" + key, "hex", hex}; }
Edit Gone(const std::string& key) { return {"default::" + key, "delete", ""}; }

std::string EditsJson(const std::vector<Edit>& edits) {
  std::string json = "[";
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const Edit& e = edits[i];
    json += (i ? ", " : "") + std::string("{\"key\": ") + TestSupport::JsonString(e.key) + ", ";
    if (e.kind == "delete")
      json += "\"delete\": true}";
    else if (e.kind == "int")
      json += "\"int\": " + e.value + "}";
    else
      json += TestSupport::JsonString(e.kind) + ": " + TestSupport::JsonString(e.value) + "}";
  }
  return json + "]";
}

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors << "\n" << text;
  return value;
}

std::string LabelText(const Element* element) {
  const auto* label = dynamic_cast<const VF::GUI::Label*>(element);
  return label != nullptr ? label->GetText() : std::string("<no label>");
}

int Count(const Calls& calls, VoxelProject::Call call) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// The converted project, kept for the whole program; each test works on a
// copy of its folder.
struct Converted {
  TestSupport::TempDir dir;
  std::string vxg;
};
Converted*& Source() {
  static Converted* converted = nullptr;
  return converted;
}

class VolumeMenuPresetsTest : public MenuCoreTest {
 protected:
  static void SetUpTestSuite() {
    Source() = new Converted();
    Source()->vxg = MenuTest::ConvertFixture(Source()->dir.Path(), "gradient", 1, 1, k_name);
  }
  static void TearDownTestSuite() {
    delete Source();
    Source() = nullptr;
  }

  void SetUp() override {
    MenuCoreTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(Source()->vxg.empty());
    MenuPictures::UseCasterSettings(m_settings);
    m_display->SetViewVisible(0, true);
    m_client = m_core->GetMultiplayerClient();
    MenuPictures::AimCamera(m_camera);
    m_camera.Update();
  }
  void AfterCore() override {
    for (ProjectIO::Project& file : m_files) file.Close();
  }

  // A copy of the converted project with `edits` written into its closed
  // store by plyvel; the copy's folder (which holds the archive).
  fs::path Copy(const std::vector<Edit>& edits) {
    const fs::path folder = m_dir / ("copy" + std::to_string(m_copies++));
    fs::copy(fs::path(Source()->vxg).parent_path(), folder, fs::copy_options::recursive);
    const fs::path list = m_dir / ("edits" + std::to_string(m_copies) + ".json");
    TestSupport::WriteFileBytes(list, EditsJson(edits));
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(Script("preset_archive.py") + " put " + TestSupport::ShellQuote(folder.string()) +
                                          " " + TestSupport::ShellQuote(list.string()) + " 2>&1",
                                      &output),
              0)
        << output;
    return folder;
  }

  // The copy in `folder` installed as the Core's project, one channel in
  // white through the grey palette, maximum intensity; the volume menu on
  // top, its screen laid out on view 0, in a session from here on.
  DenseVoxelActionMenuState* Install(const fs::path& folder) {
    m_folder = folder;
    m_vxg = (folder / (std::string(k_name) + ".vxg")).string();
    m_files.push_back(ProjectIO::OpenProject(folder));
    VoxelProject* project = MenuTest::InstallWhiteMaximumIntensity(m_core.get(), m_files.back());
    project->GetOctree()->SetUseFakeHeadPosition(true);
    project->GetOctree()->SetFakeHeadPosition(m_camera.GetEye());
    m_project = project;
    m_menu = m_machine->PushState<DenseVoxelActionMenuState>();
    Frame();
    Frame();
    EXPECT_EQ(m_machine->GetFrontState(), m_menu);
    LayOut();
    m_client->SetState(2);
    m_client->ClearSentItems();
    return m_menu;
  }
  void LayOut() {
    if (m_menu != nullptr && m_menu->GetRoot() != nullptr)
      MenuScreen::DrawScreen(*m_display, 0, *m_menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  }
  static Render& CurrentRenderOf(VoxelProject* project) { return *project->GetRenderSchemes()->GetCurrentRender(); }
  Render& CurrentRender() const { return CurrentRenderOf(m_project); }
  Element* Find(const std::string& name) const { return VF::GUI::FindChild(m_menu->GetRoot(), name); }

  void Act(const std::string& action, const std::string& argument, float value = 0.0f) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.value = value;
    event.inProgress = false;
    m_core->GetEventManager()->Emit(event, k_screenLayer);
  }
  Calls CallsSince(std::size_t from) const {
    const Calls& all = m_project->GetCalls();
    return Calls(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
  }
  std::string Settings() const {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, m_project->GetRenderSchemes()->Serialize());
  }

  // The buttons as the menu shows them now against preset_archive.py's
  // reading of the store (read while the project is open: the store's
  // archive is what plyvel wrote) with menu number `current` highlighted.
  void ExpectButtons(int current) {
    SCOPED_TRACE("current preset " + std::to_string(current));
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(Script("preset_archive.py") + " buttons " +
                                          TestSupport::ShellQuote(m_folder.string()) + " default " +
                                          std::to_string(current) + " 2>&1",
                                      &output),
              0)
        << output;
    const Json::Value model = ParseJson(output);
    for (int n = 1; n <= 3; ++n) {
      const std::string button = "Shader Preset " + std::to_string(n);
      const std::string label = "Preset " + std::to_string(n) + " Label";
      Element* element = Find(button);
      ASSERT_NE(element, nullptr) << button;
      const glm::vec4 shown = element->GetProxy().GetColor();
      for (int i = 0; i < 4; ++i) {
        const float wanted = model[button][i].asFloat();
        EXPECT_NEAR(shown[i], wanted, 1e-5f + 1e-5f * std::fabs(wanted)) << button << " component " << i;
      }
      EXPECT_EQ(LabelText(Find(label)), model[label].asString()) << label;
    }
    m_model = model;
  }

  // The view drawn and read back by preset_screen.py: "OK" per button that
  // shows its colour, and the ink of each number.
  std::map<int, int> ExpectDrawnButtons() {
    std::map<int, int> ink;
    LayOut();
    const fs::path picture = m_dir / ("screen" + std::to_string(m_screens++) + ".png");
    if (!MenuScreen::SaveViewPng(*m_display, 0, picture)) {
      ADD_FAILURE() << "view 0 could not be read back";
      return ink;
    }
    std::ostringstream json;
    json << "{\"picture\": " << TestSupport::JsonString(picture.string())
         << ", \"srgb\": " << (m_display->GetFrameBuffer(0)->m_sRGB ? "true" : "false") << ", \"buttons\": [";
    for (int n = 1; n <= 3; ++n) {
      const glm::ivec4 r = MenuScreen::PixelRect(*m_display, 0, *Find("Shader Preset " + std::to_string(n)));
      const Json::Value& bytes = m_model["bytes " + std::to_string(n)];
      json << (n > 1 ? ", " : "") << "{\"rect\": [" << r.x << ", " << r.y << ", " << r.z << ", " << r.w
           << "], \"colour\": [" << bytes[0].asDouble() << ", " << bytes[1].asDouble() << ", " << bytes[2].asDouble()
           << ", " << bytes[3].asDouble() << "]}";
    }
    json << "]}";
    const fs::path manifest = m_dir / ("screen" + std::to_string(m_screens) + ".json");
    TestSupport::WriteFileBytes(manifest, json.str());
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(Script("preset_screen.py") + " " + TestSupport::ShellQuote(manifest.string()) +
                                          " 2>&1",
                                      &output),
              0)
        << output;
    std::istringstream lines(output);
    std::string line;
    int verdicts = 0;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string tag;
      int n = 0;
      std::string rest;
      fields >> tag >> n;
      if (tag == "BUTTON") {
        std::getline(fields, rest);
        EXPECT_EQ(rest, " OK") << "button " << n;
        ++verdicts;
      } else if (tag == "INK") {
        fields >> ink[n];
      } else {
        ADD_FAILURE() << line;
      }
    }
    EXPECT_EQ(verdicts, 3) << output;
    return ink;
  }

  // The volume pass drawn until two rounds in a row miss no brick.
  std::vector<std::uint8_t> Settled() { return MenuPictures::SettledVolume(*m_project, m_camera, k_size); }
  // The palette caster's verdict on `picture` for one grey channel with
  // these shader values through the palette `palette` (else the grey one).
  std::string Verdict(const std::vector<std::uint8_t>& picture, glm::vec2 window, glm::vec2 threshold, float gain,
                      const std::string& palette) {
    const std::string name = "case" + std::to_string(m_verdicts++);
    std::ostringstream text;
    text.precision(9);
    const glm::mat4 view = m_camera.GetView() * m_project->GetTransformation()->GetCorrectedTransform();
    text << "{\"size\":" << k_size << ",\"fov\":60,\"near\":" << m_camera.GetNearPlane()
         << ",\"far\":" << m_camera.GetFarPlane() << ",\"mode\":\"mip\",\"depth\":1,\"tolerance\":2,\"planes\":[],"
         << "\"view\":" << TestSupport::JsonMatrix(view) << ",\"volume\":" << TestSupport::JsonString(m_vxg)
         << ",\"windowBottom\":" << window.x * 65535.0 << ",\"window\":" << window.y * 65535.0
         << ",\"threshold\":" << TestSupport::JsonNumbers(&threshold[0], 2) << ",\"gain\":" << gain;
    if (!palette.empty()) {
      const auto found = GetPalettes().find(palette);
      EXPECT_NE(found, GetPalettes().end()) << palette;
      if (found != GetPalettes().end() && found->second) {
        const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*found->second);
        const fs::path file = m_dir / (name + "_palette.rgba");
        TestSupport::WriteFileBytes(file, std::string(texels.rgba.begin(), texels.rgba.end()));
        text << ",\"palette\":{\"rgba\":" << TestSupport::JsonString(file.string()) << ",\"width\":" << texels.width
             << ",\"height\":" << texels.height << ",\"id\":" << TestSupport::JsonString(palette) << "}";
      }
    }
    text << "}";
    TestSupport::WriteFileBytes(m_dir / (name + ".json"), text.str());
    TestSupport::WriteFileBytes(m_dir / (name + ".rgba"), std::string(picture.begin(), picture.end()));
    std::string said;
    TestSupport::RunCommand(Script("palette_caster.py") + " " +
                                TestSupport::ShellQuote((m_dir / (name + ".json")).string()) + " " +
                                TestSupport::ShellQuote((m_dir / (name + ".rgba")).string()) + " 2>&1",
                            &said);
    return said;
  }
  static int Change(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int change = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) change = std::max(change, std::abs(a[i] - b[i]));
    return change;
  }
  // Closes the project and its file; the store's records as plyvel reads
  // them from the written archive (hex, null when absent).
  Json::Value StoredAfterClosing(const std::vector<std::string>& keys) {
    m_machine->Reset();
    m_core->CloseProjects();
    m_project = nullptr;
    m_menu = nullptr;
    for (ProjectIO::Project& file : m_files) file.Close();
    m_files.clear();
    std::string command = Script("preset_archive.py") + " read " + TestSupport::ShellQuote(m_folder.string());
    for (const std::string& key : keys) command += " " + TestSupport::ShellQuote(key);
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(command + " 2>&1", &output), 0) << output;
    return ParseJson(output);
  }

  MultiplayerClient* m_client = nullptr;
  VF::Camera m_camera;
  std::vector<ProjectIO::Project> m_files;
  fs::path m_folder;
  std::string m_vxg;
  VoxelProject* m_project = nullptr;
  DenseVoxelActionMenuState* m_menu = nullptr;
  Json::Value m_model;
  int m_copies = 0;
  int m_screens = 0;
  int m_verdicts = 0;
};

#define EXPECT_OK(said) EXPECT_EQ((said).rfind("ok", 0), 0u) << (said)

// Which presets the store holds decides each button's colour, the current
// one is "Button" x 1.25 with its number in bold even when it is empty.
// Values that read as no preset: INT_MAX (the reader's default) and a
// record shorter than an int.
TEST_F(VolumeMenuPresetsTest, TheButtonsShowWhichPresetsAreSavedAndWhichIsCurrent) {
  struct Case {
    const char* what;
    std::vector<Edit> edits;
  };
  const Case cases[] = {
      {"none saved", {Gone("activeRenderer"), Gone("activeRenderer1"), Gone("activeRenderer2")}},
      {"only the second", {Gone("activeRenderer"), Text("activeRenderer1", "Volume"), Gone("activeRenderer2")}},
      {"first and third", {Text("activeRenderer", "Volume"), Gone("activeRenderer1"), Int("activeRenderer2", 0)}},
      {"INT_MAX and a short record read as empty",
       {Int("activeRenderer", INT_MAX), Hex("activeRenderer1", "0102"), Text("activeRenderer2", "Surface")}},
      {"all three",
       {Text("activeRenderer", "Volume"), Text("activeRenderer1", "Surface"), Text("activeRenderer2", "Volume")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(Install(Copy(c.edits)), nullptr);
    ASSERT_EQ(m_project->GetShaderPreset(), 0);
    ExpectButtons(1);
    for (int current = 1; current <= 3; ++current) {
      VoxelProjectTestAccess(*m_project).SetShaderPreset(current - 1);
      m_menu->RefreshMaskControls();
      ExpectButtons(current);
      if (HasFatalFailure()) return;
    }
    m_machine->Reset();
    m_core->CloseProjects();
    m_machine->PushState<RootMenuState>();
  }
}

// The drawn view: each button's fill is its colour over the menu's ground,
// and the current preset's number carries more ink (bold) than it does
// when another preset is current.
TEST_F(VolumeMenuPresetsTest, TheDrawnButtonsShowTheirColoursAndTheCurrentNumberInBold) {
  ASSERT_NE(Install(Copy({Gone("activeRenderer"), Text("activeRenderer1", "Volume"), Gone("activeRenderer2")})),
            nullptr);
  std::map<int, std::map<int, int>> inkWhenCurrent;  // current -> button -> ink
  for (int current = 1; current <= 3; ++current) {
    SCOPED_TRACE("current " + std::to_string(current));
    VoxelProjectTestAccess(*m_project).SetShaderPreset(current - 1);
    m_menu->RefreshMaskControls();
    ExpectButtons(current);
    inkWhenCurrent[current] = ExpectDrawnButtons();
  }
  for (int n = 1; n <= 3; ++n) {
    const int bold = inkWhenCurrent[n][n];
    const int other = inkWhenCurrent[n == 1 ? 2 : 1][n];
    EXPECT_GT(other, 0) << "number " << n << " shows no ink";
    EXPECT_GT(bold * 10, other * 11) << "number " << n << ": ink " << bold << " bold, " << other << " plain";
  }
}

// Menu number 2 on a project whose preset 1 is empty: only the number
// changes (the look, the colours, the rate, the picture and the session
// stay), the statistics follow, and button 2 lights up after the rebuild.
TEST_F(VolumeMenuPresetsTest, AnEmptyPresetPressedChangesOnlyTheNumberAndLightsUpAfterTheRebuild) {
  ASSERT_NE(Install(Copy({Text("activeRenderer", "Volume"), Gone("activeRenderer1"), Gone("activeRenderer2")})),
            nullptr);
  // A look of its own, away from the defaults.
  Act("slider_action", "Brightness", 0.4f);
  Frame();
  const std::string settings = Settings();
  const int rate = m_project->GetFrameHzIndex();
  const VoxelProject::Colors colour = m_project->GetColorIdForChannel(0);
  const std::vector<std::uint8_t> before = Settled();
  ASSERT_FALSE(HasFatalFailure());
  ExpectButtons(1);
  const int rebuilds = m_menu->GetRebuildCount();
  const std::size_t calls = m_project->GetCalls().size();
  m_client->ClearSentItems();

  Act("shader_preset", "2");
  EXPECT_EQ(m_project->GetShaderPreset(), 1);
  EXPECT_EQ(Settings(), settings);
  EXPECT_EQ(m_project->GetFrameHzIndex(), rate);
  EXPECT_EQ(m_project->GetColorIdForChannel(0), colour);
  EXPECT_TRUE(m_client->GetSentItems().empty()) << m_client->GetSentItems().front().writer;
  const Calls made = CallsSince(calls);
  EXPECT_EQ(Count(made, VoxelProject::Call::CreateHistogram), 1);
  EXPECT_EQ(Count(made, VoxelProject::Call::CalculateColoc), 1);
  EXPECT_TRUE(m_menu->IsRebuildRequested());
  // Until the rebuild the buttons stay as they were.
  ExpectButtons(1);
  Frame();
  EXPECT_EQ(m_menu->GetRebuildCount(), rebuilds + 1);
  ExpectButtons(2);
  auto* brightness = dynamic_cast<VF::GUI::Slider*>(Find("Brightness"));
  ASSERT_NE(brightness, nullptr);
  EXPECT_FLOAT_EQ(brightness->GetValue(), 0.4f);
  const std::vector<std::uint8_t> after = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Change(before, after), 0);
}

// Preset 2 as plyvel wrote it (the Volume render's sliders and a palette):
// pressing its button loads them, rebuilds the sliders with them, tells
// the session, and the volume shows them as the caster does; moved away
// and pressed again, the saved look comes back; menu number 1 (empty)
// then changes nothing that shows.
TEST_F(VolumeMenuPresetsTest, ASavedPresetPressedLoadsItsLookRebuildsTheSlidersAndThePictureFollows) {
  ASSERT_GE(GetPalettes().size(), 3u);
  const std::string palette = std::next(GetPalettes().begin(), 2)->first;
  const float brightness = 0.6f;
  const float contrast = 1.5f;
  const glm::vec2 window(0.1f, 0.7f);
  const glm::vec2 threshold(0.05f, 1.0f);
  ASSERT_NE(Install(Copy({Gone("activeRenderer"), Text("activeRenderer1", "Volume"), Gone("activeRenderer2"),
                          Text("paletteHash1", palette), Text("renders1::Volume::u_brightness", "0.60000"),
                          Text("renders1::Volume::u_contrast", "1.50000"),
                          Text("renders1::Volume::u_window", "0.10000 0.70000"),
                          Text("renders1::Volume::u_threshold", "0.05000 1.00000")})),
            nullptr);
  ASSERT_NE(m_project->GetRenderSchemes()->GetCurrentPaletteID(), palette) << "the load would change nothing";
  const std::vector<std::uint8_t> grey = Settled();
  ASSERT_FALSE(HasFatalFailure());
  ExpectButtons(1);
  const int rebuilds = m_menu->GetRebuildCount();

  const auto expectSaved = [&](const char* when) {
    SCOPED_TRACE(when);
    Render& render = CurrentRender();
    EXPECT_EQ(render.GetName(), "Volume");
    EXPECT_EQ(m_project->GetRenderSchemes()->GetCurrentPaletteID(), palette);
    EXPECT_FLOAT_EQ(render.GetFloatUniform("Brightness")->value, brightness);
    EXPECT_FLOAT_EQ(render.GetFloatUniform("Contrast")->value, contrast);
    EXPECT_EQ(render.GetVec2Uniform("Window")->value, window);
    EXPECT_EQ(render.GetVec2Uniform("Threshold")->value, threshold);
    // The rebuilt sliders show the loaded values.
    auto* slider = dynamic_cast<VF::GUI::Slider*>(Find("Brightness"));
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->GetValue(), brightness);
    auto* pair = dynamic_cast<VF::GUI::DoubleSlider*>(Find("Window"));
    ASSERT_NE(pair, nullptr);
    EXPECT_FLOAT_EQ(pair->GetLowerValue(), window.x);
    EXPECT_FLOAT_EQ(pair->GetUpperValue(), window.y);
    // The picture: the log-scale Brightness reaches the shader as e^value.
    const std::vector<std::uint8_t> shown = Settled();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_OK(Verdict(shown, window, threshold, std::exp(brightness) * contrast, palette));
    EXPECT_GT(Change(grey, shown), 30);
  };

  Act("shader_preset", "2");
  EXPECT_EQ(m_project->GetShaderPreset(), 1);
  EXPECT_TRUE(m_menu->IsRebuildRequested());
  std::vector<std::string> writers;
  for (const MultiplayerClient::SentItem& item : m_client->GetSentItems()) writers.push_back(item.writer);
  EXPECT_NE(std::find(writers.begin(), writers.end(), "UpdateShaderUniforms"), writers.end());
  EXPECT_NE(std::find(writers.begin(), writers.end(), "UpdateNewColorPalette"), writers.end());
  Frame();
  EXPECT_EQ(m_menu->GetRebuildCount(), rebuilds + 1);
  ExpectButtons(2);
  expectSaved("loaded");

  // Moved away, then the current preset's button: its saved look again.
  Act("slider_action", "Brightness", -1.5f);
  Frame();
  ASSERT_FLOAT_EQ(CurrentRender().GetFloatUniform("Brightness")->value, -1.5f);
  Act("shader_preset", "2");
  Frame();
  EXPECT_EQ(m_menu->GetRebuildCount(), rebuilds + 2);
  ExpectButtons(2);
  expectSaved("reloaded");

  // Menu number 1 holds nothing: the look and the picture stay.
  const std::string settings = Settings();
  const std::vector<std::uint8_t> before = Settled();
  Act("shader_preset", "1");
  Frame();
  EXPECT_EQ(m_project->GetShaderPreset(), 0);
  EXPECT_EQ(Settings(), settings);
  ExpectButtons(1);
  EXPECT_EQ(Change(before, Settled()), 0);
}

// Arguments that are not a decimal number from 1 to 3 change nothing and
// say so once; the menu keeps working.
TEST_F(VolumeMenuPresetsTest, ArgumentsThatAreNoPresetNumberDoNothingButWarn) {
  ASSERT_NE(Install(Copy({Text("activeRenderer", "Volume"), Text("activeRenderer1", "Surface")})), nullptr);
  const std::string settings = Settings();
  const std::size_t calls = m_project->GetCalls().size();
  for (const char* argument : {"", "x", "2x", "99999999999999999999", " 2", "2.0", "0", "4", "-1"}) {
    SCOPED_TRACE(std::string("argument \"") + argument + "\"");
    TestSupport::LogCapture log;
    m_client->ClearSentItems();
    Act("shader_preset", argument);
    EXPECT_EQ(m_project->GetShaderPreset(), 0);
    EXPECT_FALSE(m_menu->IsRebuildRequested());
    EXPECT_TRUE(m_client->GetSentItems().empty());
    EXPECT_EQ(m_project->GetCalls().size(), calls);
    EXPECT_EQ(Settings(), settings);
    EXPECT_EQ(log.Count(std::string("Shader preset \"") + argument + "\" does not exist"), 1u) << log.Text();
    Frame();
  }
  ExpectButtons(1);
  Act("shader_preset", "3");
  EXPECT_EQ(m_project->GetShaderPreset(), 2);
  Frame();
  ExpectButtons(3);
}

// Records of another type under the preset keys: a two-byte "activeRenderer1"
// reads as no preset, and pressing it says why; preset 3's renderer key holds
// an int and its Brightness no text, which are skipped with a warning each
// while its good Contrast loads. Nothing is lost: after closing, the store
// still holds every record as plyvel wrote it.
TEST_F(VolumeMenuPresetsTest, StoredPresetRecordsOfAnotherTypeWarnAndLoseNothing) {
  const std::vector<Edit> edits = {Hex("activeRenderer1", "0102"),
                                   Int("activeRenderer2", 7),
                                   Hex("renders2::Volume::u_brightness", "ffff"),
                                   Text("renders2::Volume::u_contrast", "2.50000"),
                                   Hex("aybackHz", "01"),
                                   Hex("lorSwitch::", "0300")};
  ASSERT_NE(Install(Copy(edits)), nullptr);
  ExpectButtons(1);
  const float brightness = CurrentRender().GetFloatUniform("Brightness")->value;

  {
    TestSupport::LogCapture log;
    Act("shader_preset", "2");
    Frame();
    EXPECT_EQ(m_project->GetShaderPreset(), 1);
    EXPECT_EQ(log.Count("\"activeRenderer1\""), 1u) << log.Text();
    ExpectButtons(2);
  }
  {
    TestSupport::LogCapture log;
    const int rate = m_project->GetFrameHzIndex();
    const VoxelProject::Colors colour = m_project->GetColorIdForChannel(0);
    Act("shader_preset", "3");
    Frame();
    EXPECT_EQ(m_project->GetShaderPreset(), 2);
    EXPECT_TRUE(log.Has("activeRenderer2")) << log.Text();
    EXPECT_TRUE(log.Has("u_brightness")) << log.Text();
    EXPECT_EQ(CurrentRender().GetName(), "Volume");
    EXPECT_FLOAT_EQ(CurrentRender().GetFloatUniform("Brightness")->value, brightness);
    EXPECT_FLOAT_EQ(CurrentRender().GetFloatUniform("Contrast")->value, 2.5f);
    EXPECT_EQ(m_project->GetFrameHzIndex(), rate);
    EXPECT_EQ(m_project->GetColorIdForChannel(0), colour);
    ExpectButtons(3);
  }

  std::vector<std::string> keys;
  for (const Edit& e : edits) keys.push_back(e.key);
  const Json::Value stored = StoredAfterClosing(keys);
  const std::map<std::string, std::string> wanted = {{"default::activeRenderer1", "0102"},
                                                     {"default::activeRenderer2", "07000000"},
                                                     {"default::renders2::Volume::u_brightness", "ffff"},
                                                     {"default::aybackHz", "01"},
                                                     {"default::lorSwitch::", "0300"}};
  for (const auto& [key, hex] : wanted) EXPECT_EQ(stored[key].asString(), hex) << key;
  EXPECT_FALSE(stored["default::renders2::Volume::u_contrast"].isNull());
}

}  // namespace
