// The wrist panel's channel boxes on a full Core with voxel projects of one
// to four channels: which panel the machine builds for a channel count,
// what the boxes show of the render, what a switch on the wrist does to
// the shader values (against a numpy model of the sliders,
// scripts/channel_toggle_model.py), the selection between two projects,
// what the panel tells the other menus, and the actions it refuses. Last,
// the whole path a user takes: the panel drawn on the wrist view, checked
// by the menu screen harness, and a controller's ray pressing a box through
// the display, on a project converted by the built host too, whose picture
// before and after the press is checked against the numpy ray caster.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "menuscreentest.h"
#include "menustates/menustatemachine.h"
#include "menustates/wristmenu.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/gldepthtarget.h"
#include "support/jsonnumbers.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "convertedfixture.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/displaycoretest.h"

namespace {

namespace Events = VF::BasicEvents;
using Render = RenderSchemes::Render;

constexpr int k_wristView = 9;
constexpr std::uint64_t k_wristMask = 32;
// Marks the actions the test sends, to tell them from the wrist's own.
constexpr std::int32_t k_sentByTest = 77;

// Everything the panel's layer hears, the panel's own actions among them.
class LayerRecorder : public VF::EventReceiver<Events::GUIAction> {
 public:
  explicit LayerRecorder(VF::EventManager* events) { events->Subscribe<Events::GUIAction>(this, k_wristMask); }
  void OnEvent(Events::GUIAction& event) override { heard.push_back(event); }
  // What the wrist told the others (not the actions sent to it).
  std::vector<Events::GUIAction> Told() const {
    std::vector<Events::GUIAction> told;
    for (const Events::GUIAction& e : heard)
      if (e.pointer != k_sentByTest) told.push_back(e);
    return told;
  }
  std::vector<Events::GUIAction> heard;
};

// One channel's raw sliders as the shader-facing render keeps them.
struct ChannelSliders {
  float brightness = 0.0f;
  float low = 0.0f;
  float high = 0.0f;
};

// Every slider value of a render, to see that nothing else moved.
std::string AllSliders(Render& render) {
  std::ostringstream text;
  text.precision(9);
  for (const auto& s : render.GetFloatVect()) text << s.name << "=" << s.value << ";";
  for (const auto& s : render.GetVect2()) text << s.name << "=" << s.value.x << "," << s.value.y << ";";
  for (const auto& s : render.GetVect3())
    text << s.name << "=" << s.value.x << "," << s.value.y << "," << s.value.z << ";";
  for (const auto& s : render.GetVect4())
    text << s.name << "=" << s.value.x << "," << s.value.y << "," << s.value.z << "," << s.value.w << ";";
  return text.str();
}

class WristMenuTest : public DisplayCoreTest {
 protected:
  void SetUp() override {
    DisplayCoreTest::SetUp();
    if (HasFatalFailure()) return;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    ASSERT_TRUE(RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml"));
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    m_machine = m_core->GetMenuStateMachine();
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_machine, nullptr);
    ASSERT_NE(m_display, nullptr);
    m_wrist = m_machine->GetWristMenu();
    ASSERT_NE(m_wrist, nullptr);
    // The wrist view shows only while both hands hold a controller.
    m_first = std::make_shared<DesktopController>("first", 1);
    m_second = std::make_shared<DesktopController>("second", 0);
    m_display->SetControllers(m_first, m_second);
    m_recorder = std::make_unique<LayerRecorder>(m_core->GetEventManager());
  }
  void TearDown() override {
    m_recorder.reset();
    if (m_display != nullptr) m_display->SetControllers(nullptr, nullptr);
    TextEngine::GetInstance().SetShader(nullptr);
    if (m_core) m_core->CloseProjects();
    m_core.reset();
    TaskManager::GetInstance()->WaitForAll();
    for (ProjectIO::Project& file : m_files) file.Close();
    GetSchemeRenders().clear();
    DisplayCoreTest::TearDown();
  }

  // A project of `channels` channels with its first render, installed in
  // the Core as the main or the attached project.
  VoxelProject* Install(int channels, bool attached = false) {
    const std::filesystem::path folder = m_dir / ("p" + std::to_string(m_files.size()));
    std::filesystem::create_directories(folder);
    m_files.push_back(VoxelProjectTesting::FramesProject(folder, 1, static_cast<ProjectIO::Channels>(channels)));
    auto* project = new VoxelProject(m_core.get(), attached);
    VoxelProjectTestAccess(*project).OpenWithStandIns(m_files.back());
    if (attached) {
      m_core->SetAttachedProject(project);
    } else {
      m_core->SetProject(project);
    }
    return project;
  }
  static Render& RenderOf(VoxelProject* project) { return *project->GetRenderSchemes()->GetCurrentRender(); }
  VF::GUI::CheckBox* Box(int channel) const {
    VF::GUI::Element* root = m_machine->GetWristMenuRoot();
    return root == nullptr ? nullptr
                           : dynamic_cast<VF::GUI::CheckBox*>(root->FindChild("Checkbox" + std::to_string(channel)));
  }
  // An action on the panel's layer, as a box or a button of it sends one.
  void Send(const std::string& action, const std::string& argument, bool checked = false, float value = 0.0f) {
    Events::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.checked = checked;
    event.value = value;
    event.pointer = k_sentByTest;
    m_core->GetEventManager()->Emit(event, k_wristMask);
  }

  // The channel's brightness slider: grey brightness for channel 0 without
  // colour RGB and the fourth channel's own slider (a float each, `single`),
  // else a component of the colour brightness.
  struct BrightnessSlider {
    Render::FloatUniform* single = nullptr;
    Render::Vec3Uniform* colour = nullptr;
    int component = 0;
  };
  static BrightnessSlider SliderOf(Render& render, int channel) {
    if (channel == 0 && !render.IsOptionEnabled("COLORRGB")) return {render.GetFloatUniform("Brightness")};
    if (channel == 3) return {render.GetFloatUniform("Brightness  Ch. 4")};
    return {nullptr, render.GetVec3Uniform("Brightness"), channel};
  }
  static float& Brightness(Render& render, int channel) {
    const BrightnessSlider slider = SliderOf(render, channel);
    return slider.single != nullptr ? slider.single->value : slider.colour->value[slider.component];
  }
  static void SetSliders(Render& render, int channel, const ChannelSliders& s) {
    Brightness(render, channel) = s.brightness;
    render.GetVec4Uniform("RGBA Threshold Low")->value[channel] = s.low;
    render.GetVec4Uniform("RGBA Threshold High")->value[channel] = s.high;
  }
  // What the shader gets of the channel's brightness and thresholds.
  static glm::vec3 ShaderValues(Render& render, int channel) {
    const BrightnessSlider slider = SliderOf(render, channel);
    const float brightness = slider.single != nullptr ? slider.single->GetShaderValue()
                                                      : slider.colour->GetShaderValue()[slider.component];
    return {brightness, render.GetVec4Uniform("RGBA Threshold Low")->GetShaderValue()[channel],
            render.GetVec4Uniform("RGBA Threshold High")->GetShaderValue()[channel]};
  }
  // The model's shader values after the switch off and after it on again.
  std::pair<glm::vec3, glm::vec3> Model(Render& render, int channel, const ChannelSliders& s) const {
    std::ostringstream command;
    command.precision(9);
    command << VOXMIRA_PYTHON << " "
            << TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/channel_toggle_model.py") << " "
            << TestSupport::ShellQuote(MenuScreen::ResourceFile("shaders/RenderSchemes.xml").string()) << " "
            << TestSupport::ShellQuote(render.GetName()) << " " << channel << " "
            << (render.IsOptionEnabled("COLORRGB") ? 1 : 0) << " " << s.brightness << " " << s.low << " " << s.high
            << " 2>&1";
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(command.str(), &output), 0) << output;
    std::istringstream lines(output);
    std::string tag;
    glm::vec3 off(NAN);
    glm::vec3 on(NAN);
    lines >> tag >> off.x >> off.y >> off.z >> tag >> on.x >> on.y >> on.z;
    return {off, on};
  }
  static void ExpectNear(const glm::vec3& got, const glm::vec3& want, const char* what) {
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(got[i], want[i], 1e-6f + 1e-5f * std::fabs(want[i])) << what << " component " << i;
  }

  // The other hand's ray at channel `channel`'s box, checked, on the wrist
  // panel, which hangs on the first controller once the display draws,
  // pressed and released through the display (the panel's layer heard from
  // the move on).
  void PressWithController(int channel);

  TestSupport::TempDir m_dir;
  std::vector<ProjectIO::Project> m_files;
  MenuStateMachine* m_machine = nullptr;
  VirtualDisplay* m_display = nullptr;
  WristMenu* m_wrist = nullptr;
  std::unique_ptr<LayerRecorder> m_recorder;
  std::shared_ptr<DesktopController> m_first;
  std::shared_ptr<DesktopController> m_second;
};

// The panel for each channel count, one reload after another on one Core:
// the boxes and labels of the missing channels go, the selection list
// always goes, the panel is a quarter per channel wide; one channel or an
// attached project hides it and leaves the wrist menu without a screen.
TEST_F(WristMenuTest, TheReloadBuildsThePanelForTheChannelCount) {
  struct Case {
    int channels;
    bool attached;
    bool shown;
    int width;  // of the wrist view's target, 50 pixels high
  };
  const Case cases[] = {{4, false, true, 175}, {3, false, true, 131}, {1, false, false, 0},
                        {2, false, true, 87},  {3, true, false, 0},   {4, false, true, 175}};
  Install(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + (c.attached ? " attached" : ""));
    m_machine->ReloadWristMenu(c.channels, c.attached);
    EXPECT_EQ(m_display->IsViewVisible(k_wristView), c.shown);
    VF::GUI::Element* root = m_machine->GetWristMenuRoot();
    EXPECT_EQ(m_wrist->GetDocument(), root);
    if (!c.shown) {
      EXPECT_EQ(root, nullptr);
      continue;
    }
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->FindChild("CheckboxList_1"), nullptr);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(root->FindChild("Checkbox" + std::to_string(k)) != nullptr, k < c.channels) << k;
      EXPECT_EQ(root->FindChild("Label" + std::to_string(k)) != nullptr, k < c.channels) << k;
    }
    const VF::FBO* target = m_display->GetFrameBuffer(k_wristView);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->m_width, c.width);
    EXPECT_EQ(target->m_height, 50);
    EXPECT_NEAR(m_display->GetAspect(k_wristView), 3.5f * 0.25f * static_cast<float>(c.channels), 1e-5f);
  }
}

// Without a panel a switch from the wrist reaches nothing: the render keeps
// every slider and nobody is told.
// A wrist template that is missing, cut short or not XML gives no panel:
// the loader names the file, view 9 stays hidden, the wrist menu has no
// screen and a switch changes nothing; the good template works again after.
TEST_F(WristMenuTest, ADamagedTemplateGivesNoPanelAndTheLoaderSaysWhy) {
  VoxelProject* project = Install(3);
  Render& render = RenderOf(project);
  const std::filesystem::path menus = m_dir / "damagedmenus";
  std::filesystem::create_directories(menus);
  VF::FileSystem::AddResourcesSearchPath(m_dir.Path());
  const struct {
    const char* what;
    const char* text;  // null: no file at all
  } cases[] = {{"missing", nullptr},
               {"cut short", "<gui><body name=\"root\" class=\"Static\"><element name=\"Checkbox0\""},
               {"not a menu", "just some words"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(menus / "WristMenu.xml");
    if (c.text != nullptr) std::ofstream(menus / "WristMenu.xml") << c.text;
    GUILoader::GetInstance().SetGUIDirectory("damagedmenus/");
    TestSupport::LogCapture log;
    m_machine->ReloadWristMenu(3, false);
    EXPECT_EQ(m_machine->GetWristMenuRoot(), nullptr);
    EXPECT_EQ(m_wrist->GetDocument(), nullptr);
    EXPECT_FALSE(m_display->IsViewVisible(9));
    EXPECT_NE(log.Text().find("WristMenu.xml"), std::string::npos) << log.Text();
    const std::string before = AllSliders(render);
    Send("ToggleChn", "1", false);
    EXPECT_EQ(AllSliders(render), before);
  }
  GUILoader::GetInstance().SetGUIDirectory("Menus/");
  m_machine->ReloadWristMenu(3, false);
  EXPECT_NE(m_machine->GetWristMenuRoot(), nullptr);
  EXPECT_TRUE(m_display->IsViewVisible(9));
}

// The panel outlives the project it was built for: its events then find no
// project and change nothing, and nothing reads the closed project.
TEST_F(WristMenuTest, AnEventAfterTheProjectClosedChangesNothing) {
  Install(3);
  m_machine->ReloadWristMenu(3, false);
  ASSERT_NE(m_machine->GetWristMenuRoot(), nullptr);
  m_core->CloseProjects();
  m_recorder->heard.clear();
  Send("ToggleChn", "1", false);
  Send("ToggleChn", "1", true, -999.0f);
  m_wrist->RefreshChannelCheckboxes();
  m_wrist->SetChannelCheckboxOff(1, true);
  for (const Events::GUIAction& told : m_recorder->Told()) EXPECT_NE(told.action, "checkbox_channel_select");
}

TEST_F(WristMenuTest, OneChannelHasNoPanelAndASwitchChangesNothing) {
  VoxelProject* project = Install(1);
  m_machine->ReloadWristMenu(1, false);
  ASSERT_FALSE(m_display->IsViewVisible(k_wristView));
  const std::string before = AllSliders(RenderOf(project));
  for (bool checked : {false, true}) Send("ToggleChn", "0", checked);
  EXPECT_EQ(AllSliders(RenderOf(project)), before);
  EXPECT_TRUE(m_recorder->Told().empty());
  EXPECT_TRUE(project->GetCalls().empty());
}

// Each box in its channel's render colour with alpha 255 as the proxy keeps
// it (linear), checked exactly when the render shows the channel; a colour
// change refreshes the boxes by itself; with an attached project the boxes
// are left as they are.
TEST_F(WristMenuTest, TheBoxesShowTheChannelColoursAndWhetherTheRenderShowsThem) {
  VoxelProject* project = Install(4);
  m_machine->ReloadWristMenu(4, false);
  ASSERT_NE(Box(3), nullptr);
  Render& render = RenderOf(project);
  Brightness(render, 2) = -19.0f;  // off
  Brightness(render, 3) = 0.5f;    // on (its default is off)
  project->SetColorIdForChannel(1, VoxelProject::Violet);
  project->SetColorIdForChannel(2, VoxelProject::Orange);
  const bool shown[4] = {true, true, false, true};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    VF::RenderProxy expected;
    expected.SetColor(glm::vec4(project->GetColorForChannel(i), 255.0f));
    const glm::vec4 got = Box(i)->GetProxy().GetColor();
    EXPECT_EQ(got, expected.GetColor());
    const glm::vec3 rgb = project->GetColorForChannel(i);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], std::pow(rgb[k], 2.2f), 1e-6f);
    EXPECT_EQ(got.w, 255.0f);
    EXPECT_EQ(Box(i)->IsChecked(), shown[i]);
    EXPECT_EQ(render.IsChannelEnabled(i), shown[i]);
  }
  EXPECT_EQ(project->GetColorForChannel(1), VoxelProject::k_channelColors[VoxelProject::Violet]);

  Install(2, /*attached=*/true);
  const glm::vec4 kept = Box(2)->GetProxy().GetColor();
  Brightness(render, 2) = 1.0f;
  m_wrist->RefreshChannelCheckboxes();
  EXPECT_FALSE(Box(2)->IsChecked());
  EXPECT_EQ(Box(2)->GetProxy().GetColor(), kept);
}

// Off, then on again from the wrist: the shader values follow the model at
// each step, the other channels keep theirs, the histogram and
// colocalisation are asked for, and the others are told the new state with
// the remembered brightness or -19 and the wrist's mark -999.
TEST_F(WristMenuTest, SwitchingAChannelOffAndOnRestoresItsBrightnessAndThresholds) {
  VoxelProject* project = Install(4);
  m_machine->ReloadWristMenu(4, false);
  Render& render = RenderOf(project);
  const ChannelSliders start[4] = {{1.5f, -3.0f, -0.25f}, {1.25f, -2.5f, -0.5f}, {-2.0f, -1.0f, 0.0f},
                                   {2.75f, -3.5f, -1.5f}};
  for (int c = 0; c < 4; ++c) SetSliders(render, c, start[c]);
  for (int channel = 0; channel < 4; ++channel) {
    SCOPED_TRACE(channel);
    const auto [off, on] = Model(render, channel, start[channel]);
    for (const bool checked : {false, true}) {
      std::vector<glm::vec3> others;
      for (int c = 0; c < 4; ++c) others.push_back(ShaderValues(render, c));
      m_recorder->heard.clear();
      const std::size_t calls = project->GetCalls().size();
      Send("ToggleChn", std::to_string(channel), checked);
      ExpectNear(ShaderValues(render, channel), checked ? on : off, checked ? "on" : "off");
      EXPECT_EQ(render.IsChannelEnabled(channel), checked);
      for (int c = 0; c < 4; ++c)
        if (c != channel) EXPECT_EQ(ShaderValues(render, c), others[static_cast<std::size_t>(c)]) << c;
      const std::vector<VoxelProject::Call> made(project->GetCalls().begin() + static_cast<long>(calls),
                                                 project->GetCalls().end());
      EXPECT_NE(std::find(made.begin(), made.end(), VoxelProject::Call::CreateHistogram), made.end());
      EXPECT_NE(std::find(made.begin(), made.end(), VoxelProject::Call::CalculateColoc), made.end());
      const std::vector<Events::GUIAction> told = m_recorder->Told();
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].action, "checkbox_channel_select");
      EXPECT_EQ(told[0].argument, std::to_string(channel));
      EXPECT_EQ(told[0].checked, checked);
      EXPECT_EQ(told[0].value, checked ? start[channel].brightness : -19.0f);
      EXPECT_EQ(told[0].value2, -999.0f);
      EXPECT_FALSE(told[0].inProgress);
    }
  }
}

// An echo only moves the box: the render and the others hear nothing of it.
TEST_F(WristMenuTest, AnEchoOnlyMovesTheBox) {
  VoxelProject* project = Install(3);
  m_machine->ReloadWristMenu(3, false);
  ASSERT_TRUE(Box(1)->IsChecked());
  const std::string before = AllSliders(RenderOf(project));
  for (const bool checked : {false, true, false}) {
    Send("ToggleChn", "1", checked, -999.0f);
    EXPECT_EQ(Box(1)->IsChecked(), checked);
    EXPECT_TRUE(Box(0)->IsChecked());
    EXPECT_EQ(AllSliders(RenderOf(project)), before);
  }
  EXPECT_TRUE(m_recorder->Told().empty());
  EXPECT_TRUE(project->GetCalls().empty());
}

// The volume menu's slider at its minimum unchecks the box, and switching
// the channel on from the wrist then gives brightness 3; out of range or
// with an attached project nothing happens.
TEST_F(WristMenuTest, ABoxSwitchedOffElsewhereComesBackAtBrightnessThree) {
  VoxelProject* project = Install(3);
  m_machine->ReloadWristMenu(3, false);
  Render& render = RenderOf(project);
  Brightness(render, 2) = 0.75f;
  Send("ToggleChn", "2", false);  // remembers 0.75
  ASSERT_EQ(render.GetSliderValues()[2], 0.75f);
  m_wrist->SetChannelCheckboxOff(2, true);
  EXPECT_FALSE(Box(2)->IsChecked());
  EXPECT_EQ(render.GetSliderValues()[2], 3.0f);
  m_recorder->heard.clear();
  Send("ToggleChn", "2", true);
  EXPECT_EQ(Brightness(render, 2), 3.0f);
  EXPECT_NEAR(render.GetVec3Uniform("Brightness")->GetShaderValue()[2], std::exp(3.0f), 1e-4f);
  ASSERT_EQ(m_recorder->Told().size(), 1u);
  EXPECT_EQ(m_recorder->Told()[0].value, 3.0f);

  // Back on without a remembered change.
  m_wrist->SetChannelCheckboxOff(1, false);
  EXPECT_TRUE(Box(1)->IsChecked());
  const glm::vec4 remembered = render.GetSliderValues();
  for (int channel : {-1, 4, 100}) m_wrist->SetChannelCheckboxOff(channel, true);
  EXPECT_EQ(render.GetSliderValues(), remembered);

  Install(2, /*attached=*/true);
  m_wrist->SetChannelCheckboxOff(0, true);
  EXPECT_TRUE(Box(0)->IsChecked());
  EXPECT_EQ(render.GetSliderValues(), remembered);
}

// Which project the user works on: the flags, fades and analysis requests
// of both projects for each choice, and the choice passed on to the menus.
TEST_F(WristMenuTest, TheSelectionSetsTheProjectsAndIsPassedOn) {
  using Call = VoxelProject::Call;
  struct Side {
    bool current;
    bool bound;
    bool moveMeshOnly;
    bool fading;
    std::vector<Call> calls;
  };
  struct Case {
    const char* argument;
    Side main;
    Side attached;
  };
  const std::vector<Call> dilate = {Call::DilateMasks};
  const std::vector<Call> analyse = {Call::DilateMasks, Call::CreateHistogram, Call::CalculateColoc};
  const Case cases[] = {
      {"0", {true, false, true, true, analyse}, {false, false, false, false, dilate}},
      {"1", {false, false, false, false, dilate}, {true, false, true, true, analyse}},
      {"2", {true, false, false, true, analyse}, {false, true, false, true, dilate}},
      {"7", {false, false, true, false, dilate}, {true, false, true, false, dilate}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    VoxelProject* main = Install(3);
    VoxelProject* attached = Install(2, /*attached=*/true);
    // Each side starts as far from every outcome as it can be.
    main->SetIsCurrent(false);
    attached->SetIsCurrent(true);
    for (VoxelProject* p : {main, attached}) {
      p->SetMoveMeshOnly(true);
      p->SetIsBound(false);
      p->StopFadingBoundingBox();
    }
    m_recorder->heard.clear();
    Send("ToggleSelection", c.argument);
    const std::pair<VoxelProject*, const Side*> sides[] = {{main, &c.main}, {attached, &c.attached}};
    for (const auto& [project, want] : sides) {
      SCOPED_TRACE(project == main ? "main" : "attached");
      EXPECT_EQ(project->GetIsCurrent(), want->current);
      EXPECT_EQ(project->GetIsBound(), want->bound);
      EXPECT_EQ(project->GetMoveMeshOnly(), want->moveMeshOnly);
      EXPECT_EQ(project->GetBoundingBoxFading(), want->fading);
      EXPECT_EQ(project->GetCalls(), want->calls);
    }
    const std::vector<Events::GUIAction> told = m_recorder->Told();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].action, "wrist_selection_action");
    EXPECT_EQ(told[0].argument, c.argument);
    m_core->CloseProjects();
  }
}

// Arguments that are not whole numbers and channels past the four are
// refused with a warning, before anything is changed or told; other
// actions on the layer are not the wrist's.
TEST_F(WristMenuTest, ArgumentsThatAreNotAChannelOrAChoiceAreRefusedWithAWarning) {
  VoxelProject* project = Install(4);
  m_machine->ReloadWristMenu(4, false);
  struct Case {
    const char* action;
    const char* argument;
    bool checked;
    bool warned;
  };
  const Case cases[] = {
      {"ToggleChn", "1.5", false, true},      {"ToggleChn", "x", false, true},
      {"ToggleChn", "", true, true},          {"ToggleChn", " 1", false, true},
      {"ToggleChn", "1 ", false, true},       {"ToggleChn", "4", true, true},
      {"ToggleChn", "-1", false, true},       {"ToggleChn", "99999999999", true, true},
      {"ToggleSelection", "one", false, true}, {"ToggleSelection", "0x1", false, true},
      {"togglechn", "1", false, false},       {"SomethingElse", "1", false, false},
  };
  const std::string before = AllSliders(RenderOf(project));
  const glm::vec4 remembered = RenderOf(project).GetSliderValues();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " \"" + c.argument + "\"");
    TestSupport::LogCapture log;
    m_recorder->heard.clear();
    Send(c.action, c.argument, c.checked);
    EXPECT_EQ(log.Count("W: "), c.warned ? 1u : 0u) << log.Text();
    if (c.warned) EXPECT_TRUE(log.Has(c.action)) << log.Text();
    EXPECT_EQ(AllSliders(RenderOf(project)), before);
    EXPECT_EQ(RenderOf(project).GetSliderValues(), remembered);
    EXPECT_TRUE(m_recorder->Told().empty());
    EXPECT_TRUE(project->GetCalls().empty());
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Box(k)->IsChecked(), RenderOf(project).IsChannelEnabled(k)) << k;
  }
}

// With key frames running, a switch at a key frame of the world-state track
// updates that key frame; without either, the track is left alone.
TEST_F(WristMenuTest, ASwitchAtAKeyFrameUpdatesTheWorldStateTrack) {
  Install(2);
  m_machine->ReloadWristMenu(2, false);
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  ASSERT_NE(keyFrames, nullptr);
  auto track = KeyFrameManagerProbe::RefreshLog();
  ASSERT_NE(track, nullptr);
  struct Case {
    bool active;
    std::pair<int, int> time;
    bool recorded;
  };
  // Spans the track can hold: one of no length, one starting at 0, one
  // with both set.
  const Case cases[] = {{true, {3, 0}, true},    {true, {0, 5}, true},    {true, {2, 4}, true},
                        {true, {-1, -1}, false}, {false, {3, 0}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.time.first) + "," + std::to_string(c.time.second) + (c.active ? "" : " inactive"));
    keyFrames->SetAreKeyFramesActive(c.active);
    KeyFrameManagerProbe::SetWorldStateKeyFrame(*keyFrames, c.time);
    const std::size_t before = track->GetRecordings().size();
    Send("ToggleChn", "1", false);
    Send("ToggleChn", "1", true);
    const std::size_t after = track->GetRecordings().size();
    ASSERT_EQ(after, before + (c.recorded ? 2u : 0u));
    if (c.recorded) EXPECT_EQ(track->GetRecordings().back().time, c.time);
    // An echo only mirrors a box: it never records.
    Send("ToggleChn", "1", false, -999.0f);
    EXPECT_EQ(track->GetRecordings().size(), after);
  }
  keyFrames->SetAreKeyFramesActive(false);
}

// Poses a controller so that its pointer's ray, mapped into the world,
// leaves `origin` along `direction` (unit).
void Aim(Core& core, DesktopController& controller, const glm::vec3& origin, const glm::vec3& direction) {
  controller.SetPosition(glm::vec3(0.0f));
  controller.SetOrientation(glm::mat4(1.0f));
  const glm::mat4 tilt = controller.GetPointerMatrix();
  const glm::vec3 back = -direction;
  const glm::vec3 side = glm::normalize(glm::cross(std::fabs(back.z) < 0.9f ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0), back));
  glm::mat4 frame(1.0f);
  frame[0] = glm::vec4(side, 0.0f);
  frame[1] = glm::vec4(glm::cross(back, side), 0.0f);
  frame[2] = glm::vec4(back, 0.0f);
  const VF::VRWorldTransform* world = core.GetVRWorldTransform();
  controller.SetOrientation(world->ToLocal(frame) * glm::inverse(tilt));
  const glm::vec3 tip = controller.GetPointerPosition() - controller.GetPosition();
  controller.SetPosition(world->InverseTransformPoint(origin) - tip);
}

void WristMenuTest::PressWithController(int channel) {
  VF::GUI::CheckBox* box = Box(channel);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->IsChecked());
  // The ray follows the pose at once.
  TestSupport::SettingsScope settings;
  settings.SetFloat("controllerSmoothing", 1.0f);
  m_first->SetPosition(glm::vec3(0.2f, -0.9f, 1.1f));
  m_first->SetOrientation(glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))));
  m_display->Update(0.0f);
  m_display->Draw(m_core->GetCamera(), true);
  const PanelRectangle panel = m_display->GetPanelRectangle(k_wristView);
  const float aspect = m_display->GetAspect(k_wristView);
  const glm::vec2 point(box->m_centre.x / aspect, box->m_centre.y);
  const glm::vec3 spot(panel.matrix * glm::vec4(point.x * panel.halfWidth, point.y * panel.halfHeight, 0.0f, 1.0f));
  const glm::vec3 front = glm::normalize(glm::vec3(panel.matrix[2]));
  Aim(*m_core, *m_second, spot + 0.3f * front, -front);
  const MenuViewIntersection hit = m_display->GetIntersection(m_second, true);
  ASSERT_EQ(hit.view, k_wristView);
  EXPECT_NEAR(hit.normalizedPosition.x, point.x, 1e-3f);
  EXPECT_NEAR(hit.normalizedPosition.y, point.y, 1e-3f);
  m_recorder->heard.clear();
  m_display->CursorMove(hit);
  m_display->CursorDown(hit);
  m_display->CursorUp(hit);
}

// What a user does: the panel for a three-channel volume drawn on the wrist
// view shows three boxes in the channel colours (the screen harness); the
// other hand's ray at the middle box, pressed and released through the
// display, unchecks it and switches channel 1 off in the render.
TEST_F(WristMenuTest, AControllerPressOnTheWristSwitchesItsChannelOff) {
  VoxelProject* project = Install(3);
  Render& render = RenderOf(project);
  Brightness(render, 1) = 1.25f;
  m_machine->ReloadWristMenu(3, false);
  VF::GUI::Element* root = m_machine->GetWristMenuRoot();
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(m_display->IsViewVisible(k_wristView));

  MenuScreen::Screen screen;
  screen.menu = MenuScreen::ResourceFile("Menus/WristMenu.xml");
  screen.removed = {"CheckboxList_1", "Checkbox3", "Label3"};
  for (int channel = 0; channel < 3; ++channel) {
    const std::string box = "Checkbox" + std::to_string(channel);
    screen.colours[box] = glm::ivec4(glm::round(project->GetColorForChannel(channel) * 255.0f), 255);
    screen.samples[box] = glm::vec2(0.12f, 0.5f);
    screen.check.push_back(box);
  }
  MenuScreen::DrawScreen(*m_display, k_wristView, *root, screen.clear);
  const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_display, k_wristView, m_dir.Path());
  MenuScreen::ExpectShown(screen, verdicts);
  // Three distinct colours, or the check above proves little.
  EXPECT_NE(screen.colours["Checkbox0"], screen.colours["Checkbox1"]);
  EXPECT_NE(screen.colours["Checkbox1"], screen.colours["Checkbox2"]);

  PressWithController(1);
  ASSERT_FALSE(HasFatalFailure());
  VF::GUI::CheckBox* box = Box(1);

  EXPECT_FALSE(box->IsChecked());
  EXPECT_TRUE(Box(0)->IsChecked());
  EXPECT_TRUE(Box(2)->IsChecked());
  EXPECT_EQ(Brightness(render, 1), -19.0f);
  EXPECT_FALSE(render.IsChannelEnabled(1));
  EXPECT_TRUE(render.IsChannelEnabled(0));
  EXPECT_TRUE(render.IsChannelEnabled(2));
  EXPECT_EQ(render.GetSliderValues()[1], 1.25f);
  const std::vector<Events::GUIAction> told = m_recorder->Told();
  // The box's own action (heard after the wrist's answer to it, which the
  // wrist sends while the box's action is being delivered).
  ASSERT_EQ(told.size(), 2u);
  const auto named = [&](const std::string& action) {
    return std::find_if(told.begin(), told.end(), [&](const Events::GUIAction& e) { return e.action == action; });
  };
  ASSERT_NE(named("ToggleChn"), told.end());
  EXPECT_EQ(named("ToggleChn")->argument, "1");
  EXPECT_FALSE(named("ToggleChn")->checked);
  ASSERT_NE(named("checkbox_channel_select"), told.end());
  EXPECT_EQ(named("checkbox_channel_select")->value, -19.0f);
}


// The same press on a project that `voxmira convert` made of a three-channel
// TIFF (tifffile): the volume pass before it equals the numpy caster with
// the channel's own brightness, and after it the caster with that channel's
// brightness at the bottom of its slider (-19), as the switch puts it.
TEST_F(WristMenuTest, AfterThePressThePictureEqualsTheCasterWithoutTheChannel) {
  constexpr int k_size = 64;
  constexpr float k_lit = 1.25f;
  // The caster reads the nearest voxel of the one brick, and never fades.
  TestSupport::SettingsScope settings;
  settings.SetInt("fallbackVideoMemoryMB", 64);
  settings.SetInt("maxLevel", 0);
  settings.SetFloat("blockStop", 1.0f);
  settings.SetBool("interpolateVoxels", false);
  settings.SetBool("distanceFade", false);

  // Three overlapping balls, one per channel, 8 voxels apart along x.
  const std::string vxg = MenuTest::ConvertFixture(m_dir.Path(), "spheres", 3, 1, "wrist");
  ASSERT_FALSE(vxg.empty());

  m_files.push_back(ProjectIO::OpenProject(std::filesystem::path(vxg).parent_path()));
  ASSERT_EQ(static_cast<int>(m_files.back().GetChannelCount()), 3);
  auto* project = new VoxelProject(m_core.get());
  ITransformation* pose = project->GetTransformation();
  pose->SetBoundingBox(glm::vec3(-1.0f), glm::vec3(1.0f));
  VoxelProjectTestAccess(*project).OpenWithStandIns(m_files.back());
  m_core->SetProject(project);
  RenderSchemes* schemes = project->GetRenderSchemes();
  schemes->SetCurrentPalette(0);
  Render& render = RenderOf(project);
  render.EnableOption("COLORRGB", true, false);
  for (const char* option : {"JITTER", "CUT_PLANE", "ROI"}) render.EnableOption(option, false, false);
  // Maximum intensity: render 0 with "MAXPROJECTION".
  render.EnableOption("MAXPROJECTION", true, true);
  Brightness(render, 1) = k_lit;
  m_machine->ReloadWristMenu(3, false);
  ASSERT_TRUE(m_display->IsViewVisible(k_wristView));

  VF::Camera camera;
  camera.SetFieldOfView(60.0f, 1.0f);
  camera.SetClipPlanes(0.01f, 100.0f);
  camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
  camera.SetEye(glm::vec3(0.3f, 0.45f, 2.6f));
  camera.LookAt(glm::vec3(0.0f));
  camera.Update();
  OctreeDriver* octree = project->GetOctree();
  octree->SetUseFakeHeadPosition(true);
  octree->SetFakeHeadPosition(camera.GetEye());
  const auto draw = [&] {
    TestSupport::GlDepthTarget target(k_size);
    EXPECT_TRUE(target.Complete());
    target.BindCleared();
    project->OnNonUIRender(static_cast<int>(target.DepthTexture()), false, &camera);
    return target.ReadAndUnbind();
  };
  const auto settled = [&] {
    std::vector<std::uint8_t> picture;
    int quiet = 0;
    for (int i = 0; i < 600 && quiet < 2; ++i) {
      picture = draw();
      octree->Update();
      quiet = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty() ? quiet + 1 : 0;
    }
    EXPECT_EQ(quiet, 2) << "the view never settled";
    return picture;
  };

  // The caster's case for the sliders as they stand before the press but
  // channel 1's brightness, given as a slider value: taken before the press
  // for both pictures, so that nothing else the switch moves is echoed.
  auto* gains = render.GetVec3Uniform("Brightness");
  auto* gain4 = render.GetFloatUniform("Brightness  Ch. 4");
  auto* master = render.GetFloatUniform("Brightness");
  auto* contrast = render.GetVec4Uniform("Contrast");
  auto* masterContrast = render.GetFloatUniform("Contrast");
  auto* windowLow = render.GetVec4Uniform("RGBA Window Low");
  auto* windowHigh = render.GetVec4Uniform("RGBA Window High");
  auto* thresholdLow = render.GetVec4Uniform("RGBA Threshold Low");
  auto* thresholdHigh = render.GetVec4Uniform("RGBA Threshold High");
  auto* window = render.GetVec2Uniform("Window");
  auto* threshold = render.GetVec2Uniform("Threshold");
  ASSERT_TRUE(gains && gain4 && master && contrast && masterContrast && windowLow && windowHigh && thresholdLow &&
              thresholdHigh && window && threshold);
  const std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock();
  ASSERT_NE(dvr, nullptr);
  const glm::mat4 view = camera.GetView() * pose->GetCorrectedTransform();
  const auto caseFor = [&](float channel1) {
    const auto json = [](const auto& v) { return TestSupport::JsonNumbers(&v[0], v.length()); };
    const float near = camera.GetNearPlane(), far = camera.GetFarPlane();
    const float m = master->GetShaderValue(), mc = masterContrast->GetShaderValue();
    glm::vec4 brightness(gains->GetShaderValue(), gain4->GetShaderValue());
    brightness[1] = std::exp(channel1);
    std::ostringstream text;
    text.precision(9);
    text << "{\"size\":" << k_size << ",\"fov\":60,\"near\":" << near
         << ",\"far\":" << far << ",\"mode\":\"mip\",\"depth\":1,\"tolerance\":2,"
         << "\"planes\":[],\"view\":" << TestSupport::JsonMatrix(view) << ",\"colorMatrix\":"
         << TestSupport::JsonMatrix(dvr->GetColorMatrix()) << ",\"channels\":{\"vxg\":\"" << vxg
         << "\",\"root\":true,\"brightness\":" << json(brightness) << ",\"contrast\":" << json(contrast->GetShaderValue())
         << ",\"windowLow\":" << json(windowLow->GetShaderValue()) << ",\"windowHigh\":"
         << json(windowHigh->GetShaderValue()) << ",\"thresholdLow\":" << json(thresholdLow->GetShaderValue())
         << ",\"thresholdHigh\":" << json(thresholdHigh->GetShaderValue()) << ",\"master\":{\"brightness\":"
         << m << ",\"contrast\":" << mc
         << ",\"window\":" << json(window->GetShaderValue()) << ",\"threshold\":"
         << json(threshold->GetShaderValue()) << "}}}";
    return text.str();
  };
  const auto verdict = [&](const std::vector<std::uint8_t>& picture, const std::string& json, const std::string& name) {
    TestSupport::WriteFileBytes(m_dir / (name + ".json"), json);
    TestSupport::WriteFileBytes(m_dir / (name + ".rgba"), std::string(picture.begin(), picture.end()));
    std::string said;
    TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                        "/../../foundation/voxels/scripts/ray_caster.py") +
                                " " + TestSupport::ShellQuote((m_dir / (name + ".json")).string()) + " " +
                                TestSupport::ShellQuote((m_dir / (name + ".rgba")).string()) + " 2>&1",
                            &said);
    return said;
  };
  const std::string lit = caseFor(k_lit);
  const std::string dark = caseFor(-19.0f);
  const std::vector<std::uint8_t> before = settled();
  ASSERT_FALSE(HasFatalFailure());
  const std::string first = verdict(before, lit, "before");
  EXPECT_EQ(first.rfind("ok", 0), 0u) << first;

  // The panel is laid out as the wrist view draws it.
  VF::GUI::Element* root = m_machine->GetWristMenuRoot();
  ASSERT_NE(root, nullptr);
  MenuScreen::DrawScreen(*m_display, k_wristView, *root, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  PressWithController(1);
  ASSERT_FALSE(HasFatalFailure());
  VF::GUI::CheckBox* box = Box(1);
  EXPECT_FALSE(box->IsChecked());
  EXPECT_EQ(Brightness(render, 1), -19.0f);

  const std::vector<std::uint8_t> after = settled();
  const std::string said = verdict(after, dark, "after");
  EXPECT_EQ(said.rfind("ok", 0), 0u) << said;
  // Both casts hold only if the switch changed the picture well beyond
  // their tolerance: the channel drew something before it.
  ASSERT_EQ(before.size(), after.size());
  int change = 0;
  for (std::size_t i = 0; i < before.size(); ++i) change = std::max(change, std::abs(before[i] - after[i]));
  EXPECT_GT(change, 60);
}

}  // namespace
