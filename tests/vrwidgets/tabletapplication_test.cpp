// The tablet as a user meets it in the started application over a head set:
// a two-channel project converted by the built `voxmira convert`, opened
// from the main menu, the tablet switched on in the volume action menu; the
// histogram the GPU pass made on its histogram element; its screen in the
// eye where numpy projects the model's "Screen" corners, with the porosity
// and average texts tesseract reads there; and a trigger press and release
// through a tool's menu-action component, aimed at "ColocalizationTab",
// switching the tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <json/json.h>

#include "core/core.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "projects/applicationgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/glcontext.h"
#include "support/scriptoracle.h"
#include "support/tabletprobe.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "support/volumelibrarysupport.h"
#include "toolchain/components/defaulttoolmenuaction.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/tool.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/tablet.h"
#include "vrwidgets/vrselector.h"

namespace {

constexpr std::uint32_t k_trigger = 4;

using PlacedProject::Columns;

glm::vec3 Vec3(const Json::Value& v) { return glm::vec3(v[0].asFloat(), v[1].asFloat(), v[2].asFloat()); }

// A label's text without its markup.
std::string Plain(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      const std::size_t end = text.find('>', i);
      if (end != std::string::npos) {
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

class TabletApplicationTest : public ApplicationGlTest {
 protected:
  // scripts/tablet_volume.py's picture converted by the built host, once
  // for the program.
  static void SetUpTestSuite() {
    using TestSupport::ShellQuote;
    s_dir = new TestSupport::TempDir();
    s_project = new std::string();
    std::string image;
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/tablet_volume.py") + " " +
                                          ShellQuote((*s_dir / "input").string()) + " 2>&1",
                                      &image),
              0)
        << image;
    while (!image.empty() && image.back() == '\n') image.pop_back();
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(ShellQuote(VOXMIRA_HOST_TOOL) + " convert " + ShellQuote(image) + " " +
                                          ShellQuote(s_dir->Path().string()) + " --name pair 2>&1",
                                      &output),
              0)
        << output;
    *s_project = (*s_dir / "pair" / "pair.vxg").string();
  }
  static void TearDownTestSuite() {
    delete s_project;
    delete s_dir;
  }
  void SetUp() override {
    ApplicationGlTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(s_project->empty()) << "the conversion failed";
    // No sky box: what the eye shows beside the volume is black.
    m_settings.SetInt("skyboxID", -1);
    // A single-sampled eye target, read back as it is.
    m_settings.SetBool("MSAA", false);
    StartApplication();
    if (HasFatalFailure()) return;
    m_device = std::make_shared<NullVR>();
    ASSERT_TRUE(m_device->Init(k_eye, k_eye));
    m_device->CreateRenderTargets();
    // A head-set state: the application draws the tools and the tablet;
    // the null device draws its one view into the window.
    m_core->GetVRSelector()->SetVR(m_device);
    m_core->GetVRSelector()->SetState(3);
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->StopAnimation();
    world->SetTranslation(glm::vec3(0.0f));
    world->SetRotation(0.0f);
  }

  // Frames at the eye's size.
  void EyeFrame() {
    m_app.Update(1.0f / 60.0f);
    m_app.SetScreenViewportSize({k_eye, k_eye, k_eye, k_eye});
    m_app.DrawAll();
    m_app.EndFrameStep();
  }
  // One frame; the eye's target, bottom row first.
  std::vector<std::uint8_t> Picture() {
    EyeFrame();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_device->GetFramebuffer().m_id);
    std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, k_eye, k_eye);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
  }
  static constexpr int k_eye = 1024;
  void Send(const std::string& action, const std::string& argument, bool checked = false) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.checked = checked;
    event.inProgress = false;
    m_core->GetEventManager()->Emit(event, 1);
  }

  static TestSupport::TempDir* s_dir;
  static std::string* s_project;
};

TestSupport::TempDir* TabletApplicationTest::s_dir = nullptr;
std::string* TabletApplicationTest::s_project = nullptr;

TEST_F(TabletApplicationTest, TheOpenedTabletShowsTheProjectsReadoutsAndItsTabsAnswerTheTrigger) {
  TestSupport::PutLibraryEntry(*m_core->GetVolumeLibrary(), "pair", *s_project);
  MenuStateMachine& machine = *m_core->GetMenuStateMachine();
  machine.PushState<MainMenuState>();
  EyeFrame();
  Send("dense_voxel_action", "pair");
  VoxelProject* project = nullptr;
  for (int frame = 0; frame < k_frameBudget && project == nullptr; ++frame) {
    EyeFrame();
    VoxelProject* opened = BaseProject::ToVoxelProject(m_core->GetProject());
    if (opened != nullptr && !opened->IsBusy()) project = opened;
  }
  ASSERT_NE(project, nullptr) << "the project did not arrive";
  ASSERT_EQ(project->GetChannelCount(), 2);
  ASSERT_NE(dynamic_cast<DenseVoxelActionMenuState*>(machine.GetFrontState()), nullptr) << "no volume menu";

  // The volume action menu's switch.
  Tablet& tablet = *m_core->GetTablet();
  Send("volaction_show_tablet", "", true);
  ASSERT_TRUE(tablet.IsOpen());
  const VF::GUI::Label* porosity = TabletProbe::Label(tablet, "PorosityText");
  ASSERT_NE(porosity, nullptr);
  for (int frame = 0; frame < k_frameBudget && porosity->GetText().empty(); ++frame) EyeFrame();
  ASSERT_FALSE(porosity->GetText().empty()) << "no readouts reached the tablet";

  // The histogram element holds the driver's bins, one vec4 per bin.
  const std::vector<float> driver = project->GetOctree()->GetHistogram();
  ASSERT_EQ(driver.size(), 256u * 4u);
  const VF::GUI::Histogram* histogram = TabletProbe::Histogram(tablet);
  ASSERT_NE(histogram, nullptr);
  const std::vector<glm::vec4>& bins = histogram->GetBins();
  ASSERT_EQ(bins.size(), 256u);
  for (std::size_t i = 0; i < bins.size(); ++i)
    ASSERT_EQ(bins[i], glm::vec4(driver[4 * i], driver[4 * i + 1], driver[4 * i + 2], driver[4 * i + 3])) << i;
  float total = 0.0f;
  for (float v : driver) total += v;
  EXPECT_GT(total, 0.0f) << "an empty histogram";

  // The screen in the eye where numpy projects the model's corners.
  const std::vector<std::uint8_t> pixels = Picture();
  const VF::Camera& camera = *m_core->GetCamera();
  VF::GUI::Element* tab = VF::GUI::FindChild(tablet.GetPanel(), "ColocalizationTab");
  ASSERT_NE(tab, nullptr);
  const float aspect = 780.0f / 520.0f;
  const glm::vec2 tabUv(tab->m_centre.x / aspect, tab->m_centre.y);
  Json::Value request(Json::objectValue);
  request["models"] = VOXMIRA_WIDGET_MODELS_JSON;
  request["transform"] = Columns(tablet.GetTransform());
  request["view"] = Columns(camera.GetView());
  request["projection"] = Columns(camera.GetProjection());
  request["width"] = k_eye;
  request["height"] = k_eye;
  Json::Value uv(Json::arrayValue);
  uv.append(tabUv.x);
  uv.append(tabUv.y);
  request["uv"].append(uv);
  const Json::Value screen = TestSupport::RunScriptOracle("tablet_model.py", "screen", request);
  ASSERT_EQ(screen["corners"].size(), 4u);
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "eye.raw", std::string(pixels.begin(), pixels.end()));
  Json::Value read(Json::objectValue);
  read["path"] = (dir / "eye.raw").string();
  read["width"] = k_eye;
  read["height"] = k_eye;
  // Lower left, lower right, upper left, upper right.
  for (int c : {0, 1, 3, 2}) {
    const Json::Value& corner = screen["corners"][c];
    for (int k = 0; k < 2; ++k) {
      ASSERT_GT(corner[k].asDouble(), 0.0) << "the screen reaches out of the eye";
      ASSERT_LT(corner[k].asDouble(), k == 0 ? k_eye : k_eye) << "the screen reaches out of the eye";
    }
    read["corners"].append(corner);
  }
  const Json::Value lines = TestSupport::RunScriptOracle("teleprompter_model.py", "eye_read", read)["lines"];
  std::string seen;
  for (const Json::Value& line : lines) seen += line.asString() + "\n";
  // The figures of the porosity and of each channel's average.
  const std::string porosityText = Plain(porosity->GetText());
  const std::string porosityFigure = porosityText.substr(porosityText.rfind(' ') + 1);
  ASSERT_NE(porosityFigure.find('%'), std::string::npos) << porosityText;
  EXPECT_NE(seen.find(porosityFigure), std::string::npos) << porosityFigure << " not in\n" << seen;
  for (int i = 0; i < 2; ++i) {
    const VF::GUI::Label* average = TabletProbe::Label(tablet, "AverageIntenText_" + std::to_string(i));
    ASSERT_NE(average, nullptr);
    std::string figure = Plain(average->GetText());
    figure.erase(0, figure.find_first_of("0123456789"));
    ASSERT_FALSE(figure.empty()) << average->GetText();
    EXPECT_NE(seen.find(figure), std::string::npos) << figure << " not in\n" << seen;
  }

  // A controller 30 cm in front of the tab, its ray at the tab's centre:
  // the menu-action component hands the tablet the pointer, the press and
  // the release.
  const glm::vec3 target = Vec3(screen["points"][0]);
  const glm::vec3 front = Vec3(screen["front"]);
  std::shared_ptr<TestSupport::TestController> right = TestSupport::MakeTestController("right");
  std::shared_ptr<TestSupport::TestController> left = TestSupport::MakeTestController("left");
  right->SetRightHand(true);
  right->SetOrientation(glm::mat4(1.0f));
  const glm::mat4 tilt = right->GetPointerMatrix();
  const glm::vec3 along = -front;
  const glm::vec3 side = glm::normalize(glm::cross(along, glm::vec3(0.0f, 0.0f, 1.0f)));
  const glm::vec3 up = glm::cross(side, along);
  const glm::mat4 pointer(glm::vec4(side, 0.0f), glm::vec4(up, 0.0f), glm::vec4(-along, 0.0f),
                          glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  // The controllers live in the room's tracking frame: the pose is taken
  // back through the world transform.
  const VF::VRWorldTransform& world = *m_core->GetVRWorldTransform();
  right->SetOrientation(world.ToLocal(pointer) * glm::inverse(tilt));
  right->SetPosition(world.InverseTransformPoint(target + 0.35f * front));
  const TabletHit aimed = tablet.GetIntersection(right);
  ASSERT_GT(aimed.distance, 0.0f) << "the ray misses the tablet";
  ASSERT_NEAR(aimed.u, tabUv.x, 1e-3f);
  ASSERT_NEAR(aimed.v, tabUv.y, 1e-3f);
  Tool tool(m_core, "pointerTool");
  DefaultToolMenuAction* action = tool.CreateComponent<DefaultToolMenuAction>();
  tool.SetController(right);
  tool.rightHand = true;
  // The display knows the device's controllers, not this pair: it says so
  // and finds no view, and the tablet takes the ray.
  ASSERT_EQ(tablet.GetSelectedTab(), Tablet::k_histogramTab);
  action->Update(0.016f);
  EyeFrame();
  EXPECT_TRUE(action->OnPress(right, left, k_trigger));
  EyeFrame();
  action->Update(0.016f);
  EXPECT_TRUE(action->OnUnpress(right, left, k_trigger));
  for (int frame = 0; frame < 3; ++frame) EyeFrame();
  EXPECT_EQ(tablet.GetSelectedTab(), Tablet::k_colocalizationTab);
  EXPECT_EQ(tablet.GetCurrentTabName(), "Colocalization");
}

}  // namespace
