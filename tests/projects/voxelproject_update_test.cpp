// A voxel project's frame update and its render passes in a full Core: the
// order of the update's steps as the services record them, the voxel scale
// against a numpy model, the room display's lines, the live-acquisition and
// auto-counter readouts, the cut-plane option, which project is current,
// the crosshair and the block selection's outlines drawn each frame, and the
// mask measurement queue over render passes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "foundation/voxels/render/dataslicerenderer.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/blockselector/drawnboxes.h"
#include "core/core.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "foundation/meshset/meshset.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/eventmanager.h"
#include "support/tabletprobe.h"
#include "vrwidgets/tablet.h"
#include "vrwidgets/vrselector.h"
#include "misc/coretrace.h"
#include "csharp/csharpcallback.h"
#include "support/recordingcallback.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/liveprojectbuilder.h"
#include "foundation/voxels/readers/readeropening.h"
#include "projectfileio/projectio.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "foundation/voxels/render/crosshair.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/gldepthtarget.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexture.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "fullcoretest.h"
#include "voxelprojecttestaccess.h"
#include "support/narrationplayerprobe.h"

namespace {

// The configuration variables the update reads, put back after each test.
struct SavedConfig {
  const std::vector<std::string> flags{"forceIsotropicity", "showCitation", "cutMesh", "scaleBar"};
  std::vector<bool> values;
  int captureRate = ConfigManager::GetIntVariable("captureFrameRate");
  SavedConfig() {
    for (const std::string& flag : flags) values.push_back(ConfigManager::GetBoolVariable(flag.c_str()));
  }
  void Restore() const {
    for (std::size_t i = 0; i < flags.size(); ++i) ConfigManager::SetBoolVariable(flags[i].c_str(), values[i]);
    ConfigManager::SetIntVariable("captureFrameRate", captureRate);
  }
};

using TestSupport::RecordingCallback;

class WristSelectionListener : public VF::EventManager::Receiver<VF::BasicEvents::GUIAction> {
 public:
  void OnEvent(VF::BasicEvents::GUIAction& event) override { heard.push_back(event.action + " " + event.argument); }
  std::vector<std::string> heard;
};

// The trace entries among `names` (compared up to an opening parenthesis
// when the name has none), oldest first.
std::vector<std::string> TraceOf(const std::vector<std::string>& names) {
  std::vector<std::string> picked;
  for (const std::string& entry : ShellTrace::Entries()) {
    const std::string bare = entry.substr(0, entry.find('('));
    if (std::find(names.begin(), names.end(), entry) != names.end() ||
        std::find(names.begin(), names.end(), bare) != names.end())
      picked.push_back(entry);
  }
  return picked;
}

std::size_t TraceCount(const std::string& name) { return TraceOf({name}).size(); }

glm::vec3 ModelIsotropicScale(const glm::vec3& size) {
  std::ostringstream command;
  command << VOXMIRA_PYTHON << " "
          << TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/isotropic_scale.py") << " " << size.x
          << " " << size.y << " " << size.z << " 2>&1";
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(command.str(), &output), 0) << output;
  glm::vec3 scale(0.0f);
  std::istringstream(output) >> scale.x >> scale.y >> scale.z;
  return scale;
}

// A 60-degree view of the origin from `eye`, y up, as the volume-pass tests
// look.
VF::Camera CameraAt(const glm::vec3& eye) {
  VF::Camera camera;
  camera.SetFieldOfView(60.0f, 1.0f);
  camera.SetClipPlanes(0.01f, 100.0f);
  camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
  camera.SetEye(eye);
  camera.LookAt(glm::vec3(0.0f));
  camera.SetPixelsPerRadian(2000.0f);
  camera.Update();
  return camera;
}

// What the feeder says of a live project's volume file ("ok" or why not).
std::string LiveFeed(const std::string& arguments) {
  std::string output;
  const std::string script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../foundation/voxels/scripts/live_feed.py";
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) + " " + arguments + " 2>&1", &output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
}

// The live folder of LiveProject and the feeder's write of image `index`
// (8 x 6 x 3 UINT8) into it.
void WriteLiveImage(const std::filesystem::path& live, int index) {
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                      "/../../foundation/voxels/scripts/live_feed.py") +
                              " write uint8 8 6 3 " +
                              TestSupport::ShellQuote((live / ("img" + std::to_string(index) + ".tif")).string()) +
                              " " + std::to_string(index + 1);
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
}

class VoxelProjectUpdateTest : public FullCoreTest {
 protected:
  void BeforeCore() override {
    m_saved = std::make_unique<SavedConfig>();
    for (const std::string& flag : m_saved->flags) ConfigManager::SetBoolVariable(flag.c_str(), false);
  }
  void ReleaseProjects() override { m_project.reset(); }
  void AfterCore() override {
    for (ProjectIO::Project& file : m_files) file.Close();
    if (m_saved) m_saved->Restore();
  }

  // The project opened on `file` (kept to be closed at the end), with the
  // render schemes, the volume renderer, the driver bound to the file and
  // the per-project services.
  void Prepare(VoxelProject& project, ProjectIO::Project file) {
    m_files.push_back(std::move(file));
    VoxelProjectTestAccess access(project);
    access.OpenWithStandIns(m_files.back());
    project.SetProjectName(m_files.back().GetProjectName());
    access.SetCurrentExperiment("default");
  }
  // A one-frame project that the core owns in its main or its attached slot,
  // as opening by path installs it.
  VoxelProject& InstallProject(bool attached, glm::vec3 voxelSize = glm::vec3(1.0f)) {
    const std::filesystem::path dir = m_dir / std::to_string(m_files.size());
    std::filesystem::create_directories(dir);
    ProjectIO::Project file = VoxelProjectTesting::FramesProject(dir, 1);
    file.SetVoxelSize(voxelSize);
    auto* project = new VoxelProject(m_core.get(), attached);
    Prepare(*project, std::move(file));
    if (attached)
      m_core->SetAttachedProject(project);
    else
      m_core->SetProject(project);
    return *project;
  }
  // A project of `frames` empty frames whose voxels measure `voxelSize`.
  VoxelProject& MakeProject(int frames = 3, glm::vec3 voxelSize = glm::vec3(1.0f)) {
    const std::filesystem::path dir = m_dir / std::to_string(m_files.size());
    std::filesystem::create_directories(dir);
    ProjectIO::Project file = VoxelProjectTesting::FramesProject(dir, frames);
    file.SetVoxelSize(voxelSize);
    m_project = std::make_unique<VoxelProject>(m_core.get());
    Prepare(*m_project, std::move(file));
    return *m_project;
  }
  // The 64^3 project of 32^3 bricks (the root and one level below it) of
  // `frames` frames written in m_dir, opened from its file as a user opens
  // it, its first frame loaded.
  void OpenOctreeFile(int frames) {
    {
      ProjectIO::Project written = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 1, frames);
      written.Close();
    }
    m_project = std::make_unique<VoxelProject>(m_core.get());
    m_project->Init();
    ASSERT_TRUE(m_project->OpenProjectFile((m_dir / "octree").string().c_str(), false));
    m_project->LoadFirstFrame();
  }
  // A project of one image from `live`, opened as a user opens it, its live
  // folder and one file per image written into its database by plyvel, made
  // live.
  void OpenLiveProject(const std::filesystem::path& live, VoxelProject*& opened) {
    std::filesystem::create_directories(live);
    std::filesystem::create_directories(m_dir / "p");
    WriteLiveImage(live, 0);
    {
      ProjectIO::Project created = ProjectIO::CreateProject(m_dir / "p", "liveproject");
      ConversionDriver driver(false);
      driver.SetInput(OpenTIFF((live / "img0.tif").string()));
      driver.SetOutput(created);
      driver.Start();
      ASSERT_EQ(driver.GetState(), ConversionDriver::Done) << driver.GetErrorMessage();
    }
    ProjectIO::Project file = ProjectIO::OpenProject(m_dir / "p" / "liveproject");
    ASSERT_EQ(file.GetStatus(), ProjectIO::PS_VALID);
    ProjectIO::DBAccessor database = file.GetDBAccessor();
    const std::string experiment = database.GetExperimentName();
    const std::string folder = std::filesystem::path(database.GetPath()).string();
    database.Close();
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/../../foundation/voxels/scripts/live_feed.py") +
                                          " keys " + TestSupport::ShellQuote(folder) + " " +
                                          TestSupport::ShellQuote(live.string()) + " 1 2>&1",
                                      &output),
              0)
        << output;
    ASSERT_TRUE(database.Open(false, false));
    database.SetExperiment(experiment);
    m_project = std::make_unique<VoxelProject>(m_core.get());
    Prepare(*m_project, file);
    m_project->MakeLiveProject();
    opened = m_project.get();
  }
  RoomManager* Room() const { return m_core->GetRoom(); }
  std::string NewRoomText(const std::string& before) const {
    const std::string& now = Room()->GetDisplayText();
    return now.size() >= before.size() ? now.substr(before.size()) : now;
  }

  TestSupport::TempDir m_dir;
  std::vector<ProjectIO::Project> m_files;
  std::unique_ptr<SavedConfig> m_saved;
  std::unique_ptr<VoxelProject> m_project;
};

TEST_F(VoxelProjectUpdateTest, UpdateRunsItsStepsInOrder) {
  VoxelProject& project = MakeProject();
  VoxelProjectTestAccess access(project);
  OctreeDriverTestAccess driver(*project.GetOctree());
  ConfigManager::SetBoolVariable("showCitation", true);
  ConfigManager::SetBoolVariable("cutMesh", true);
  access.SetCitationLabel(VF::Texture::Create());
  StateSync::WorldState& shared = *m_core->GetWorldState();
  shared.SetMVDSource(2);
  shared.SetReceivedUpdate(true);
  // Live growth: the file no longer has the size the project knew.
  project.MakeLiveProject();
  access.SetStackSize(glm::vec3(0.0f));
  access.SetFrameCount(0);
  driver.SetCutPlanes({glm::vec4(0.0f, 0.0f, 1.0f, 0.0f)}, 1);
  driver.SetHistogramResults({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f}, glm::vec4(0.5f), 0.25f);
  driver.SetColocResults({0.75f});
  for (const char* name : {"job 1", "job 2"})
    access.Tasks().AddMainThreadJob(new std::function<void()>([name] { ShellTrace::Add(name); }));
  for (int source = 0; source < 4; ++source) access.Plot(source)->GetTable().SetChanged(true);
  ShellTrace::Clear();

  project.Update(1.0f / 60.0f);

  const std::vector<std::string> expected = {
      "MenuStateMachine::ReloadWristMenu(1,0)",
      "VoxelProject::ReceiveSharedProjectSettings",
      // The session's planes (none) replace the project's, the surfaces'
      // count with them.
      "MeshSet::SetCutPlaneCount(0)",
      "VoxelProject::DrawCitationPanel",
      // Binding the driver to the grown file again cleared its planes.
      "MeshSet::SetCutPlaneCount(0)",
      "Tablet::UpdateHistogram",
      "Tablet::UpdateAverageIntensity",
      "Tablet::UpdatePorosity(0.25)",
      "Tablet::UpdateColocalization",
      "MeshSet::Update",
      "job 1",
  };
  const std::vector<std::string> names = {"MenuStateMachine::ReloadWristMenu",
                                          "VoxelProject::ReceiveSharedProjectSettings",
                                          "VoxelProject::DrawCitationPanel", "MeshSet::SetCutPlaneCount",
                                          "Tablet::UpdateHistogram", "Tablet::UpdateAverageIntensity",
                                          "Tablet::UpdatePorosity", "Tablet::UpdateColocalization",
                                          "MultiplayerClient::UpdateShaderVariant",
                                          "MeshSet::Update", "job 1", "job 2"};
  const auto seen = [&] {
    std::vector<std::string> entries = TraceOf(names);
    // The mesh update's arguments are the head's voxel position and dt.
    for (std::string& entry : entries)
      if (entry.rfind("MeshSet::Update(", 0) == 0) entry = "MeshSet::Update";
    return entries;
  };
  EXPECT_EQ(seen(), expected);
  // Only the plot the session shows is updated: it alone took its changed
  // table.
  EXPECT_FALSE(access.Plot(2)->GetTable().IsChanged());
  for (int source : {0, 1, 3}) EXPECT_TRUE(access.Plot(source)->GetTable().IsChanged()) << source;
  // The live project shows its newest frame, and its grown box.
  EXPECT_EQ(project.GetCurrentFrameId(), 2);
  EXPECT_EQ(project.GetTransformation()->GetBoundingBox().second, glm::vec3(2.0f));
  // The readouts went to the tablet once; the driver's flags are cleared.
  EXPECT_FALSE(project.GetOctree()->GetIsHistogramReady());
  EXPECT_FALSE(project.GetOctree()->GetIsColocReady());
  // The porosity as the tablet's label shows it; the driver's four floats a
  // bin as the histogram's bins.
  const VF::GUI::Label* porosity = TabletProbe::Label(*m_core->GetTablet(), "PorosityText");
  ASSERT_NE(porosity, nullptr);
  EXPECT_EQ(porosity->GetText(), "<b><c#3C3C3C46>POROSITY </c></b> 25.00%");
  const VF::GUI::Histogram* histogram = TabletProbe::Histogram(*m_core->GetTablet());
  ASSERT_NE(histogram, nullptr);
  EXPECT_EQ(histogram->GetBins(), (std::vector<glm::vec4>{{1.0f, 2.0f, 3.0f, 4.0f}, {5.0f, 6.0f, 7.0f, 8.0f}}));

  // The next frame: the file keeps its size, a plane is in use again, the
  // readouts are not new, and the second job's turn has come (one hand-back
  // a frame).
  driver.SetCutPlanes({glm::vec4(0.0f, 0.0f, 1.0f, 0.0f)}, 1);
  shared.SetReceivedUpdate(false);
  ShellTrace::Clear();
  project.Update(1.0f / 60.0f);
  EXPECT_EQ(seen(), (std::vector<std::string>{
                        "VoxelProject::DrawCitationPanel",
                        "MeshSet::SetCutPlaneCount(1)",
                        "MultiplayerClient::UpdateShaderVariant(" +
                            std::to_string(project.GetRenderSchemes()->GetCurrentRender()->GetActiveVariant()) + ")",
                        "MeshSet::Update",
                        "job 2",
                    }));
}

TEST_F(VoxelProjectUpdateTest, VoxelScaleFollowsTheIsotropicityFlagEveryFrame) {
  struct Case {
    const char* what;
    glm::vec3 size;
    bool isotropic;
    bool model;  // the numpy model gives the scale; else (1, 1, 1)
  };
  const Case cases[] = {
      {"anisotropic z, flag on", glm::vec3(1.0f, 1.0f, 5.0f), true, true},
      {"anisotropic z, flag off", glm::vec3(1.0f, 1.0f, 5.0f), false, false},
      {"three sizes, flag on", glm::vec3(0.3f, 0.6f, 2.0f), true, true},
      // A zero size has no weight: the voxels stay unscaled rather than
      // infinite.
      {"zero size, flag on", glm::vec3(0.0f, 1.0f, 1.0f), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VoxelProject& project = MakeProject(1, c.size);
    ConfigManager::SetBoolVariable("forceIsotropicity", c.isotropic);
    project.Update(0.0f);
    const glm::vec3 want = c.model ? ModelIsotropicScale(c.size) : glm::vec3(1.0f);
    const glm::vec3 got = project.GetTransformation()->GetVoxelScale();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
    // Switched back off, the next frame returns to unscaled voxels.
    ConfigManager::SetBoolVariable("forceIsotropicity", false);
    project.Update(0.0f);
    EXPECT_EQ(project.GetTransformation()->GetVoxelScale(), glm::vec3(1.0f));
  }
  // The figures the issue names.
  const glm::vec3 named = ModelIsotropicScale(glm::vec3(1.0f, 1.0f, 5.0f));
  EXPECT_NEAR(named.x, 1.21f, 0.005f);
  EXPECT_NEAR(named.z, 0.24f, 0.005f);
}

TEST_F(VoxelProjectUpdateTest, RoomDisplayGetsTheProjectLines) {
  VoxelProject& project = MakeProject(3);
  VoxelProjectTestAccess(project).SetCurrentExperiment("night run");
  project.LoadFrame(1);
  const std::string before = Room()->GetDisplayText();
  project.Update(0.0f);
  const std::string shader = project.GetRenderSchemes()->GetCurrentRender()->GetName();
  ASSERT_FALSE(shader.empty());
  EXPECT_EQ(NewRoomText(before), "\nProject name: <c#a0a010ff>frames</c>"
                                 "\nCurrent experiment: <c#dd733cff>night run</c>"
                                 "\nFrame: <c#a0a010ff>2</c>"
                                 "\nTotal number of frames: <c#a0a010ff>3</c>"
                                 "\nCurrent shader: <c#a0a010ff>" +
                                     shader + "</c>");
}

// A live folder behind an opened project: as groups complete, the frame
// count grows, the newest frame is loaded, and the room display shows the
// share of dropped frames and the last conversion's latency.
TEST_F(VoxelProjectUpdateTest, LiveProjectFollowsTheFolderAndShowsDroppedFramesAndLatency) {
  const std::filesystem::path live = m_dir / "live";
  VoxelProject* opened = nullptr;
  OpenLiveProject(live, opened);
  ASSERT_NE(opened, nullptr);
  VoxelProject& project = *opened;
  std::shared_ptr<LiveProjectBuilder> builder = project.GetLiveProjectBuilder();
  ASSERT_NE(builder, nullptr);

  std::string before = Room()->GetDisplayText();
  project.Update(0.0f);
  std::string text = NewRoomText(before);
  EXPECT_EQ(text.substr(0, text.find("\nProject name:")), "\n<c#ff7777ff>Live Project Frames Dropped:<b> 0%</b></c>");

  // Three groups at once: the two older ones become copies, the newest is
  // converted.
  for (int index : {1, 2, 3}) WriteLiveImage(live, index);
  project.Update(0.0f);
  TaskManager::GetInstance()->WaitForAll();
  before = Room()->GetDisplayText();
  project.Update(0.0f);
  EXPECT_EQ(project.GetFrameCount(), 4);
  EXPECT_EQ(project.GetCurrentFrameId(), 3);
  EXPECT_EQ(builder->GetDroppedFramesCount(), 2);
  const float latency = builder->GetLastFrameSeconds();
  ASSERT_GE(latency, 0.0f);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(latency));
  text = NewRoomText(before);
  EXPECT_EQ(text.substr(0, text.find("\nProject name:")),
            "\n<c#ff7777ff>Live Project Frames Dropped:<b> 50%</b></c>"
            "\n<c#ff7777ff>Latency for Last Frame:<b> " +
                std::string(seconds) + " seconds</b></c>");

  // Closed and opened again as a user opens it, the project holds every
  // frame: the converted ones as their files, the copies as the frame before.
  builder.reset();
  m_project.reset();
  m_files.clear();
  const std::filesystem::path folder = m_dir / "p" / "liveproject";
  const std::string vxg = TestSupport::ShellQuote((folder / "liveproject.vxg").string());
  for (int frame : {0, 3}) {
    EXPECT_EQ(LiveFeed("frame " + vxg + " " + std::to_string(frame) + " " +
                       TestSupport::ShellQuote((live / ("img" + std::to_string(frame) + ".tif")).string())),
              "ok")
        << frame;
  }
  for (int copy : {1, 2}) {
    EXPECT_EQ(LiveFeed("entries " + vxg + " " + std::to_string(copy)), LiveFeed("entries " + vxg + " 0")) << copy;
  }
  // The keys plyvel wrote beside the open database were not the project's
  // own writes, and its archive does not hold them: the host's calls make the
  // project live, and opening it by path finds them there.
  {
    ProjectIO::Project host = ProjectIO::OpenProject(folder);
    ASSERT_EQ(host.GetStatus(), ProjectIO::PS_VALID);
    host.SetLiveAcquisitionDirectory(live.string());
    host.SetLiveFilesPerImage(1);
  }
  m_project = std::make_unique<VoxelProject>(m_core.get());
  m_project->Init();
  TestSupport::LogCapture opening;
  ASSERT_TRUE(m_project->OpenProjectFile(folder.string().c_str(), false));
  EXPECT_EQ(m_project->GetFrameCount(), 4);
  // Its mask file, made with the first frame, still serves the grown project.
  EXPECT_FALSE(opening.Has("Mask file")) << opening.Text();
  // Opened, it is live again and goes on from the next file.
  ASSERT_NE(m_project->GetLiveProjectBuilder(), nullptr);
  WriteLiveImage(live, 4);
  TestSupport::LogCapture log;
  m_project->Update(0.0f);
  TaskManager::GetInstance()->WaitForAll();
  m_project->Update(0.0f);
  EXPECT_EQ(m_project->GetFrameCount(), 5) << log.Text();
  EXPECT_EQ(m_project->GetLiveProjectBuilder()->GetDroppedFramesCount(), 0);
}

// A pushed frame's completion clears the octree driver's bricks, and on the
// frame thread: only when the shared pool hands back its callbacks.
TEST_F(VoxelProjectUpdateTest, APushedFrameClearsTheDriversCacheOnTheFrameThread) {
  VoxelProject* opened = nullptr;
  OpenLiveProject(m_dir / "live", opened);
  ASSERT_NE(opened, nullptr);
  std::shared_ptr<LiveProjectBuilder> builder = opened->GetLiveProjectBuilder();
  ASSERT_NE(builder, nullptr);
  EXPECT_EQ(builder->GetOctreeDriver(), opened->GetOctree());
  OctreeDriverTestAccess driver(*opened->GetOctree());
  driver.SetLoadState(5, 1u << 20);
  std::vector<std::uint8_t> bytes(8 * 6 * 3, 9);
  LiveProjectBuilder::DataFrame frame;
  frame.data = bytes.data();
  frame.dataSize = glm::ivec3(8, 6, 3);
  frame.channels = {0};
  bool done = false;
  builder->AddDataFrame(frame, &done);
  TaskManager::GetInstance()->WaitForAll();
  EXPECT_TRUE(done);
  EXPECT_EQ(driver.LoadedCount(), 5u);
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_EQ(driver.LoadedCount(), 0u);
}

TEST_F(VoxelProjectUpdateTest, AutoCounterProgressOpensUpdatesAndClosesTheBar) {
  struct Case {
    const char* what;
    bool barOpen;
    float progress;
    std::vector<std::string> open, update, close;
    bool barAfter;
  };
  const Case cases[] = {
      {"starting", false, 0.5f, {"string Auto Counting"}, {"float 50"}, {}, true},
      {"running", true, 0.25f, {}, {"float 25"}, {}, true},
      {"done with a bar", true, 1.0f, {}, {}, {"void"}, false},
      {"done without a bar", false, 1.0f, {}, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VoxelProject& project = MakeProject(1);
    RecordingCallback open, update, close;
    Room()->SetProgressBarCallback(&open);
    Room()->SetUpdateProgressBarCallback(&update);
    Room()->SetCloseProgressBarCallback(&close);
    if (c.barOpen) Room()->OpenProgressBar("Auto Counting");
    open.calls.clear();
    // A counter that only reports progress: the bar follows what it says.
    struct FixedProgress : AutoCounter {
      explicit FixedProgress(float value) : value(value) {}
      void Run() override {}
      float GetProgress() override { return value; }
      float value;
    };
    auto counter = std::make_shared<FixedProgress>(c.progress);
    VoxelProjectTestAccess(project).SetAutoCounter(counter);
    project.Update(0.0f);
    EXPECT_EQ(open.calls, c.open);
    EXPECT_EQ(update.calls, c.update);
    EXPECT_EQ(close.calls, c.close);
    EXPECT_EQ(Room()->HasProgressBar(), c.barAfter);
    if (Room()->HasProgressBar()) Room()->CloseProgressBar();
    Room()->SetProgressBarCallback(nullptr);
    Room()->SetUpdateProgressBarCallback(nullptr);
    Room()->SetCloseProgressBarCallback(nullptr);
  }
}

TEST_F(VoxelProjectUpdateTest, ACutPlaneSwitchesTheOptionOnOnceAndPublishesOnce) {
  for (bool attached : {false, true}) {
    SCOPED_TRACE(attached ? "attached" : "main");
    VoxelProject& project = MakeProject(1);
    project.SetIsAttached(attached);
    RenderSchemes::Render* render = project.GetRenderSchemes()->GetCurrentRender();
    render->EnableOption("CUT_PLANE", false, false);
    ASSERT_FALSE(render->IsOptionEnabled("CUT_PLANE"));
    ShellTrace::Clear();
    // Without a plane nothing changes.
    project.Update(0.0f);
    EXPECT_FALSE(render->IsOptionEnabled("CUT_PLANE"));
    OctreeDriverTestAccess(*project.GetOctree()).SetCutPlanes({glm::vec4(1.0f, 0.0f, 0.0f, 0.0f)}, 1);
    for (int frame = 0; frame < 3; ++frame) project.Update(0.0f);
    EXPECT_TRUE(render->IsOptionEnabled("CUT_PLANE"));
    const std::string writer =
        attached ? "MultiplayerClient::UpdateAttachedShaderVariant" : "MultiplayerClient::UpdateShaderVariant";
    EXPECT_EQ(TraceOf({writer}),
              std::vector<std::string>{writer + "(" + std::to_string(render->GetActiveVariant()) + ")"});
    EXPECT_EQ(TraceCount(attached ? "MultiplayerClient::UpdateShaderVariant"
                                  : "MultiplayerClient::UpdateAttachedShaderVariant"),
              0u);
  }
}

// A box changed in a project's own region manager is published on its next
// frame: the box with its lock to the room, the current render's variant
// through the call of the project's slot, once.
TEST_F(VoxelProjectUpdateTest, APublishedRegionSendsTheVariantThroughItsSlotsCall) {
  for (bool attached : {false, true}) {
    SCOPED_TRACE(attached ? "attached" : "main");
    VoxelProject& project = InstallProject(attached);
    ROIManager* roi = project.GetROIManager();
    ASSERT_EQ(roi->GetIsAttached(), attached);
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    const std::size_t sentBefore = client->GetSentRois().size();
    // A box inside the volume, which setting it keeps to.
    const auto [lo, hi] = project.GetTransformation()->GetBoundingBox();
    const glm::vec3 a = glm::mix(lo, hi, glm::vec3(0.25f, 0.5f, 0.125f));
    const glm::vec3 b = glm::mix(lo, hi, glm::vec3(0.75f, 0.625f, 1.0f));
    roi->SetRoiBB(a, b);
    roi->SetPerformRoi(true);
    ShellTrace::Clear();
    project.Update(0.0f);
    EXPECT_FALSE(roi->GetPerformRoi());
    const std::string writer =
        attached ? "MultiplayerClient::UpdateAttachedShaderVariant" : "MultiplayerClient::UpdateShaderVariant";
    const std::string other =
        attached ? "MultiplayerClient::UpdateShaderVariant" : "MultiplayerClient::UpdateAttachedShaderVariant";
    const int variant = project.GetRenderSchemes()->GetCurrentRender()->GetActiveVariant();
    EXPECT_EQ(TraceOf({writer}), std::vector<std::string>{writer + "(" + std::to_string(variant) + ")"});
    EXPECT_EQ(TraceCount(other), 0u);
    ASSERT_EQ(client->GetSentRois().size(), sentBefore + 1);
    const MultiplayerClient::RoiUpdate& sent = client->GetSentRois().back();
    EXPECT_EQ(sent.box.first, a);
    EXPECT_EQ(sent.box.second, b);
    EXPECT_TRUE(sent.first);
    EXPECT_FALSE(sent.second);
    // Nothing asked: the next frame publishes nothing.
    ShellTrace::Clear();
    project.Update(0.0f);
    EXPECT_EQ(TraceCount(writer), 0u);
    EXPECT_EQ(client->GetSentRois().size(), sentBefore + 1);
    m_core->CloseProjects();
  }
}

// A guest follows the room's box in the current project: the mask preview
// switches with the box, the driver's streaming limit is the box and the
// volume pass's region matrix is numpy's box in the unit cube of the volume.
TEST_F(VoxelProjectUpdateTest, AFollowedRegionSetsThePreviewTheDriversLimitAndTheVolumePassMatrix) {
  VoxelProject& project = InstallProject(false, glm::vec3(0.5f, 1.0f, 2.0f));
  ASSERT_EQ(m_core->GetCurrentProject(), &project);
  const std::shared_ptr<DenseVoxelRenderer> dvr = project.GetDVR().lock();
  ASSERT_NE(dvr, nullptr);
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  client->SetState(2);
  StateSync::WorldState& world = *m_core->GetWorldState();
  world.SetHasSnapshot(true);
  const auto [lo, hi] = project.GetTransformation()->GetBoundingBox();
  ASSERT_TRUE(glm::all(glm::greaterThan(hi - lo, glm::vec3(0.0f))));
  const glm::vec3 a = glm::mix(lo, hi, glm::vec3(0.125f, 0.25f, 0.5f));
  const glm::vec3 b = glm::mix(lo, hi, glm::vec3(0.75f, 0.5f, 0.875f));
  world.SetROICorner(0, a);
  world.SetROICorner(1, b);
  world.SetRoiLocked(false);
  world.SetIsShowingMasks(0);
  project.Update(0.0f);
  EXPECT_TRUE(dvr->GetMaskOctreePreview());
  // The frame's traversal has used the limit already; the box stays.
  const OctreeDriverTestAccess::RoiLimitState limit = OctreeDriverTestAccess(*project.GetOctree()).RoiLimit();
  EXPECT_EQ(limit.roiMin, a);
  EXPECT_EQ(limit.roiMax, b);

  std::ostringstream command;
  command << std::setprecision(9) << VOXMIRA_PYTHON << " "
          << TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/roi_oracle.py") << " unitbox";
  for (const glm::vec3& v : {lo, hi, a, b}) command << " " << v.x << " " << v.y << " " << v.z;
  command << " 2>&1";
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(command.str(), &output), 0) << output;
  std::istringstream numbers(output);
  for (const glm::mat4* matrix : {&dvr->GetRoiTransform(), &dvr->GetRoiInverseTransform()}) {
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) {
        double expected = 0.0;
        ASSERT_TRUE(numbers >> expected) << output;
        EXPECT_NEAR((*matrix)[c][r], expected, 1e-5 * std::max(1.0, std::abs(expected))) << c << "," << r;
      }
  }

  // The room's box emptied: the region goes and the preview with it.
  world.SetROICorner(0, glm::vec3(0.0f));
  world.SetROICorner(1, glm::vec3(0.0f));
  project.Update(0.0f);
  EXPECT_FALSE(dvr->GetMaskOctreePreview());
  client->SetState(0);
  world.SetHasSnapshot(false);
  m_core->CloseProjects();
}

TEST_F(VoxelProjectUpdateTest, MeshCuttingFollowsTheSessionWhileItLeads) {
  struct Case {
    const char* what;
    int clientState;
    int narrationState;
    bool sharedCut;
    bool configuredCut;
    int count;
  };
  const Case cases[] = {
      {"alone, configured on", 0, 0, false, true, 2},
      {"alone, configured off", 0, 0, true, false, 0},
      {"connected, shared on", 2, 0, true, false, 2},
      {"connected, shared off", 2, 0, false, true, 0},
      {"narration playing, shared on", 0, 2, true, false, 2},
      {"narration paused, configured on", 0, 3, false, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VoxelProject& project = MakeProject(1);
    OctreeDriverTestAccess(*project.GetOctree())
        .SetCutPlanes({glm::vec4(1.0f, 0.0f, 0.0f, 0.0f), glm::vec4(-1.0f, 0.0f, 0.0f, 0.5f)}, 2);
    m_core->GetMultiplayerClient()->SetState(c.clientState);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), c.narrationState);
    m_core->GetWorldState()->SetCutMeshes(c.sharedCut);
    ConfigManager::SetBoolVariable("cutMesh", c.configuredCut);
    project.Update(0.0f);
    EXPECT_EQ(project.GetMeshSetPtr()->GetCutPlaneCount(), c.count);
    m_core->GetMultiplayerClient()->SetState(0);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
  }
}

TEST_F(VoxelProjectUpdateTest, ACaptureAdvancesPlaybackByItsOwnFrameRate) {
  struct Case {
    const char* what;
    bool capturing;
    int narrationState;
    int captureRate;
    float advance;
  };
  const Case cases[] = {
      {"no capture", false, 2, 30, 0.05f},
      {"capturing a narration", true, 2, 25, 0.04f},
      {"capturing without a narration", true, 0, 25, 0.05f},
      // No rate to divide by: the frame time is all there is.
      {"capturing at rate 0", true, 2, 0, 0.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VoxelProject& project = MakeProject(1);
    KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), c.capturing);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), c.narrationState);
    ConfigManager::SetIntVariable("captureFrameRate", c.captureRate);
    // Stopped playback keeps its timer running.
    project.Update(0.05f);
    EXPECT_NEAR(VoxelProjectTestAccess(project).PlaybackTimer(), c.advance, 1e-6f);
    KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
  }
}

TEST_F(VoxelProjectUpdateTest, ToggleIsCurrentSwitchesProjectsOnTheDesktopOnly) {
  WristSelectionListener listener;
  m_core->GetEventManager()->Subscribe<VF::BasicEvents::GUIAction>(&listener, 32);
  struct Case {
    const char* what;
    bool headset;
    bool withAttached;
    bool toggleAttached;  // the attached project answers the key
    bool currentBefore;
    bool currentAfter;
    std::vector<VoxelProject::Call> calls;
    std::vector<std::string> heard;
    bool fading;
  };
  using Call = VoxelProject::Call;
  const Case cases[] = {
      {"head-set mode", true, true, false, true, true, {}, {}, false},
      {"desktop, no attached project", false, false, false, false, true, {Call::DilateMasks}, {}, true},
      {"desktop, main stops being current", false, true, false, true, false, {Call::DilateMasks},
       {"wrist_selection_action 1"}, false},
      {"desktop, attached becomes current", false, true, true, false, true,
       {Call::DilateMasks, Call::CreateHistogram, Call::CalculateColoc}, {"wrist_selection_action 1"}, true},
      {"desktop, main becomes current", false, true, false, false, true,
       {Call::DilateMasks, Call::CreateHistogram, Call::CalculateColoc}, {"wrist_selection_action 0"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* main = new VoxelProject(m_core.get());
    m_core->SetProject(main);
    VoxelProject* attached = nullptr;
    if (c.withAttached) {
      attached = new VoxelProject(m_core.get(), true);
      m_core->SetAttachedProject(attached);
    }
    VoxelProject* toggled = c.toggleAttached ? attached : main;
    toggled->SetIsCurrent(c.currentBefore);
    m_core->GetVRSelector()->SetState(c.headset ? 2 : 0);
    listener.heard.clear();
    VoxelProjectTestAccess(*toggled).ToggleIsCurrent();
    EXPECT_EQ(toggled->GetIsCurrent(), c.currentAfter);
    EXPECT_EQ(toggled->GetCalls(), c.calls);
    EXPECT_EQ(listener.heard, c.heard);
    EXPECT_EQ(toggled->GetBoundingBoxFading(), c.fading);
    m_core->GetVRSelector()->SetState(0);
    m_core->CloseProjects();
  }
  m_core->GetEventManager()->Unsubscribe<VF::BasicEvents::GUIAction>(&listener);
}

TEST_F(VoxelProjectUpdateTest, BecomingCurrentShowsTheScaleBarUnlessASessionLeads) {
  ObjectScene* scene = m_core->GetObjectScene();
  ASSERT_NE(scene, nullptr);
  VoxelProject& project = MakeProject(1);
  MeasuringToolManager* measuring = project.GetMeasuringToolManager();
  const auto inLayer = [&] {
    const auto objects = scene->GetLayerObjects("Default");
    return measuring->GetScaleBar() != nullptr &&
           std::find(objects.begin(), objects.end(), measuring->GetScaleBar()) != objects.end();
  };
  // Without the flag, or unchanged, nothing is shown.
  project.SetIsCurrent(false);
  project.SetIsCurrent(true);
  EXPECT_FALSE(inLayer());
  ConfigManager::SetBoolVariable("scaleBar", true);
  project.SetIsCurrent(true);
  EXPECT_FALSE(inLayer());
  project.SetIsCurrent(false);
  project.SetIsCurrent(true);
  EXPECT_TRUE(inLayer());
  project.SetIsCurrent(false);
  EXPECT_FALSE(inLayer());
  m_core->GetMultiplayerClient()->SetState(2);
  project.SetIsCurrent(true);
  EXPECT_TRUE(project.GetIsCurrent());
  EXPECT_FALSE(inLayer());
  m_core->GetMultiplayerClient()->SetState(0);
}

TEST_F(VoxelProjectUpdateTest, QueuedMaskIdsAreMeasuredOnePerRenderPass) {
  VoxelProject& project = MakeProject(1);
  VoxelProjectTestAccess access(project);
  OctreeDriverTestAccess driver(*project.GetOctree());
  OctreeDriver* octree = project.GetOctree();
  project.GetROIManager()->SetMaskID(9);
  access.SetMaskQueue({5, 6, 7});
  driver.SetHistogramResults({3.0f}, glm::vec4(1.0f), 0.5f);
  VF::Camera camera = CameraAt(glm::vec3(0.0f, 0.0f, 3.0f));
  for (std::uint16_t id : {7, 6, 5}) {
    SCOPED_TRACE(id);
    project.OnNonUIRender(0, false, &camera);
    EXPECT_EQ(octree->GetMaskID(), id);
    EXPECT_TRUE(octree->GetCreateHistogram());
    EXPECT_TRUE(octree->GetHistogramWithMaskStatistics());
    EXPECT_EQ(octree->GetHistogramMode(), 0);
    EXPECT_TRUE(access.IsMeasuringMasks());
    // While ids wait, the histograms are the masks': the tablet keeps its own.
    ShellTrace::Clear();
    if (id != 5) {
      project.Update(0.0f);
      EXPECT_EQ(TraceCount("Tablet::UpdateHistogram"), 0u);
    }
    driver.ServeHistogramRequest();
  }
  EXPECT_TRUE(access.MaskQueue().empty());
  EXPECT_TRUE(project.GetCalls().empty());
  // The fourth pass puts the ROI's id back and builds the view's histogram.
  project.OnNonUIRender(0, false, &camera);
  EXPECT_EQ(octree->GetMaskID(), 9);
  EXPECT_FALSE(access.IsMeasuringMasks());
  EXPECT_EQ(project.GetCalls(), std::vector<VoxelProject::Call>{VoxelProject::Call::CreateHistogram});
  // And then nothing more.
  project.OnNonUIRender(0, false, &camera);
  EXPECT_EQ(project.GetCalls().size(), 1u);
  ShellTrace::Clear();
  project.Update(0.0f);
  EXPECT_EQ(TraceCount("Tablet::UpdateHistogram"), 1u);
}

TEST_F(VoxelProjectUpdateTest, RenderPassDrawsEachLayerInOrder) {
  VoxelProject& project = MakeProject(1);
  VF::Camera camera = CameraAt(glm::vec3(0.0f, 0.0f, 3.0f));
  ShellTrace::Clear();
  project.OnNonUIRender(0, false, &camera);
  // The DVID slice draws nothing of a project without a DVID source (its
  // picture is checked in a frame of the application).
  EXPECT_EQ(TraceOf({"MeshSet::OnNonUIRender"}), (std::vector<std::string>{"MeshSet::OnNonUIRender"}));
}

TEST_F(VoxelProjectUpdateTest, SmallOperationsStoreAndForward) {
  VoxelProject& project = MakeProject(1);
  EXPECT_FALSE(project.HasOnScreenCutPlaneConfig());
  project.SetHasOnScreenCutPlaneConfig(true);
  EXPECT_TRUE(project.HasOnScreenCutPlaneConfig());
  project.SetFoveated(true);
  EXPECT_TRUE(project.GetIsFoveatedEnabled());
  project.SetFoveated(false);
  EXPECT_FALSE(project.GetIsFoveatedEnabled());
  m_core->GetWorldState()->SetMVDSource(3);
  EXPECT_EQ(project.GetCurrentMultivariateDataSource(), MVD::MaskAnnotation);
  const int white[4] = {255, 255, 255, 255};
  for (int i = 0; i < 3; ++i) project.GetDataSliceRenderer()->AddSlice(glm::vec3(static_cast<float>(i)), 0.0f, white);
  project.GetDataSliceRenderer()->UpdateSliceRecords();
  project.ResetDataSliceRenderer();
  EXPECT_TRUE(project.GetDataSliceRenderer()->GetVertices().empty());
  EXPECT_TRUE(project.GetDataSliceRenderer()->GetRecords().empty());
  EXPECT_EQ(project.GetLiveProjectBuilder(), nullptr);

  // The histogram is asked for only while the tablet shows its first page.
  struct Case {
    bool open;
    int page;
    bool requested;
  };
  for (const Case& c : {Case{false, 0, false}, Case{true, 1, false}, Case{true, 0, true}}) {
    SCOPED_TRACE(std::to_string(c.open) + " " + std::to_string(c.page));
    OctreeDriverTestAccess(*project.GetOctree()).ServeHistogramRequest();
    m_core->GetTablet()->SetOpen(c.open);
    m_core->GetTablet()->SelectTab(c.page == 1 ? "Colocalization" : "Histogram");
    project.UpdateHistogram();
    EXPECT_EQ(project.GetOctree()->GetCreateHistogram(), c.requested);
  }
  m_core->GetTablet()->SetOpen(false);
  m_core->GetTablet()->SelectTab("Histogram");
}

// The crosshair's vertices in the core's renderer (its colour and size),
// with the line indices that join them.
struct CrosshairDrawn {
  std::vector<glm::vec3> ends;
  std::vector<std::uint32_t> lines;
};
CrosshairDrawn CrosshairIn(const GeometryRenderer& renderer) {
  CrosshairDrawn drawn;
  std::vector<std::uint32_t> picked;
  const std::vector<GeometryVertex>& vertices = renderer.GetVertices();
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const GeometryVertex& v = vertices[i];
    if (v.size == Crosshair::k_vertexSize && v.colour[0] == 100 && v.colour[1] == 10 && v.colour[2] == 10 &&
        v.colour[3] == 255) {
      drawn.ends.push_back(v.position);
      picked.push_back(static_cast<std::uint32_t>(i));
    }
  }
  for (std::uint32_t index : renderer.GetLineIndices())
    if (std::find(picked.begin(), picked.end(), index) != picked.end()) drawn.lines.push_back(index - picked.front());
  return drawn;
}

TEST_F(VoxelProjectUpdateTest, TheMainProjectsUpdateDrawsItsCrosshairEveryFrameWhileShown) {
  VoxelProject& project = MakeProject(1);
  // The main project, as opening by path installs it: the core owns it.
  m_core->SetProject(m_project.release());
  ITransformation* pose = project.GetTransformation();
  pose->SetPosition(glm::vec3(0.2f, 0.9f, 1.1f));
  pose->SetScale(0.1f);
  ASSERT_NE(project.GetCrosshair(), nullptr);
  Crosshair& marker = *project.GetCrosshair();
  const glm::vec3 position(1.5f, -0.5f, 0.75f);
  marker.SetPosition(position);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  const auto frame = [&] {
    renderer->Clear(false);
    project.Update(1.0f / 60.0f);
    return CrosshairIn(*renderer);
  };
  EXPECT_TRUE(frame().ends.empty());
  marker.SetVisible(true);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const CrosshairDrawn drawn = frame();
    const glm::vec3 p = glm::vec3(pose->GetCorrectedTransform() * glm::vec4(position, 1.0f));
    ASSERT_EQ(drawn.ends.size(), 6u);
    EXPECT_EQ(drawn.lines, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    for (int axis = 0; axis < 3; ++axis) {
      glm::vec3 d(0.0f);
      d[axis] = 0.025f;
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(drawn.ends[static_cast<std::size_t>(axis * 2)][k], (p + d)[k], 1e-6f) << axis;
        EXPECT_NEAR(drawn.ends[static_cast<std::size_t>(axis * 2 + 1)][k], (p - d)[k], 1e-6f) << axis;
      }
    }
    // The next frame with the project moved: the marker moves with it.
    pose->SetPosition(pose->GetPosition() + glm::vec3(0.3f, 0.0f, -0.2f));
  }
  EXPECT_EQ(marker.GetPosition(), position);
  marker.SetVisible(false);
  EXPECT_TRUE(frame().ends.empty());
  m_core->CloseProjects();
}

// The block selection's outlines among what the project's front renderer
// holds: solid boxes in the selection's width and colour.
std::vector<BlockSelectorTesting::DrawnBox> SelectionOutlinesIn(const GeometryRenderer& renderer) {
  std::string problem;
  std::vector<BlockSelectorTesting::DrawnBox> boxes =
      BlockSelectorTesting::SolidBoxesIn(renderer, problem, [](const GeometryVertex& v) {
        return v.size == 0.001f && v.colour[0] == 100 && v.colour[1] == 255 && v.colour[2] == 100 &&
               v.colour[3] == 255;
      });
  EXPECT_EQ(problem, "");
  return boxes;
}

// Each frame outlines the selected bricks once, each inset by 0.0005 into
// its brick of the project's box, and stops once nothing is selected.
TEST_F(VoxelProjectUpdateTest, EachFrameOutlinesTheBlockSelectionOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenOctreeFile(1));
  VoxelProject& project = *m_project;
  ASSERT_NE(project.GetBlockSelector(), nullptr);
  BlockSelector& selection = *project.GetBlockSelector();
  const auto [boxMin, boxMax] = project.GetTransformation()->GetBoundingBox();
  const glm::vec3 half = (boxMax - boxMin) / 2.0f;
  const std::vector<glm::ivec3> chosen = {{1, 0, 0}, {0, 1, 1}, {1, 1, 1}};
  for (const glm::ivec3& brick : chosen)
    selection.HandlePoint(boxMin + (glm::vec3(brick) + 0.5f) * half, BlockSelector::k_select);
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    project.Update(1.0f / 60.0f);
    const std::vector<BlockSelectorTesting::DrawnBox> boxes = SelectionOutlinesIn(*project.GetGrFront());
    ASSERT_EQ(boxes.size(), chosen.size());
    // Drawn x outermost, z innermost: (0, 1, 1), (1, 0, 0), (1, 1, 1).
    const glm::ivec3 order[] = {chosen[1], chosen[0], chosen[2]};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const glm::vec3 lower = boxMin + glm::vec3(order[i]) * half + 0.0005f;
      const glm::vec3 upper = boxMin + glm::vec3(order[i] + 1) * half - 0.0005f;
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(boxes[i].min[axis], lower[axis], 1e-5f) << i;
        EXPECT_NEAR(boxes[i].max[axis], upper[axis], 1e-5f) << i;
      }
    }
  }
  selection.UnselectAll();
  project.Update(1.0f / 60.0f);
  EXPECT_TRUE(SelectionOutlinesIn(*project.GetGrFront()).empty());
}

TEST_F(VoxelProjectUpdateTest, AProjectOpenedFromItsFileUpdatesThroughTheServicesOpeningMade) {
  ASSERT_NO_FATAL_FAILURE(OpenOctreeFile(2));
  VoxelProject& project = *m_project;
  const std::string before = Room()->GetDisplayText();
  // The selection opening made is at the file's finest level (one level
  // below the root); every brick of it selected is outlined by the frame.
  ASSERT_NE(project.GetBlockSelector(), nullptr);
  EXPECT_EQ(project.GetBlockSelector()->GetLevel(), 1);
  project.GetBlockSelector()->SelectAll();
  // The tracker's draw request lasts one update.
  project.GetAutoTracker()->RequestDraw(true);
  ShellTrace::Clear();
  project.Update(1.0f / 60.0f);
  EXPECT_FALSE(project.GetAutoTracker()->IsDrawRequested());
  EXPECT_EQ(SelectionOutlinesIn(*project.GetGrFront()).size(), 8u);
  const std::string text = NewRoomText(before);
  EXPECT_NE(text.find("\nProject name: <c#a0a010ff>octree</c>"), std::string::npos) << text;
  EXPECT_NE(text.find("\nFrame: <c#a0a010ff>1</c>\nTotal number of frames: <c#a0a010ff>2</c>"), std::string::npos)
      << text;
  // The first frame arrives through the frame and render passes alone.
  VF::Camera camera = CameraAt(glm::vec3(0.0f, 0.0f, 3.0f));
  for (int frame = 0; frame < 400 && project.IsBusy(); ++frame) {
    TestSupport::GlDepthTarget target(16);
    target.BindCleared();
    project.OnNonUIRender(static_cast<int>(target.DepthTexture()), false, &camera);
    target.ReadAndUnbind();
    project.Update(1.0f / 60.0f);
  }
  EXPECT_FALSE(project.IsBusy());
}


// A posed project's render pass at a fixed camera, into a framebuffer of
// the test's own, against the volume pass's numpy caster fed the model
// matrix that the transformation's numpy model gives for the same pose: the
// caster's volume box -1 .. 1 seen through view x model.
class VoxelProjectRenderTest : public VoxelProjectUpdateTest {
 protected:
  static constexpr int k_size = 64;

  void SetUp() override {
    VoxelProjectUpdateTest::SetUp();
    if (HasFatalFailure()) return;
    VariableConfigurations& v = ConfigManager::m_variables;
    m_savedInts = {v.GetInt("fallbackVideoMemoryMB"), v.GetInt("maxLevel")};
    m_savedBlockStop = v.GetFloat("blockStop");
    m_savedInterpolate = v.GetBool("interpolateVoxels");
    v.SetInt("fallbackVideoMemoryMB", 64);
    v.SetInt("maxLevel", 0);
    v.SetFloat("blockStop", 1.0f);
    v.SetBool("interpolateVoxels", false);
  }
  void TearDown() override {
    VariableConfigurations& v = ConfigManager::m_variables;
    v.SetInt("fallbackVideoMemoryMB", m_savedInts.first);
    v.SetInt("maxLevel", m_savedInts.second);
    v.SetFloat("blockStop", m_savedBlockStop);
    v.SetBool("interpolateVoxels", m_savedInterpolate);
    VoxelProjectUpdateTest::TearDown();
  }

  // The model matrix of the transformation model after `script`.
  static glm::mat4 ModelMatrix(const std::string& script, const std::filesystem::path& file) {
    TestSupport::WriteFileBytes(file, script + "state\n");
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/transformation_model.py") +
                                          " run " + TestSupport::ShellQuote(file.string()) + " 2>&1",
                                      &output),
              0)
        << output;
    // The state line is the last; its matrix follows position (3),
    // rotation (16), scale, room offset (3), room rotation (16), voxel scale
    // (3) and box (6).
    std::istringstream lines(output);
    std::string line, last;
    while (std::getline(lines, line))
      if (!line.empty()) last = line;
    std::istringstream numbers(last);
    std::vector<float> values;
    float f = 0.0f;
    while (numbers >> f) values.push_back(f);
    EXPECT_GE(values.size(), 64u) << output;
    glm::mat4 m(1.0f);
    if (values.size() < 64u) return m;
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = values[48 + static_cast<std::size_t>(i)];
    return m;
  }

  std::vector<std::uint8_t> RenderPass(VoxelProject& project, VF::Camera& camera) {
    TestSupport::GlDepthTarget target(k_size);
    EXPECT_TRUE(target.Complete());
    target.BindCleared();
    // The scene's depth goes to the driver as the pass's first argument.
    project.OnNonUIRender(static_cast<int>(target.DepthTexture()), false, &camera);
    return target.ReadAndUnbind();
  }

  std::pair<int, int> m_savedInts{0, 0};
  float m_savedBlockStop = 1.0f;
  bool m_savedInterpolate = true;
};

TEST_F(VoxelProjectRenderTest, RenderPassOfAPosedProjectMatchesTheNumpyCaster) {
  // 128^3 in 32^3 bricks: every leaf holds its node number + 1.
  m_project = std::make_unique<VoxelProject>(m_core.get());
  VoxelProject& project = *m_project;
  Prepare(project, OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, 1));
  VoxelProjectTestAccess access(project);
  RenderSchemes* schemes = project.GetRenderSchemes();

  // A pose with a turn, a shift and a uniform scale.
  ITransformation* pose = project.GetTransformation();
  const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f)));
  pose->SetBoundingBox(glm::vec3(-1.0f), glm::vec3(1.0f));
  pose->SetPosition(glm::vec3(0.15f, -0.1f, 0.2f));
  pose->SetRotation(rotation);
  pose->SetScale(0.8f);
  std::ostringstream script;
  script << "box -1 -1 -1 1 1 1\nposition 0.15 -0.1 0.2\nrotation";
  for (int i = 0; i < 16; ++i) script << " " << rotation[i / 4][i % 4];
  script << "\nscale 0.8\n";
  const glm::mat4 model = ModelMatrix(script.str(), m_dir / "pose.txt");
  // Bound again, to the posed box.
  access.InitOctree();

  RenderSchemes::Render* render = schemes->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  schemes->SetCurrentPalette(0);
  // Leaves hold 1 ... 73: a window of 80 in sample units.
  render->GetVec2Uniform("Window")->value = glm::vec2(0.0f, 80.0f / 65535.0f);
  render->EnableOption("CUT_PLANE", false, false);
  render->EnableOption("ROI", false, false);
  // Maximum intensity: render 0 with "MAXPROJECTION".
  render->EnableOption("MAXPROJECTION", true, true);
  render->GetVec2Uniform("Threshold")->value = glm::vec2(0.0f, 1.0f);

  VF::Camera camera = CameraAt(glm::vec3(1.2f, 0.8f, 2.7f));
  OctreeDriver* octree = project.GetOctree();
  octree->SetUseFakeHeadPosition(true);
  octree->SetFakeHeadPosition(camera.GetEye());
  int quiet = 0;
  for (int i = 0; i < 600 && quiet < 2; ++i) {
    RenderPass(project, camera);
    octree->Update();
    quiet = octree->GetMissingBlockCount() == 0 ? quiet + 1 : 0;
  }
  ASSERT_EQ(quiet, 2) << "the view never settled";
  ASSERT_EQ(octree->GetDrawList().size(), 64u);
  const std::vector<std::uint8_t> picture = RenderPass(project, camera);

  const glm::mat4 view = camera.GetView() * model;
  const auto number = [](float f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
    return std::string(text);
  };
  std::string json = "{\"size\":" + std::to_string(k_size) + ",\"fov\":60,\"near\":" +
                     number(camera.GetNearPlane()) + ",\"far\":" + number(camera.GetFarPlane()) +
                     ",\"mode\":\"mip\",\"window\":80,\"depth\":1,\"tolerance\":2,\"volume\":\"leaves\","
                     "\"threshold\":[0,1],\"planes\":[],\"view\":[";
  for (int i = 0; i < 16; ++i) json += (i > 0 ? "," : "") + number(view[i / 4][i % 4]);
  json += "]}";
  TestSupport::WriteFileBytes(m_dir / "case.json", json);
  TestSupport::WriteFileBytes(m_dir / "case.rgba", std::string(picture.begin(), picture.end()));
  std::string verdict;
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                      "/../../foundation/voxels/scripts/ray_caster.py") +
                              " " + TestSupport::ShellQuote((m_dir / "case.json").string()) + " " +
                              TestSupport::ShellQuote((m_dir / "case.rgba").string()) + " 2>&1",
                          &verdict);
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
  // The volume is in the picture, not only black.
  EXPECT_NE(std::count(picture.begin(), picture.end(), std::uint8_t{0}), static_cast<long>(picture.size()));
}

// A region saved in the closed store by LevelDB's Python binding
// (scripts/roi_oracle.py), on a 128^3 project of 32^3 bricks whose 128
// voxels span the box -1 ... 1: opened, the region loaded and selected, the
// volume pass is the numpy caster's picture limited to that box, and only
// the bricks the box touches are asked for and drawn.
TEST_F(VoxelProjectRenderTest, ASavedRegionBoundsThePictureAndTheBricksAskedFor) {
  constexpr float k_voxel = 1.0f / 64.0f;
  const std::filesystem::path folder = m_dir.Path() / "octree";
  {
    ProjectIO::Project written = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, 1);
    written.SetVoxelSize(glm::vec3(k_voxel));
    const std::string store = written.GetDBAccessor().GetPath();
    // The store closed first stays in its folder, where the next opening
    // finds what the binding writes; closed with the project, it would go
    // into the archive that opening restores over it.
    written.GetDBAccessor().Close();
    written.Close();
    // Voxels (-40, -20, -70) ... (30, 50, 10) about the centre: below the
    // volume on z, so it is held at -1 there when selected.
    TestSupport::WriteFileBytes(m_dir / "roi.txt",
                                "roi default 7 -40 -20 -70 30 50 10\nvoxel 0.015625 0.015625 0.015625\n");
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/roi_oracle.py") +
                                          " write " + TestSupport::ShellQuote(store) + " " +
                                          TestSupport::ShellQuote((m_dir / "roi.txt").string()) + " 2>&1",
                                      &output),
              0)
        << output;
  }
  auto owned = std::make_unique<VoxelProject>(m_core.get());
  VoxelProject* project = owned.get();
  project->Init();
  m_core->SetProject(owned.release());
  ASSERT_TRUE(project->OpenProjectFile(folder.string().c_str(), false));
  ASSERT_EQ(project->GetTransformation()->GetBoundingBox(), std::make_pair(glm::vec3(-1.0f), glm::vec3(1.0f)));

  ROIManager* roi = project->GetROIManager();
  ASSERT_NE(roi, nullptr);
  ASSERT_EQ(roi->GetROICount(), 1);
  roi->SelectRoiByID(7);
  ASSERT_EQ(roi->GetSelectedRoiID(), 7);

  RenderSchemes* schemes = project->GetRenderSchemes();
  RenderSchemes::Render* render = schemes->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  EXPECT_TRUE(render->IsOptionEnabled("ROI"));
  schemes->SetCurrentPalette(0);
  // Leaves hold 10 ... 73: a window of 80 in sample units.
  render->GetVec2Uniform("Window")->value = glm::vec2(0.0f, 80.0f / 65535.0f);
  render->GetVec2Uniform("Threshold")->value = glm::vec2(0.0f, 1.0f);
  for (const char* option : {"CUT_PLANE", "JITTER", "COLORRGB"}) render->EnableOption(option, false, false);
  render->EnableOption("MAXPROJECTION", true, true);

  VF::Camera camera = CameraAt(glm::vec3(1.2f, 0.8f, 2.7f));
  OctreeDriver* octree = project->GetOctree();
  octree->SetUseFakeHeadPosition(true);
  octree->SetFakeHeadPosition(camera.GetEye());
  octree->SetUseHeadClipping(false);
  // The driver takes a box for one traversal: while the box is shown, the
  // region manager's frame step gives it the held box again before every
  // update. The box's outline is left out, as for a photo: the picture is
  // the volume pass's alone.
  roi->SetDrawBoundingBox(false);
  int quiet = 0;
  for (int i = 0; i < 600 && quiet < 2; ++i) {
    RenderPass(*project, camera);
    roi->Update(project->GetGrFront(), project);
    octree->Update();
    quiet = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty() ? quiet + 1 : 0;
  }
  ASSERT_EQ(quiet, 2) << "the view never settled";
  const std::vector<std::uint8_t> picture = RenderPass(*project, camera);

  // The box in the volume's unit cube, from the record's numbers by hand:
  // (0.1875, 0.34375, 0) ... (0.734375, 0.890625, 0.578125); the caster
  // takes its inverse, (u - lower) / extent.
  const double lower[3] = {0.1875, 0.34375, 0.0};
  const double extent[3] = {0.546875, 0.546875, 0.578125};
  std::ostringstream inverse;
  inverse.precision(17);
  inverse << "[";
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row) {
      double value = column == row ? (row < 3 ? 1.0 / extent[row] : 1.0) : 0.0;
      if (column == 3 && row < 3) value = -lower[row] / extent[row];
      inverse << (column + row > 0 ? "," : "") << value;
    }
  inverse << "]";

  const glm::mat4 view = camera.GetView() * project->GetTransformation()->GetCorrectedTransform();
  std::ostringstream json;
  json.precision(9);
  json << "{\"size\":" << k_size << ",\"fov\":60,\"near\":" << camera.GetNearPlane() << ",\"far\":"
       << camera.GetFarPlane() << ",\"mode\":\"mip\",\"window\":80,\"depth\":1,\"tolerance\":2,"
       << "\"volume\":\"leaves\",\"threshold\":[0,1],\"planes\":[],\"view\":[";
  for (int i = 0; i < 16; ++i) json << (i > 0 ? "," : "") << view[i / 4][i % 4];
  json << "],\"roi\":" << inverse.str() << "}";
  TestSupport::WriteFileBytes(m_dir / "case.json", json.str());
  TestSupport::WriteFileBytes(m_dir / "case.rgba", std::string(picture.begin(), picture.end()));
  std::string verdict;
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                      "/../../foundation/voxels/scripts/ray_caster.py") +
                              " " + TestSupport::ShellQuote((m_dir / "case.json").string()) + " " +
                              TestSupport::ShellQuote((m_dir / "case.rgba").string()) + " 2>&1",
                          &verdict);
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
  EXPECT_NE(std::count(picture.begin(), picture.end(), std::uint8_t{0}), static_cast<long>(picture.size()));

  // The leaves are a 4 x 4 x 4 grid of half-unit cubes: the box touches
  // three of them along every axis, 27 in all. Only those were read and
  // are drawn; the other 37 were never asked for.
  const glm::vec3 boxLow(-0.625f, -0.3125f, -1.0f);
  const glm::vec3 boxHigh(0.46875f, 0.78125f, 0.15625f);
  const std::vector<DrawItem> drawn = octree->GetDrawList();
  EXPECT_EQ(drawn.size(), 27u);
  for (const DrawItem& item : drawn) {
    EXPECT_TRUE(glm::all(glm::lessThan(item.min, boxHigh)) && glm::all(glm::greaterThan(item.max, boxLow)))
        << "brick " << item.node << " lies outside the region";
  }
  // Nodes are numbered level by level: the root, 8, then the 64 leaves.
  OctreeDriverTestAccess access(*octree);
  ASSERT_EQ(access.NodeCount(), 73);
  int loadedLeaves = 0;
  for (int node = 9; node < 73; ++node)
    if (access.Loaded(node)) ++loadedLeaves;
  EXPECT_EQ(loadedLeaves, 27);
}

}  // namespace
