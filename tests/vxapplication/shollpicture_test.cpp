// The picture of a Sholl analysis, taken by the whole application: a few
// frames after the report, "sholl_<stamp>.png" lies beside the CSV; PIL
// reads it as 1024 x 1024, it is the resize of the frame the capture manager
// rendered, and it shows the spheres, in their palette colours, around the
// drawn origin (scripts/sholl_picture_check.py).
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/export/saveimage.h"
#include "foundation/voxels/octree/itransformation.h"
#include "menustates/configmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "projects/voxelprojecttestaccess.h"
#include "roommanager/roommanager.h"
#include "support/fullapplication.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/cutplanetool/cutplane.h"
#include "toolchain/components/cutplanetool/cutplanetoolmenuhandler.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace fs = std::filesystem;

namespace {

class ShollPictureTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    const char* home = std::getenv("VOXMIRA_HOME_ROOT");
    if (home != nullptr) m_savedHome = home;
    setenv("VOXMIRA_HOME_ROOT", m_home.Path().c_str(), 1);
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    m_savedSkybox = ConfigManager::GetIntVariable("skyboxID");
    m_savedGreen = ConfigManager::GetIntVariable("greenScreenColorARGB");
    m_core = TestSupport::InitFullApplication(m_app);
    ASSERT_NE(m_core, nullptr);
    m_device = std::make_shared<NullVR>();
    m_device->Init(m_gl->Width(), m_gl->Height());
    m_device->CreateRenderTargets();
    m_core->GetVRSelector()->SetVR(m_device);
    m_app.SetScreenViewportSize({m_gl->Width(), m_gl->Height(), m_gl->Width(), m_gl->Height()});
    // A flat background and no room: the picture is the skeleton's.
    ConfigManager::SetIntVariable("skyboxID", -2);
    ConfigManager::SetIntVariable("greenScreenColorARGB", static_cast<int>(0xFF000000u));
    m_core->GetRoom()->SetRoomVisibleState(false);
  }
  void TearDown() override {
    m_core->SetProject(nullptr);
    m_device.reset();
    m_app.Free();
    ConfigManager::SetIntVariable("skyboxID", m_savedSkybox);
    ConfigManager::SetIntVariable("greenScreenColorARGB", m_savedGreen);
    if (m_savedHome) {
      setenv("VOXMIRA_HOME_ROOT", m_savedHome->c_str(), 1);
    } else {
      unsetenv("VOXMIRA_HOME_ROOT");
    }
    GlTest::TearDown();
  }
  void Place() {
    VF::Camera* camera = m_core->GetCamera();
    camera->SetEye({-4.0f, 0.0f, 0.0f});
    camera->SetDirection({1.0f, 0.0f, 0.0f});
  }
  fs::path Folder() const { return m_home.Path() / "Documents" / "Voxmira"; }
  void CheckSkeletonPictures(const std::function<void(bool componentColoring, bool cut)>& apply);

  TestSupport::TempDir m_home;
  TestSupport::TempDir m_dir;
  std::optional<std::string> m_savedHome;
  vxApplication m_app;
  Core* m_core = nullptr;
  std::shared_ptr<NullVR> m_device;
  int m_savedSkybox = 0;
  int m_savedGreen = 0;
};

TEST_F(ShollPictureTest, AFewFramesAfterTheReportItsPictureLiesBesideIt) {
  ProjectIO::Project file = VoxelProjectTesting::FramesProject(m_dir.Path(), 1);
  auto* project = new VoxelProject(m_core);
  VoxelProjectTestAccess access(*project);
  access.OpenWithStandIns(file);
  ITransformation* t = project->GetTransformation();
  t->SetBoundingBox(glm::vec3(-0.5f), glm::vec3(0.5f));
  t->SetPosition(glm::vec3(0.0f));
  m_core->SetProject(project);
  SWCManager* skeleton = project->GetSWCManager();
  // A short neuron across the view; the origin in the middle.
  SWCP::Graph graph;
  graph.vertices = {{0, 3, 0.0, -0.3, 0.0, 0.02f}, {1, 1, 0.0, 0.0, 0.0, 0.04f}, {2, 3, 0.0, 0.3, 0.0, 0.02f}};
  graph.edges = {{1, 0}, {1, 2}};
  SWCManagerProbe(*skeleton).Load(graph);
  skeleton->SetShollOrigin(1);
  skeleton->SetShollRadius(0.1f);
  ASSERT_EQ(SWCManagerProbe(*skeleton).ShollSphereCount(), 3);
  for (int i = 0; i < 3; ++i) {
    project->Update(1.0f / 60.0f);
    TaskManager::GetInstance()->WaitForAll();
  }
  Place();

  skeleton->ComputeShollAnalysis("um", m_core->GetCaptureManager());
  // Frames as the application runs them: the capture manager's update (which
  // lets a finished sink go), then the drawing.
  for (int i = 0; i < 3; ++i) {
    Place();
    m_core->GetCaptureManager()->Update(1.0f / 60.0f);
    m_app.DrawAll();
    TaskManager::GetInstance()->WaitForAll();
  }
  std::vector<fs::path> csv, png;
  for (const auto& entry : fs::directory_iterator(Folder()))
    (entry.path().extension() == ".csv" ? csv : png).push_back(entry.path());
  ASSERT_EQ(csv.size(), 1u);
  ASSERT_EQ(png.size(), 1u);
  EXPECT_EQ(png[0].stem(), csv[0].stem());
  EXPECT_EQ(png[0].extension(), ".png");
  EXPECT_FALSE(m_core->GetCaptureManager()->GetIsThumbnailCapture());
  EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);

  // The frame the capture manager rendered, resized as the picture was.
  const Raster frame = m_core->GetCaptureManager()->GetLastRaster();
  ASSERT_EQ(frame.GetSize(), glm::ivec3(1024, 1024, 1));
  const Raster resized = Resize(frame, glm::ivec2(1024, 1024));
  const fs::path raw = m_dir.Path() / "resized.rgb";
  {
    std::ofstream out(raw, std::ios::binary);
    for (int y = 0; y < 1024; ++y) out.write(reinterpret_cast<const char*>(resized.GetScanLinePtr(y, 0)), 1024 * 3);
  }
  // The same view without the spheres: a report of spacing 0 asks for a
  // picture of its own through the same frames.
  const fs::path withSpheres = m_dir.Path() / "spheres.png";
  fs::copy_file(png[0], withSpheres);
  fs::remove(png[0]);
  skeleton->SetShollRadius(0.0f);
  for (int i = 0; i < 3; ++i) {
    project->Update(1.0f / 60.0f);
    TaskManager::GetInstance()->WaitForAll();
  }
  skeleton->ComputeShollAnalysis("um", m_core->GetCaptureManager());
  // Frames as the application runs them: the capture manager's update (which
  // lets a finished sink go), then the drawing.
  for (int i = 0; i < 3; ++i) {
    Place();
    m_core->GetCaptureManager()->Update(1.0f / 60.0f);
    m_app.DrawAll();
    TaskManager::GetInstance()->WaitForAll();
  }
  std::vector<fs::path> plain;
  for (const auto& entry : fs::directory_iterator(Folder()))
    if (entry.path().extension() == ".png") plain.push_back(entry.path());
  ASSERT_EQ(plain.size(), 1u);
  std::string colours;
  for (int n = 1; n <= 3; ++n) {  // the origin's type is 1: its sphere in colour 1
    const glm::ivec3 c = GetiVec3Color(n);
    colours += " " + std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.z);
  }
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                      "/sholl_picture_check.py") +
                              " " + TestSupport::ShellQuote(withSpheres.string()) + " " +
                              TestSupport::ShellQuote(raw.string()) + " " + TestSupport::ShellQuote(plain[0].string()) +
                              colours;
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << command << "\n" << output;
  m_core->SetProject(nullptr);
  file.Close();
}

// The three-vertex skeleton across the view, drawn by type, by component
// and cut by the plane through its origin (the settings each case makes
// through `apply`), checked against numpy's projection of its vertices
// (scripts/skeleton_picture_check.py).
void ShollPictureTest::CheckSkeletonPictures(const std::function<void(bool componentColoring, bool cut)>& apply) {
  ProjectIO::Project file = VoxelProjectTesting::FramesProject(m_dir.Path(), 1);
  auto* project = new VoxelProject(m_core);
  VoxelProjectTestAccess access(*project);
  access.OpenWithStandIns(file);
  ITransformation* t = project->GetTransformation();
  t->SetBoundingBox(glm::vec3(-0.5f), glm::vec3(0.5f));
  t->SetPosition(glm::vec3(0.0f));
  m_core->SetProject(project);
  SWCP::Graph graph;
  graph.vertices = {{0, 3, 0.0, -0.3, 0.0, 0.03f}, {1, 1, 0.0, 0.0, 0.0, 0.04f}, {2, 2, 0.0, 0.3, 0.0, 0.03f}};
  graph.edges = {{1, 0}, {1, 2}};
  SWCManagerProbe(*project->GetSWCManager()).Load(graph);
  const bool savedColouring = ConfigManager::GetBoolVariable("componentColoring");
  const bool savedCut = ConfigManager::GetBoolVariable("cutSWC");
  struct Case {
    const char* name;
    bool componentColoring;
    bool cut;
  };
  const Case cases[] = {{"by type", false, false}, {"by component", true, false}, {"cut", false, true}};
  project->GetOctree()->SetCutPlaneObject(glm::vec4(0.0f, 1.0f, 0.0f, 0.0f), false);
  ASSERT_EQ(project->GetPlaneCount(), 1);
  constexpr int k_size = 256;
  std::string arguments;
  for (const Case& c : cases) {
    apply(c.componentColoring, c.cut);
    ASSERT_EQ(ConfigManager::GetBoolVariable("componentColoring"), c.componentColoring) << c.name;
    ASSERT_EQ(ConfigManager::GetBoolVariable("cutSWC"), c.cut) << c.name;
    for (int i = 0; i < 3; ++i) {
      project->Update(1.0f / 60.0f);
      TaskManager::GetInstance()->WaitForAll();
    }
    Place();
    const Raster picture = m_app.OffScreenRender({k_size, k_size}, false, 60.0f, false);
    ASSERT_EQ(picture.GetSize(), glm::ivec3(k_size, k_size, 1));
    const fs::path raw = m_dir.Path() / (std::string(c.name) + ".rgb");
    std::ofstream out(raw, std::ios::binary);
    for (int y = 0; y < k_size; ++y) out.write(reinterpret_cast<const char*>(picture.GetScanLinePtr(y, 0)), k_size * 3);
    arguments += " " + TestSupport::ShellQuote(raw.string());
  }
  // The matrices the view was drawn with: the project's placement and the
  // camera's view and projection; numpy projects the vertices through them.
  const glm::mat4 model = t->GetCorrectedTransform();
  const glm::mat4 view = m_core->GetCamera()->GetView();
  const glm::mat4 projection = m_core->GetCamera()->GetProjection();
  std::string matrices;
  for (const glm::mat4* m : {&model, &view, &projection})
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) matrices += (matrices.empty() ? "" : ",") + std::to_string((*m)[col][row]);
  std::string colours;
  for (int n = 1; n <= 3; ++n) {
    const glm::ivec3 colour = GetiVec3Color(n);
    colours += " " + std::to_string(colour.x) + "," + std::to_string(colour.y) + "," + std::to_string(colour.z);
  }
  ConfigManager::SetBoolVariable("componentColoring", savedColouring);
  ConfigManager::SetBoolVariable("cutSWC", savedCut);
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                      "/skeleton_picture_check.py") +
                              " " + std::to_string(k_size) + " " + matrices + colours + arguments;
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << command << "\n" << output;
  m_core->SetProject(nullptr);
  file.Close();
}

// What a user sees of the skeleton: tube and sphere pixels where numpy
// projects the vertices, in their palette colours by type, in the colour of
// their component once "componentColoring" is on, and with "cutSWC" on and
// a cut plane through the origin nothing on the clipped side.
TEST_F(ShollPictureTest, TheSkeletonShowsWhereNumpyProjectsItColouredAndClipped) {
  CheckSkeletonPictures([](bool componentColoring, bool cut) {
    ConfigManager::SetBoolVariable("componentColoring", componentColoring);
    ConfigManager::SetBoolVariable("cutSWC", cut);
  });
}

// The same pictures with the settings made where a user makes them: the
// settings menu's component colour toggle, pressed on the screen's layer,
// and the cut plane panel's "cutSWC" box, pressed on a cut plane tool's
// settings page.
TEST_F(ShollPictureTest, TheSettingsMenuAndTheCutPlanePanelChangeTheSkeletonOnScreen) {
  MenuStateMachine* machine = m_core->GetMenuStateMachine();
  ASSERT_NE(machine, nullptr);
  machine->PushState<RootMenuState>();
  ASSERT_NE(machine->PushState<ConfigMenuState>(), nullptr);
  Tool tool(m_core, "CutplaneTool");
  tool.rightHand = true;
  ASSERT_NE(ToolClassRegistry::Create(&tool, "RadialMenuComponent"), nullptr);
  auto* cutPlane = dynamic_cast<CutPlane*>(ToolClassRegistry::Create(&tool, "CutPlane"));
  ASSERT_NE(cutPlane, nullptr);
  cutPlane->Configure(pugi::xml_node());
  auto* panel = dynamic_cast<CutPlaneToolMenuHandler*>(ToolClassRegistry::Create(&tool, "CutPlaneToolMenuHandler"));
  ASSERT_NE(panel, nullptr);
  // Where the application finds its menus' files.
  GUILoader::GetInstance().SetGUIDirectory("Menus/");
  TestSupport::LogCapture log;
  const std::unique_ptr<VF::GUI::Element> page = panel->BuildMenu();
  ASSERT_NE(page, nullptr) << log.Text();
  const bool savedColouring = ConfigManager::GetBoolVariable("componentColoring");
  const bool savedCut = ConfigManager::GetBoolVariable("cutSWC");
  // Each case's settings come from the presses alone.
  ConfigManager::SetBoolVariable("componentColoring", true);
  ConfigManager::SetBoolVariable("cutSWC", true);
  CheckSkeletonPictures([this, panel](bool componentColoring, bool cut) {
    VF::BasicEvents::GUIAction toggle;
    toggle.action = "single_color_swc";
    toggle.checked = componentColoring;
    toggle.inProgress = false;
    m_core->GetEventManager()->Emit(toggle, 1);
    VF::BasicEvents::GUIAction box;
    box.action = "cutSWC";
    box.checked = cut;
    box.inProgress = false;
    panel->OnMenuEvent(box);
  });
  machine->Reset();
  ConfigManager::SetBoolVariable("componentColoring", savedColouring);
  ConfigManager::SetBoolVariable("cutSWC", savedCut);
}

}  // namespace
