// The volume menu's actions on the project as a whole, over projects that
// `voxmira convert` made and that are opened from the main menu as a user
// opens them: the save question as a person reads it (tesseract), "Cancel"
// and "Save" with the metadata database read by plyvel and decoded in
// Python (scripts/save_store.py), the volume file's bytes, the project
// reopened and drawn against the numpy caster, a refused write and a menu
// gone before the answer; closing with a narration or presentation playing
// and in each session state; switching between the main and the attached
// project and back (and without an attached one); and where the tablet
// opens, against numpy (scripts/tablet_pose.py) at three head poses.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "convertedfixture.h"
#include "core/core.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menuscreentest.h"
#include "settledvolume.h"
#include "menustates/colorswitchmenustate.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/gldepthtarget.h"
#include "support/presentationmanagerprobe.h"
#include "support/recordingcallback.h"
#include "support/jsonnumbers.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "support/volumelibrarysupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguislider.h"
#include "virtualdisplay/virtualdisplay.h"
#include "volumemenutest.h"
#include "vrwidgets/tablet.h"
#include "support/narrationplayerprobe.h"

namespace {

namespace fs = std::filesystem;
namespace Events = VF::BasicEvents;
using Render = RenderSchemes::Render;
using TestSupport::ParseJson;
using TestSupport::ShellQuote;
using VF::GUI::Element;
using Types = std::vector<std::uint8_t>;
using Calls = std::vector<VoxelProject::Call>;

constexpr int k_promptView = 7;
constexpr std::uint64_t k_promptLayer = 128;
constexpr std::uint64_t k_wristLayer = 32;
constexpr int k_size = 64;

constexpr const char* k_saveTitle = "Save visualization settings?";
constexpr const char* k_saveMessage =
    "This will save changes to visualization settings, but will not alter<n>the original data.";

glm::vec4 Variable(const char* name) { return GUILoader::GetInstance().GetColorVariable(name); }

// An element's colour as its render proxy keeps it: red, green and blue of
// the sRGB colour raised to 2.2, alpha kept.
::testing::AssertionResult HasColour(const Element* element, const char* variable) {
  if (element == nullptr) return ::testing::AssertionFailure() << "no element";
  const glm::vec4 srgb = Variable(variable);
  const glm::vec4 wanted(std::pow(srgb.x, 2.2f), std::pow(srgb.y, 2.2f), std::pow(srgb.z, 2.2f), srgb.w);
  const glm::vec4 actual = element->GetProxy().GetColor();
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(actual[i] - wanted[i]) <= 1e-6f + 1e-5f * std::fabs(wanted[i])))
      return ::testing::AssertionFailure() << element->GetName() << " is not " << variable << ": component " << i
                                           << " " << actual[i] << " vs " << wanted[i];
  return ::testing::AssertionSuccess();
}

// The calls a project recorded after the first `from`.
Calls CallsSince(const VoxelProject& project, std::size_t from) {
  const std::vector<VoxelProject::Call>& all = project.GetCalls();
  return from >= all.size() ? Calls() : Calls(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

std::vector<float> Numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<float> numbers;
  for (float v; in >> v;) numbers.push_back(v);
  return numbers;
}

template <typename T>
std::vector<float> Components(const T& value) {
  if constexpr (std::is_same_v<T, float>) {
    return {value};
  } else {
    std::vector<float> out;
    for (int i = 0; i < T::length(); ++i) out.push_back(value[i]);
    return out;
  }
}

// Every slider of `render` against the texts stored for it ("%.5f" each,
// separated by spaces).
template <typename T>
void ExpectStoredUniforms(const std::vector<Render::SliderUniform<T>>& sliders, const Json::Value& stored) {
  for (const auto& slider : sliders) {
    SCOPED_TRACE(slider.uniform);
    ASSERT_TRUE(stored.isMember(slider.uniform)) << "not stored";
    const std::vector<float> got = Numbers(stored[slider.uniform].asString());
    const std::vector<float> wanted = Components(slider.value);
    ASSERT_EQ(got.size(), wanted.size()) << stored[slider.uniform].asString();
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], wanted[i], 5.1e-6f + 1e-6f * std::fabs(wanted[i])) << "component " << i;
  }
}

std::set<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::set<std::string> words;
  for (std::string w; in >> w;) words.insert(w);
  return words;
}

// A receiver of GUI actions on one mask, keeping the project selections it
// heard.
struct SelectionListener : VF::EventReceiver<Events::GUIAction> {
  void OnEvent(Events::GUIAction& event) override {
    if (event.action == "wrist_selection_action") heard.push_back(event.argument);
  }
  std::vector<std::string> heard;
};

class ProjectActionsTest : public ConvertedVolumeMenuTest {
 protected:
  void SetUp() override {
    ConvertedVolumeMenuTest::SetUp();
    if (HasFatalFailure()) return;
    m_display->SetViewVisible(k_promptView, false);
    m_client = m_core->GetMultiplayerClient();
  }

  // A converted fixture copied to a folder of the test's own, entered in
  // the library as `name`; the copy's .vxg.
  std::string Copy(const std::string& fixture, const std::string& name) {
    const fs::path from = fs::path(VolumeMenuFixtures::Projects()->paths[fixture]).parent_path();
    const fs::path to = m_dir.Path() / name;
    fs::copy(from, to, fs::copy_options::recursive);
    const std::string vxg = (to / (fixture + ".vxg")).string();
    TestSupport::PutLibraryEntry(*m_core->GetVolumeLibrary(), name, vxg);
    return vxg;
  }

  // A save_store.py command on the project's database, closed around it.
  std::string OnClosedDatabase(VoxelProject& project, const std::string& command, const std::string& tail = "") {
    ProjectIO::DBAccessor database = project.GetProjectFile().GetDBAccessor();
    const std::string experiment = database.GetExperimentName();
    const std::string folder = fs::path(database.GetPath()).string();
    database.Close();
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(VolumeMenuFixtures::Script("save_store.py") + " " + command + " " +
                                          ShellQuote(folder) + (command == "saved" ? " " + ShellQuote(experiment) : "") +
                                          tail + " 2>&1",
                                      &output),
              0)
        << output;
    EXPECT_TRUE(database.Open(false, false));
    database.SetExperiment(experiment);
    return output;
  }
  std::string Dump(VoxelProject& project) { return OnClosedDatabase(project, "dump"); }
  Json::Value Saved(VoxelProject& project, int preset) {
    return ParseJson(OnClosedDatabase(project, "saved", " " + std::to_string(preset)));
  }

  // An action as the menu's widgets send it.
  void Act(const std::string& action, const std::string& argument, bool checked = false, float value = 0.0f,
           float value2 = 0.0f, std::uint64_t layer = k_screenLayer) {
    Events::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.checked = checked;
    event.value = value;
    event.value2 = value2;
    event.inProgress = false;
    m_core->GetEventManager()->Emit(event, layer);
  }
  Element* Find(DenseVoxelActionMenuState* menu, const std::string& name) const {
    return VF::GUI::FindChild(menu->GetRoot(), name);
  }

  // The prompt panel on view 7.
  Element* Prompt(const std::string& name) const {
    Element* root = m_machine->GetPromptRoot();
    return root != nullptr ? root->FindChild(name) : nullptr;
  }
  std::string Text(const std::string& name) const {
    auto* label = dynamic_cast<VF::GUI::Label*>(Prompt(name));
    return label != nullptr ? label->GetText() : "(no label " + name + ")";
  }
  bool Shown(const std::string& name) const {
    Element* element = Prompt(name);
    return element != nullptr && element->m_visible;
  }
  bool PromptShown() const { return m_display->IsViewVisible(k_promptView); }
  // A user's press: the pointer's ray at the button's centre on the placed
  // panel, moved there, pressed and released through the display.
  void Click(const std::string& name) {
    Element* element = Prompt(name);
    ASSERT_NE(element, nullptr) << name;
    m_machine->GetPromptRoot()->Update(m_display->GetLayoutInfo(k_promptView), 0.0f, true);
    const PanelRectangle panel = m_display->GetPanelRectangle(k_promptView);
    const glm::vec2 point(element->m_centre.x / m_display->GetAspect(k_promptView), element->m_centre.y);
    const glm::vec3 spot(panel.matrix * glm::vec4(point.x * panel.halfWidth, point.y * panel.halfHeight, 0.0f, 1.0f));
    const glm::vec3 front = glm::normalize(glm::vec3(panel.matrix[2]));
    const MenuViewIntersection hit = m_display->GetIntersection(spot + 0.3f * front, -front, 0, true);
    ASSERT_EQ(hit.view, k_promptView) << name;
    m_display->CursorMove(hit);
    m_display->CursorDown(hit);
    m_display->CursorUp(hit);
  }
  // The save question asked and answered with its option `button`; the
  // answer's job run.
  void SaveAnswering(const std::string& button) {
    Send("volaction_save");
    ASSERT_TRUE(PromptShown());
    ASSERT_EQ(Text("promptTitle"), k_saveTitle);
    Frame();  // placed in front of the user
    Click(button);
    Frame();
  }

  MultiplayerClient* m_client = nullptr;
};

// The question as a person reads it: title, both lines of the message and
// the two options, by tesseract on the drawn panel; the third button is
// hidden. "Cancel" closes it, writes nothing (every record of the database
// the same bytes) and leaves "Save icon" white.
TEST_F(ProjectActionsTest, TheSaveQuestionReadsAsWrittenAndCancelSavesNothing) {
  Copy("rgb16", "cancelled");
  DenseVoxelActionMenuState* menu = Open("cancelled");
  ASSERT_NE(menu, nullptr);
  VoxelProject* project = menu->GetProject();
  ASSERT_NE(project, nullptr);
  EXPECT_TRUE(HasColour(Find(menu, "Save icon"), "OffWhite")) << "nothing changed yet";
  Act("slider_action", "Contrast", false, 0.4f);
  EXPECT_TRUE(HasColour(Find(menu, "Save icon"), "White"));
  const std::string before = Dump(*project);
  ASSERT_NE(before.find('{'), std::string::npos) << before;

  Send("volaction_save");
  ASSERT_TRUE(PromptShown());
  EXPECT_EQ(Text("promptTitle"), k_saveTitle);
  EXPECT_EQ(Text("promptLabel"), k_saveMessage);
  EXPECT_EQ(Text("option1Label"), "Cancel");
  EXPECT_EQ(Text("option2Label"), "Save");
  EXPECT_TRUE(Shown("Option1Button"));
  EXPECT_TRUE(Shown("Option2Button"));
  EXPECT_FALSE(Shown("Option3Button"));
  EXPECT_FALSE(Shown("Icon"));

  MenuScreen::Screen screen;
  screen.menu = MenuScreen::ResourceFile("Menus/Prompt.xml");
  screen.hidden = {"Icon", "Option3Button"};
  // The script splits words at spaces only: a space before the break (which
  // draws nothing) keeps "alter" and "the" two words.
  std::string message = k_saveMessage;
  message.replace(message.find("<n>"), 3, " <n>");
  screen.texts = {{"promptTitle", k_saveTitle},
                  {"promptLabel", message},
                  {"option1Label", "Cancel"},
                  {"option2Label", "Save"}};
  for (const char* button : {"Option1Button", "Option2Button"}) screen.samples[button] = glm::vec2(0.05f, 0.2f);
  screen.samples["Prompt"] = glm::vec2(0.02f, 0.5f);
  screen.check = {"Prompt", "promptTitle", "promptLabel", "Option1Button", "Option2Button"};
  MenuScreen::DrawScreen(*m_display, k_promptView, *m_machine->GetPromptRoot(), screen.clear);
  const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_display, k_promptView, m_dir.Path());
  MenuScreen::ExpectShown(screen, verdicts);
  std::vector<glm::ivec4> buttons;
  for (const char* button : {"Option1Button", "Option2Button"}) {
    ASSERT_EQ(verdicts.rects.count(button), 1u) << button;
    buttons.push_back(verdicts.rects.at(button));
  }
  EXPECT_EQ(MenuScreen::ReadBoxes(m_dir.Path() / "view7.png", buttons), (std::vector<std::string>{"Cancel", "Save"}));

  Frame();
  Click("Option1Button");
  EXPECT_FALSE(PromptShown());
  Frame();
  Frame();
  EXPECT_FALSE(PromptShown()) << Text("promptTitle");
  EXPECT_TRUE(HasColour(Find(menu, "Save icon"), "White"));
  EXPECT_EQ(Dump(*project), before);
}

// "Save" writes the current preset's keys: the renderer's name, the render
// settings of every render (each slider's value, the options), the palette,
// the channel colours under "colorSwitch::" cut by the preset number, the
// playback rate likewise, the cut planes without the unused ones and the
// ten plane colours; "Save icon" turns off-white and "Settings saved"
// shows for one second. Presets 1 and 2 go under their own keys and leave
// preset 0's. The volume file keeps its bytes.
TEST_F(ProjectActionsTest, SaveWritesThePresetsKeysAndSaysSoForOneSecond) {
  const std::string vxg = Copy("rgb16", "saved");
  const std::string volumeBefore = TestSupport::ReadFileBytes(vxg);
  ASSERT_FALSE(volumeBefore.empty());
  DenseVoxelActionMenuState* menu = Open("saved");
  ASSERT_NE(menu, nullptr);
  VoxelProject* project = menu->GetProject();
  ASSERT_NE(project, nullptr);
  RenderSchemes* schemes = project->GetRenderSchemes();
  ASSERT_NE(schemes, nullptr);

  // Three planes in slots 0, 2 and 3; slot 1 and the rest stay unused.
  const std::vector<glm::vec4> planes = {{0.0f, 0.0f, 1.0f, 0.25f}, {1.0f, 0.0f, 0.0f, -0.5f}, {0.0f, -1.0f, 0.0f, 0.125f}};
  project->SetCutPlaneObject(planes[0], false);
  project->NextCutplaneObject();
  project->NextCutplaneObject();
  project->SetCutPlaneObject(planes[1], false);
  project->NextCutplaneObject();
  project->SetCutPlaneObject(planes[2], false);
  const std::vector<glm::vec4> slots = project->GetPlaneList();
  ASSERT_EQ(slots.size(), 10u);
  ASSERT_EQ(slots[1], glm::vec4(0.0f)) << "the ring did not step as expected";

  const auto change = [&](int preset, const std::vector<VoxelProject::Colors>& colours, int rate, float contrast) {
    for (int i = 0; i < 3; ++i) project->SetColorIdForChannel(i, colours[static_cast<std::size_t>(i)]);
    project->SetFrameHzIndex(rate, false);
    Render* render = schemes->GetCurrentRender();
    render->EnableOption("JITTER", preset == 1, false);
    Act("slider_action", "Contrast", false, contrast);
    EXPECT_TRUE(HasColour(Find(menu, "Save icon"), "White"));
  };
  const std::vector<VoxelProject::Colors> colours0 = {VoxelProject::Violet, VoxelProject::Red, VoxelProject::Green};
  change(0, colours0, 3, 0.6f);
  SaveAnswering("Option2Button");
  EXPECT_TRUE(HasColour(Find(menu, "Save icon"), "OffWhite"));
  ASSERT_TRUE(PromptShown());
  EXPECT_EQ(Text("promptTitle"), "Settings saved");
  EXPECT_EQ(m_machine->GetPromptTimeout(), 1.0f);
  m_machine->OnTick(0.5f);
  EXPECT_TRUE(PromptShown());
  m_machine->OnTick(0.5f);
  EXPECT_FALSE(PromptShown()) << "still shown after one second";

  Json::Value stored;
  const auto expectPreset = [&](int preset, const std::vector<VoxelProject::Colors>& colours, int rate) {
    SCOPED_TRACE("preset " + std::to_string(preset));
    stored = Saved(*project, preset);
    const char* colourKeys[] = {"colorSwitch::", "olorSwitch::", "lorSwitch::"};
    const char* rateKeys[] = {"playbackHz", "laybackHz", "aybackHz"};
    EXPECT_EQ(stored["colourKey"].asString(), colourKeys[preset]);
    EXPECT_EQ(stored["rateKey"].asString(), rateKeys[preset]);
    EXPECT_EQ(stored["activeRenderer"].asString(), schemes->GetCurrentRender()->GetName());
    EXPECT_EQ(stored["paletteHash"].asString(), schemes->GetCurrentPaletteID());
    ASSERT_TRUE(stored["colours"].isArray());
    ASSERT_EQ(stored["colours"].size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stored["colours"][i].asInt(), static_cast<int>(colours[static_cast<std::size_t>(i)])) << i;
    EXPECT_EQ(stored["colours"][3].asInt(), static_cast<int>(project->GetColorIdForChannel(3)));
    EXPECT_EQ(stored["rate"].asInt(), rate);
    for (int r = 0; r < schemes->GetRenderCount(); ++r) {
      Render& render = *schemes->GetRender(r);
      SCOPED_TRACE("render " + render.GetName());
      const Json::Value& fields = stored["renders"][render.GetName()];
      ASSERT_TRUE(fields.isObject()) << "not stored";
      ExpectStoredUniforms(render.GetFloatVect(), fields);
      ExpectStoredUniforms(render.GetVect2(), fields);
      ExpectStoredUniforms(render.GetVect3(), fields);
      ExpectStoredUniforms(render.GetVect4(), fields);
      const std::set<std::string> options = Words(fields["enabledOptions"].asString());
      for (const char* option : {"JITTER", "COLORRGB", "MAXPROJECTION", "COLORMAP"})
        EXPECT_EQ(options.count(option) == 1, render.IsOptionEnabled(option)) << option;
    }
    EXPECT_EQ(Words(stored["renders"][schemes->GetCurrentRender()->GetName()]["enabledOptions"].asString()).count("JITTER"),
              preset == 1 ? 1u : 0u);
    ASSERT_EQ(stored["cutPlaneList"].size(), planes.size());
    for (std::size_t p = 0; p < planes.size(); ++p)
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(stored["cutPlaneList"][static_cast<Json::ArrayIndex>(p)][i].asFloat(), planes[p][i]) << p << "," << i;
    ASSERT_EQ(stored["cutPlanesColorList"].size(), 10u);
    // Colour i is the one plane i is drawn with; the ten tell the slots apart.
    std::set<std::vector<float>> distinct;
    for (int p = 0; p < 10; ++p) {
      const Json::Value& colour = stored["cutPlanesColorList"][p];
      std::vector<float> c;
      for (int i = 0; i < 4; ++i) c.push_back(colour[i].asFloat());
      for (int i = 0; i < 4; ++i) EXPECT_EQ(c[static_cast<std::size_t>(i)], CutPlaneManager::k_defaultColors[static_cast<std::size_t>(p)][i]) << p;
      distinct.insert(c);
    }
    EXPECT_EQ(distinct.size(), 10u) << "two planes of one colour";
  };
  expectPreset(0, colours0, 3);
  const Json::Value first = stored;

  // Presets 1 and 2: empty until saved, then under their own keys.
  const std::vector<VoxelProject::Colors> colours1 = {VoxelProject::Blue, VoxelProject::Violet, VoxelProject::Red};
  const std::vector<VoxelProject::Colors> colours2 = {VoxelProject::Green, VoxelProject::Blue, VoxelProject::Violet};
  for (int preset : {1, 2}) {
    EXPECT_FALSE(project->HasShaderPreset(preset));
    project->SetShaderPreset(preset);
    ASSERT_EQ(project->GetShaderPreset(), preset);
    change(preset, preset == 1 ? colours1 : colours2, preset == 1 ? 5 : 7, 0.2f * static_cast<float>(preset));
    SaveAnswering("Option2Button");
    EXPECT_EQ(Text("promptTitle"), "Settings saved");
    EXPECT_TRUE(HasColour(Find(menu, "Save icon"), "OffWhite"));
    m_machine->OnTick(1.0f);
    EXPECT_TRUE(project->HasShaderPreset(preset));
    expectPreset(preset, preset == 1 ? colours1 : colours2, preset == 1 ? 5 : 7);
  }
  // Preset 0's records as it saved them.
  const Json::Value again = Saved(*project, 0);
  EXPECT_EQ(again["colours"], first["colours"]);
  EXPECT_EQ(again["rate"], first["rate"]);
  EXPECT_EQ(again["renders"], first["renders"]);
  EXPECT_EQ(again["activeRenderer"], first["activeRenderer"]);

  Send("volaction_close");
  Frame();
  ASSERT_EQ(m_core->GetProject(), nullptr);
  EXPECT_TRUE(TestSupport::ReadFileBytes(vxg) == volumeBefore) << "the volume file changed";
}

// The look saved, the project closed and opened again from the main menu:
// the volume shows as it was saved, by the numpy caster's picture of the
// saved sliders and palette (one channel: scripts/palette_caster.py).
class ReopenedPictureTest : public ProjectActionsTest {
 protected:
  void SetUp() override {
    ProjectActionsTest::SetUp();
    if (HasFatalFailure()) return;
    MenuPictures::UseCasterSettings(m_settings);
  }

  struct Look {
    glm::vec2 window{0.0f, 1.0f};
    glm::vec2 threshold{0.0f, 1.0f};
    float gain = 1.0f;
    std::string palette;
  };
  static Look LookOf(VoxelProject& project) {
    Render& render = *project.GetRenderSchemes()->GetCurrentRender();
    Look look;
    look.window = render.GetVec2Uniform("Window")->GetShaderValue();
    look.threshold = render.GetVec2Uniform("Threshold")->GetShaderValue();
    look.gain = render.GetFloatUniform("Brightness")->GetShaderValue() * render.GetFloatUniform("Contrast")->GetShaderValue();
    look.palette = project.GetRenderSchemes()->GetCurrentPaletteID();
    return look;
  }
  // What the caster cannot model switched off (the room's options that are
  // not part of the look, the box), the camera in front of the volume.
  void Prepare(VoxelProject& project) {
    Render& render = *project.GetRenderSchemes()->GetCurrentRender();
    for (const char* option : {"CUT_PLANE", "ROI"}) render.EnableOption(option, false, false);
    project.StopFadingBoundingBox();
    project.SetBoundingBoxEnabled(false);
    const auto box = project.GetTransformation()->GetBoundingBox();
    m_box = 0.5f * (box.second - box.first);
    m_model = project.GetTransformation()->GetCorrectedTransform();
    const glm::vec3 centre(m_model * glm::vec4(0.5f * (box.first + box.second), 1.0f));
    const float radius = glm::length(glm::vec3(m_model * glm::vec4(m_box, 0.0f)));
    m_camera = VF::Camera();
    m_camera.SetFieldOfView(60.0f, 1.0f);
    m_camera.SetClipPlanes(0.01f * radius, 100.0f * radius);
    m_camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    m_camera.SetEye(centre + glm::normalize(glm::vec3(0.3f, 0.45f, 2.6f)) * (1.54f * radius));
    m_camera.LookAt(centre);
    m_camera.Update();
    OctreeDriver* octree = project.GetOctree();
    octree->SetUseFakeHeadPosition(true);
    octree->SetFakeHeadPosition(m_camera.GetEye());
  }
  std::vector<std::uint8_t> Settled(VoxelProject& project) {
    return MenuPictures::SettledVolume(project, m_camera, k_size);
  }
  std::string Json(const Look& look, const std::string& vxg) {
    std::ostringstream text;
    text.precision(9);
    text << "{\"size\":" << k_size << ",\"fov\":60,\"near\":" << m_camera.GetNearPlane()
         << ",\"far\":" << m_camera.GetFarPlane() << ",\"mode\":\"mip\",\"depth\":1,\"tolerance\":2,\"planes\":[],"
         << "\"view\":" << TestSupport::JsonMatrix(m_camera.GetView() * m_model)
         << ",\"box\":" << TestSupport::JsonVector(m_box) << ",\"volume\":" << TestSupport::JsonString(vxg)
         << ",\"windowBottom\":" << look.window.x * 65535.0 << ",\"window\":" << look.window.y * 65535.0
         << ",\"threshold\":" << TestSupport::JsonNumbers(&look.threshold[0], 2) << ",\"gain\":" << look.gain;
    const auto found = GetPalettes().find(look.palette);
    EXPECT_NE(found, GetPalettes().end()) << look.palette;
    if (found != GetPalettes().end() && found->second) {
      const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*found->second);
      const fs::path file = m_dir.Path() / ("palette" + std::to_string(m_verdicts) + ".rgba");
      TestSupport::WriteFileBytes(file, std::string(texels.rgba.begin(), texels.rgba.end()));
      text << ",\"palette\":{\"rgba\":" << TestSupport::JsonString(file.string()) << ",\"width\":" << texels.width
           << ",\"height\":" << texels.height << "}";
    }
    text << "}";
    return text.str();
  }
  std::string Verdict(const std::vector<std::uint8_t>& picture, const std::string& json) {
    const std::string name = "case" + std::to_string(m_verdicts++);
    TestSupport::WriteFileBytes(m_dir.Path() / (name + ".json"), json);
    TestSupport::WriteFileBytes(m_dir.Path() / (name + ".rgba"), std::string(picture.begin(), picture.end()));
    std::string said;
    TestSupport::RunCommand(VolumeMenuFixtures::Script("palette_caster.py") + " " +
                                ShellQuote((m_dir.Path() / (name + ".json")).string()) + " " +
                                ShellQuote((m_dir.Path() / (name + ".rgba")).string()) + " 2>&1",
                            &said);
    return said;
  }
  static int Change(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int change = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) change = std::max(change, std::abs(a[i] - b[i]));
    return change;
  }

  VF::Camera m_camera;
  glm::mat4 m_model{1.0f};
  glm::vec3 m_box{1.0f};
  int m_verdicts = 0;
};

#define EXPECT_OK(said) EXPECT_EQ((said).rfind("ok", 0), 0u) << (said)

TEST_F(ReopenedPictureTest, TheProjectOpenedAgainLooksAsItWasSaved) {
  const fs::path folder = m_dir.Path() / "gradient";
  fs::create_directories(folder);
  const std::string vxg = MenuTest::ConvertFixture(folder, "gradient", 1, 1, "gradient1");
  ASSERT_FALSE(vxg.empty());
  TestSupport::PutLibraryEntry(*m_core->GetVolumeLibrary(), "gradient1", vxg);
  DenseVoxelActionMenuState* menu = Open("gradient1");
  ASSERT_NE(menu, nullptr);
  VoxelProject* project = menu->GetProject();
  ASSERT_NE(project, nullptr);
  ASSERT_EQ(project->GetProjectFile().GetDataType(), ProjectIO::UINT16);
  ASSERT_GE(GetPalettes().size(), 3u);

  // Maximum intensity through a palette, no jitter: part of the look, saved.
  Render& render = *project->GetRenderSchemes()->GetCurrentRender();
  render.EnableOption("JITTER", false, false);
  render.EnableOption("COLORRGB", false, false);
  render.EnableOption("MAXPROJECTION", true, true);
  project->GetRenderSchemes()->SetCurrentPalette(0);
  Prepare(*project);
  const Look plain = LookOf(*project);
  const std::vector<std::uint8_t> before = Settled(*project);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(before, Json(plain, vxg)));

  // The user's look: another palette, brighter, a narrower window.
  const std::string third = std::next(GetPalettes().begin(), 2)->first;
  Act("checkbox_action", "COLORMAP", true);
  Act("palette", third, true);
  Act("slider_action", "Brightness", false, 0.5f);
  Act("double_slider_action", "Window", false, 0.15f, 0.6f);
  const Look saved = LookOf(*project);
  ASSERT_EQ(saved.palette, third);
  ASSERT_NEAR(saved.window.x, 0.15f, 1e-6f);
  const std::vector<std::uint8_t> shown = Settled(*project);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(shown, Json(saved, vxg)));
  EXPECT_GT(Change(before, shown), 30) << "the look did not change the picture";
  SaveAnswering("Option2Button");
  EXPECT_EQ(Text("promptTitle"), "Settings saved");
  m_machine->OnTick(1.0f);

  Send("volaction_close");
  Frame();
  ASSERT_EQ(m_core->GetProject(), nullptr);
  ASSERT_NE(m_machine->GetFrontState(), nullptr);
  ASSERT_EQ(m_machine->GetFrontState()->GetType(), IState::Main);
  Send("dense_voxel_action", "gradient1");
  Frame();
  auto* reopened = dynamic_cast<DenseVoxelActionMenuState*>(m_machine->GetFrontState());
  ASSERT_NE(reopened, nullptr);
  VoxelProject* again = reopened->GetProject();
  ASSERT_NE(again, nullptr);
  Prepare(*again);
  const Look back = LookOf(*again);
  EXPECT_EQ(back.palette, saved.palette);
  EXPECT_NEAR(back.window.x, saved.window.x, 1e-5f);
  EXPECT_NEAR(back.window.y, saved.window.y, 1e-5f);
  EXPECT_NEAR(back.gain, saved.gain, 1e-4f * saved.gain);
  const std::vector<std::uint8_t> after = Settled(*again);
  ASSERT_FALSE(HasFatalFailure());
  // The caster's picture of what was saved, not of what the project holds.
  EXPECT_OK(Verdict(after, Json(saved, vxg)));
  EXPECT_LE(Change(shown, after), 2);
}

// The answer comes after the menu went (a host closed it while the question
// showed): nothing is saved, a notice says why, and nothing reaches the
// removed menu (AddressSanitizer would see it).
TEST_F(ProjectActionsTest, ASaveAnsweredAfterTheMenuWentSavesNothingAndSaysSo) {
  Copy("grey8", "gone");
  DenseVoxelActionMenuState* menu = Open("gone");
  ASSERT_NE(menu, nullptr);
  VoxelProject* project = menu->GetProject();
  ASSERT_NE(project, nullptr);
  Act("slider_action", "Contrast", false, 0.4f);
  const std::string before = Dump(*project);
  Send("volaction_save");
  ASSERT_TRUE(PromptShown());
  const std::weak_ptr<void> token = menu->GetLifeToken();
  m_machine->PopState();
  Frame();
  ASSERT_TRUE(token.expired());
  ASSERT_EQ(m_core->GetProject(), project) << "the project viewer keeps the project open";
  ASSERT_TRUE(PromptShown());
  EXPECT_EQ(Text("promptTitle"), k_saveTitle);
  Events::GUIAction save;
  save.action = "promptOption2";
  save.inProgress = false;
  m_core->GetEventManager()->Emit(save, k_promptLayer);
  Frame();
  ASSERT_TRUE(PromptShown());
  EXPECT_EQ(Text("promptTitle"), "Settings not saved: the volume menu was closed");
  EXPECT_EQ(Dump(*project), before);
}

// A store that refuses the writes (its database closed: what a read-only
// store answers): the user is told it failed and why, "Save icon" stays
// white, and the log says which project.
TEST_F(ProjectActionsTest, ARefusedWriteSaysTheSettingsCouldNotBeSavedAndWhy) {
  Copy("grey8", "refused");
  DenseVoxelActionMenuState* menu = Open("refused");
  ASSERT_NE(menu, nullptr);
  VoxelProject* project = menu->GetProject();
  ASSERT_NE(project, nullptr);
  Act("slider_action", "Contrast", false, 0.4f);
  ProjectIO::DBAccessor database = project->GetProjectFile().GetDBAccessor();
  const std::string experiment = database.GetExperimentName();
  const std::string folder = fs::path(database.GetPath()).string();
  database.Close();
  TestSupport::LogCapture log;
  SaveAnswering("Option2Button");
  ASSERT_TRUE(PromptShown());
  EXPECT_EQ(Text("promptTitle"), "Settings could not be saved:");
  // The panel wraps the reason: at spaces, and inside a long word with a
  // hyphen (the path has none of its own).
  std::string reason = Text("promptLabel");
  for (std::size_t at; (at = reason.find("-<n>")) != std::string::npos;) reason.erase(at, 4);
  for (std::size_t at; (at = reason.find("<n>")) != std::string::npos;) reason.replace(at, 3, " ");
  EXPECT_EQ(reason, "the metadata database " + folder + " is not open");
  EXPECT_EQ(Text("option1Label"), "OK");
  EXPECT_TRUE(HasColour(Find(menu, "Save icon"), "White"));
  EXPECT_TRUE(log.Has("were not all saved")) << log.Text();
  EXPECT_FALSE(log.Has("Settings saved"));
  ASSERT_TRUE(database.Open(false, false));
  database.SetExperiment(experiment);
  // With the store back the same question saves.
  Frame();
  Click("Option1Button");
  Frame();
  SaveAnswering("Option2Button");
  EXPECT_EQ(Text("promptTitle"), "Settings saved");
  EXPECT_TRUE(HasColour(Find(menu, "Save icon"), "OffWhite"));
}

// "volaction_close" in each situation: a narration that plays or is paused
// and a playing presentation are stopped (an idle one is left alone); in a
// session the cleared project and render items go out in their order; a
// participant stays in the menu, the narrating host and a user without an
// active session leave both states, the projects close and the main menu
// shows.
TEST_F(ProjectActionsTest, CloseStopsPlaybackTellsTheSessionAndClosesUnlessAParticipant) {
  struct Case {
    int client;
    int narration;
    bool presenting;
    bool closes;
  };
  const Case cases[] = {{0, NarrationPlayer::k_playing, true, true}, {0, NarrationPlayer::k_paused, false, true},
                        {0, NarrationPlayer::k_idle, false, true},   {2, NarrationPlayer::k_playing, true, false},
                        {3, NarrationPlayer::k_idle, true, true},    {4, NarrationPlayer::k_idle, false, true}};
  const std::string none = MultiplayerClient::QuotedText("\n");
  const std::string empty = MultiplayerClient::QuotedText("");
  const std::string ids = MultiplayerClient::IdsText(glm::ivec4(-1));
  const std::vector<std::pair<std::string, std::string>> cleared = {
      {"UpdateOpenedProject", none},         {"UpdateAttachedProject", none},
      {"UpdateShaderUniforms", empty},       {"UpdateAttachedShaderUniforms", empty},
      {"UpdateShaderVariant", "-1"},         {"UpdateAttachedShaderVariant", "-1"},
      {"UpdateColorMatrix", ids},            {"UpdateAttachedColorMatrix", ids},
      {"UpdateColorPalette", "-1"},          {"UpdateNewColorPalette", empty},
      {"UpdateAttachedColorPalette", "-1"},  {"UpdateNewAttachedColorPalette", empty}};
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  PresentationManager* presentations = m_core->GetPresentationManager();
  ASSERT_NE(narration, nullptr);
  ASSERT_NE(presentations, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "session " << c.client << ", narration " << c.narration
                                    << (c.presenting ? ", presenting" : ""));
    m_machine->Reset();
    m_core->CloseProjects();
    m_client->SetState(0);
    m_machine->PushState<RootMenuState>();
    DenseVoxelActionMenuState* menu = Open("grey8");
    ASSERT_NE(menu, nullptr);
    const Types opened = m_machine->GetStateTypes();
    NarrationPlayerProbe::SetState(narration, c.narration);
    PresentationManagerProbe::SetState(presentations, c.presenting ? PresentationManager::k_playing : 0);
    TestSupport::RecordingCallback presentationStops;
    presentations->SetStopPresentationCallback(&presentationStops);
    const std::size_t narrationCalls = narration->GetCalls().size();
    m_client->SetState(c.client);
    m_client->ClearSentItems();
    TestSupport::LogCapture log;

    Send("volaction_close");
    const bool playing = c.narration == NarrationPlayer::k_playing || c.narration == NarrationPlayer::k_paused;
    const std::vector<std::string> narrated(narration->GetCalls().begin() + static_cast<std::ptrdiff_t>(narrationCalls),
                                            narration->GetCalls().end());
    EXPECT_EQ(narrated, playing ? std::vector<std::string>{"StopPlaying"} : std::vector<std::string>{});
    EXPECT_EQ(narration->GetState(), NarrationPlayer::k_idle);
    // A presentation that played was stopped once, with no play pending.
    EXPECT_EQ(presentationStops.calls.size(), c.presenting ? 1u : 0u);
    EXPECT_FALSE(presentations->GetIsPendingPlay());
    presentations->SetStopPresentationCallback(nullptr);
    EXPECT_NE(presentations->GetState(), PresentationManager::k_playing);
    EXPECT_FALSE(log.Has("wrong state")) << log.Text();

    const std::vector<MultiplayerClient::SentItem>& sent = m_client->GetSentItems();
    const bool active = c.client == 2 || c.client == 3;
    if (active) {
      // A stopped narration first puts the room's narration menu back to 0.
      std::vector<std::pair<std::string, std::string>> expected;
      if (playing) expected.emplace_back("UpdateNarrationMenuState", "0");
      expected.insert(expected.end(), cleared.begin(), cleared.end());
      ASSERT_GE(sent.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sent[i].writer, expected[i].first) << i;
        EXPECT_EQ(sent[i].value, expected[i].second) << sent[i].writer;
      }
    } else {
      for (const MultiplayerClient::SentItem& item : sent)
        EXPECT_NE(item.writer, "UpdateAttachedShaderUniforms") << "sent outside a session";
    }
    Frame();
    if (c.closes) {
      EXPECT_EQ(m_core->GetProject(), nullptr);
      EXPECT_EQ(m_core->GetCurrentProject(), nullptr);
      ASSERT_EQ(opened.size(), m_machine->GetStateTypes().size() + 2) << "two states popped";
      EXPECT_EQ(m_machine->GetStateTypes(), Types(opened.begin(), opened.end() - 2));
      ASSERT_NE(m_machine->GetFrontState(), nullptr);
      EXPECT_EQ(m_machine->GetFrontState()->GetType(), IState::Main);
    } else {
      EXPECT_EQ(m_machine->GetFrontState(), menu);
      EXPECT_EQ(m_machine->GetStateTypes(), opened);
      EXPECT_NE(m_core->GetProject(), nullptr);
    }
  }
}

// Two projects opened together (the first picked is the main one): each
// switch action makes its project current, asks it for its histogram and
// colocalisation, fades its box in and the other's out, colours the
// thumbnails, tells every receiver of the wrist's mask (and only those)
// which selection it was, and after the rebuild the sliders show the
// project's render. The colour switch menu over the volume menu re-reads
// its channels from the new current project.
TEST_F(ProjectActionsTest, TheSwitchActionsMakeEachProjectCurrentAndTheMenusFollow) {
  m_machine->PushState<MainMenuState>();
  Frame();
  Send("select_multiple");
  Frame();
  Send("dense_voxel_action", "rgb16");
  Send("dense_voxel_action", "grey8");
  Send("confirm_selection");
  Frame();
  auto* menu = dynamic_cast<DenseVoxelActionMenuState*>(m_machine->GetFrontState());
  ASSERT_NE(menu, nullptr);
  VoxelProject* main = BaseProject::ToVoxelProject(m_core->GetProject());
  VoxelProject* attached = m_core->GetAttachedProject();
  ASSERT_NE(main, nullptr);
  ASSERT_NE(attached, nullptr);
  ASSERT_EQ(main->GetChannelCount(), 3);
  ASSERT_EQ(attached->GetChannelCount(), 1);
  ASSERT_EQ(m_core->GetCurrentProject(), main);
  ASSERT_EQ(menu->GetProject(), main);
  Render* attachedRender = attached->GetRenderSchemes()->GetCurrentRender();
  ASSERT_NE(attachedRender, nullptr);
  attachedRender->GetFloatUniform("Brightness")->value = 0.625f;

  SelectionListener wrist;
  SelectionListener screen;
  m_core->GetEventManager()->Subscribe<Events::GUIAction>(&wrist, k_wristLayer);
  m_core->GetEventManager()->Subscribe<Events::GUIAction>(&screen, k_screenLayer);

  struct Step {
    const char* action;
    const char* argument;
    bool toAttached;
  };
  for (const Step& step : {Step{"second_project_settings", "7", true}, Step{"first_project_settings", "3", false}}) {
    SCOPED_TRACE(step.action);
    VoxelProject* current = step.toAttached ? attached : main;
    VoxelProject* other = step.toAttached ? main : attached;
    attached->SetIsBound(true);
    main->SetMoveMeshOnly(true);
    attached->SetMoveMeshOnly(true);
    current->StopFadingBoundingBox();
    other->FadeBoundingBox();
    const std::size_t currentCalls = current->GetCalls().size();
    const std::size_t otherCalls = other->GetCalls().size();
    wrist.heard.clear();
    screen.heard.clear();

    Send(step.action, step.argument);
    EXPECT_TRUE(current->GetIsCurrent());
    EXPECT_FALSE(other->GetIsCurrent());
    EXPECT_EQ(m_core->GetCurrentProject(), current);
    EXPECT_FALSE(attached->GetIsBound());
    EXPECT_FALSE(other->GetMoveMeshOnly());
    EXPECT_TRUE(current->GetMoveMeshOnly()) << "only the other project's flag is cleared";
    EXPECT_TRUE(current->GetBoundingBoxFading());
    EXPECT_FALSE(other->GetBoundingBoxFading());
    using C = VoxelProject::Call;
    // The main project's switch drops both projects' pending mask dilation.
    EXPECT_EQ(CallsSince(*current, currentCalls),
              step.toAttached ? (Calls{C::CreateHistogram, C::CalculateColoc})
                              : (Calls{C::DilateMasks, C::CreateHistogram, C::CalculateColoc}));
    EXPECT_EQ(CallsSince(*other, otherCalls), step.toAttached ? Calls{} : Calls{C::DilateMasks});
    EXPECT_TRUE(HasColour(Find(menu, step.toAttached ? "SecondThumbnailBackground" : "ThumbnailBackground"), "Accent"));
    EXPECT_TRUE(HasColour(Find(menu, step.toAttached ? "ThumbnailBackground" : "SecondThumbnailBackground"), "Line"));
    EXPECT_EQ(wrist.heard, std::vector<std::string>{step.argument});
    EXPECT_TRUE(screen.heard.empty()) << "emitted beyond the wrist's mask";
    EXPECT_EQ(menu->GetProject(), current);
    EXPECT_TRUE(menu->IsRebuildRequested());

    Frame();
    EXPECT_FALSE(menu->IsRebuildRequested());
    if (step.toAttached) {
      auto* brightness = dynamic_cast<VF::GUI::Slider*>(Find(menu, "Brightness"));
      ASSERT_NE(brightness, nullptr);
      EXPECT_FLOAT_EQ(brightness->GetValue(), 0.625f);
      EXPECT_TRUE(VolumeMenuFixtures::ChannelButtonArguments(Find(menu, "ChannelButtonsAnchor")).size() <= 1u);
    } else {
      EXPECT_GE(VolumeMenuFixtures::ChannelButtonArguments(Find(menu, "ChannelButtonsAnchor")).size(), 3u);
    }
  }

  // Under the colour switch menu the volume menu hears the wrist's mask
  // only; a switch arriving there re-targets the colour switch menu too.
  Send("volaction_colorSwitch");
  Frame();
  Frame();
  auto* colours = dynamic_cast<ColorSwitchMenuState*>(m_machine->GetFrontState());
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->GetChannelCount(), 3);
  attached->SetColorIdForChannel(0, VoxelProject::Violet);
  Act("second_project_settings", "1", false, 0.0f, 0.0f, k_wristLayer);
  EXPECT_EQ(m_core->GetCurrentProject(), attached);
  EXPECT_EQ(colours->GetChannelCount(), 1);
  EXPECT_EQ(colours->GetColorIds()[0], VoxelProject::Violet);
}

// With one project the switch actions (a host's emitted action reaches
// them all the same) change nothing and tell nobody.
TEST_F(ProjectActionsTest, WithoutAnAttachedProjectTheSwitchActionsDoNothing) {
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  VoxelProject* project = menu->GetProject();
  ASSERT_NE(project, nullptr);
  ASSERT_EQ(m_core->GetAttachedProject(), nullptr);
  Frame();
  SelectionListener wrist;
  m_core->GetEventManager()->Subscribe<Events::GUIAction>(&wrist, k_wristLayer);
  project->SetMoveMeshOnly(true);
  const bool fading = project->GetBoundingBoxFading();
  const std::size_t calls = project->GetCalls().size();
  for (const char* action : {"first_project_settings", "second_project_settings"}) {
    SCOPED_TRACE(action);
    Send(action, "2");
    Act(action, "2", false, 0.0f, 0.0f, k_wristLayer);
    EXPECT_TRUE(project->GetIsCurrent());
    EXPECT_EQ(m_core->GetCurrentProject(), project);
    EXPECT_TRUE(project->GetMoveMeshOnly());
    EXPECT_EQ(project->GetBoundingBoxFading(), fading);
    EXPECT_EQ(CallsSince(*project, calls), Calls{});
    EXPECT_TRUE(wrist.heard.empty());
    EXPECT_FALSE(menu->IsRebuildRequested());
    EXPECT_TRUE(HasColour(Find(menu, "ThumbnailBackground"), "Line"));
    EXPECT_FALSE(Find(menu, "SecondThumbnailBackground")->m_visible);
  }
}

// The tablet opens before the user's eyes, the same spot relative to the
// head at every pose (numpy's inverse(V) T Rz Ry Rx), asks the current
// project for its histogram and colocalisation, and the menu rebuilds;
// unticked it closes and is not moved.
TEST_F(ProjectActionsTest, TheTabletOpensBeforeTheEyesAtEveryHeadPoseAndClosesUnticked) {
  DenseVoxelActionMenuState* menu = Open("rgb16");
  ASSERT_NE(menu, nullptr);
  VoxelProject* project = menu->GetProject();
  Tablet* tablet = m_core->GetTablet();
  VF::Camera* camera = m_core->GetCamera();
  ASSERT_TRUE(project != nullptr && tablet != nullptr && camera != nullptr);
  const glm::mat4 projection = camera->GetProjection();
  struct Pose {
    glm::vec3 eye, target, up;
  };
  const Pose poses[] = {{{0.0f, 1.6f, 0.0f}, {0.0f, 1.6f, -1.0f}, {0.0f, 1.0f, 0.0f}},
                        {{2.5f, 1.2f, -3.0f}, {-1.0f, 0.4f, 2.0f}, {0.0f, 1.0f, 0.0f}},
                        {{-4.0f, 0.3f, 1.5f}, {-3.2f, 2.0f, 0.9f}, {0.6f, 0.3f, 0.74f}}};
  std::ostringstream json;
  json << "[";
  for (const Pose& pose : poses) {
    SCOPED_TRACE(testing::Message() << "eye " << pose.eye.x << "," << pose.eye.y << "," << pose.eye.z);
    const glm::mat4 view = glm::lookAt(pose.eye, pose.target, glm::normalize(pose.up));
    camera->SetViewAndProjection(view, projection);
    ASSERT_EQ(camera->GetView(), view);
    ShellTrace::Clear();
    const std::size_t calls = project->GetCalls().size();
    Act("volaction_show_tablet", "", true);
    const std::vector<std::string> trace = ShellTrace::Entries();
    std::vector<std::string> tablets;
    for (const std::string& entry : trace)
      if (entry.rfind("Tablet::SetOpen", 0) == 0) {
        tablets.push_back(entry);
      } else if (entry.rfind("Tablet::SetTransform", 0) == 0) {
        tablets.push_back("Tablet::SetTransform");
      }
    EXPECT_EQ(tablets, (std::vector<std::string>{"Tablet::SetOpen(1)", "Tablet::SetTransform"}));
    EXPECT_TRUE(tablet->IsOpen());
    using C = VoxelProject::Call;
    EXPECT_EQ(CallsSince(*project, calls), (Calls{C::CreateHistogram, C::CalculateColoc}));
    EXPECT_TRUE(menu->IsRebuildRequested());
    json << (&pose == poses ? "" : ",") << "{\"view\":" << TestSupport::JsonMatrix(view)
         << ",\"transform\":" << TestSupport::JsonMatrix(tablet->GetTransform()) << "}";
    Frame();
  }
  json << "]";
  const fs::path file = m_dir.Path() / "poses.json";
  TestSupport::WriteFileBytes(file, json.str());
  std::string said;
  TestSupport::RunCommand(VolumeMenuFixtures::Script("tablet_pose.py") + " " + ShellQuote(file.string()) + " 2>&1",
                          &said);
  EXPECT_EQ(said, "ok\n");
  // The engine's own placement rule agrees with what the tablet got.
  const glm::mat4 last = tablet->GetTransform();
  EXPECT_EQ(DenseVoxelActionMenuState::TabletTransform(camera->GetView()), last);

  ShellTrace::Clear();
  const std::size_t calls = project->GetCalls().size();
  camera->SetViewAndProjection(glm::mat4(1.0f), projection);
  Act("volaction_show_tablet", "", false);
  std::vector<std::string> tablets;
  for (const std::string& entry : ShellTrace::Entries())
    if (entry.rfind("Tablet::Set", 0) == 0) tablets.push_back(entry);
  EXPECT_EQ(tablets, std::vector<std::string>{"Tablet::SetOpen(0)"});
  EXPECT_FALSE(tablet->IsOpen());
  EXPECT_EQ(tablet->GetTransform(), last) << "moved while closing";
  EXPECT_EQ(CallsSince(*project, calls), Calls{});
  EXPECT_TRUE(menu->IsRebuildRequested());
}

}  // namespace
