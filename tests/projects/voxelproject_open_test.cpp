// Opening a voxel project: projects written through the store, stored keys
// put into their metadata LevelDB by plyvel, and the grey-value estimates
// checked against numpy sums of the root block read from the volume file by
// the independent container parser.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary.h"
#include "support/recordingcallback.h"
#include "support/volumelibrarysupport.h"
#include "misc/coretrace.h"
#include "foundation/voxels/render/crosshair.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "inputmanager/inputmanager.h"
#include "foundation/voxels/raster/halffloat.h"
#include "projectfileio/projectio.h"
#include "projectgltest.h"
#include "foundation/voxels/octree/itransformation.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vftexture/vftexture.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/masks/maskoctreefile.h"
#include "statesync/worldstate.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "projects/voxelproject/automaticlook.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/logcapture.h"
#include "support/swcmanagerprobe.h"
#include "../menustates/convertedfixture.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "voxelprojecttestaccess.h"
#include "support/narrationplayerprobe.h"

namespace {

constexpr int k_brick = 8;

// A sample value that differs by voxel, channel, block and frame, within
// what every sample type holds.
double SampleValue(int frame, int node, std::size_t voxel, int channel) {
  return static_cast<double>((voxel * 7 + static_cast<std::size_t>(channel) * 31 + static_cast<std::size_t>(node) * 13 +
                              static_cast<std::size_t>(frame) * 3) %
                             251);
}

// The playback-rate key of a shader preset, written out.
std::string PresetKeyFor(int preset) {
  const char* const keys[] = {"playbackHz", "laybackHz", "aybackHz"};
  return keys[preset];
}

struct ProjectSpec {
  std::string folderName = "plain";
  ProjectIO::DataType type = ProjectIO::UINT16;
  int channels = 1;
  int frames = 1;
  int levels = 1;
  glm::vec3 voxelSize{1.0f};
  std::string citation;
};

class OpenTest : public ProjectGlTest {
 protected:
  void SetUp() override {
    ProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    // The render list is the process's: read once.
    static const bool schemes = RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    ASSERT_TRUE(schemes);
    ConfigManager::m_variables.SetBool("useColorBlindMode", false);
    m_core.GetWorldState()->Reset();
    NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), 0);
    ShellTrace::Clear();
  }
  void TearDown() override {
    m_projects.clear();
    for (ProjectIO::Project& handle : m_handles) handle.Close();
    ProjectGlTest::TearDown();
  }

  // Writes the project through the store and returns its folder.
  std::filesystem::path Write(const ProjectSpec& spec) {
    const std::filesystem::path parent = m_dir / spec.folderName;
    std::filesystem::create_directories(parent);
    ProjectIO::Project project = ProjectIO::CreateProject(parent, "volume");
    const auto channels = static_cast<ProjectIO::Channels>(spec.channels);
    project.SetUnpaddedImageDimensions(glm::ivec3(k_brick << spec.levels));
    project.Init(spec.type, channels, glm::ivec3(k_brick), spec.frames, spec.levels);
    const Raster::DataType rasterType = ProjectIO::DataTypeAndChannelToRasterType(spec.type, channels);
    const int blocks = static_cast<int>((std::pow(8, spec.levels + 1) - 1) / 7);
    for (int frame = 0; frame < spec.frames; ++frame) {
      for (int node = 0; node < blocks; ++node) {
        Raster raster = Raster::ConstructEmpty(rasterType, glm::ivec3(k_brick));
        const std::size_t voxelBytes = raster.GetBytesPerVoxel();
        const std::size_t sampleBytes = voxelBytes / static_cast<std::size_t>(spec.channels);
        std::size_t voxel = 0;
        for (int z = 0; z < k_brick; ++z)
          for (int y = 0; y < k_brick; ++y) {
            std::uint8_t* row = raster.GetScanLinePtr(y, z);
            for (int x = 0; x < k_brick; ++x, ++voxel)
              for (int c = 0; c < spec.channels; ++c) {
                std::uint8_t* at = row + static_cast<std::size_t>(x) * voxelBytes + static_cast<std::size_t>(c) * sampleBytes;
                const double value = SampleValue(frame, node, voxel, c);
                switch (spec.type) {
                  case ProjectIO::UINT8: *at = static_cast<std::uint8_t>(value); break;
                  case ProjectIO::UINT16: {
                    const auto sample = static_cast<std::uint16_t>(value * 251);
                    std::memcpy(at, &sample, 2);
                    break;
                  }
                  case ProjectIO::UINT32: {
                    const auto sample = static_cast<std::uint32_t>(value * 16000001);
                    std::memcpy(at, &sample, 4);
                    break;
                  }
                  case ProjectIO::FLOAT: {
                    // Fractions and negatives: truncation and the floor at 0.
                    const auto sample = static_cast<float>(value * 1.75 - 40.0);
                    std::memcpy(at, &sample, 4);
                    break;
                  }
                  case ProjectIO::HALF_FLOAT: {
                    const std::uint16_t sample = HalfFloat::FromFloat(static_cast<float>(value));
                    std::memcpy(at, &sample, 2);
                    break;
                  }
                }
              }
          }
        MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
        EXPECT_TRUE(project.AddBlock(std::move(raster), frame, node, std::move(reservation), true));
      }
    }
    project.FinilizeConversion();
    project.SetVoxelSize(spec.voxelSize);
    project.SetProjectCreationTime();
    if (!spec.citation.empty()) project.SetCitation(spec.citation);
    project.Close();
    return parent / "volume";
  }

  // Keeps the project open here, so that the test can reach its database
  // folder; the project opened later shares this back end.
  ProjectIO::DBAccessor Hold(const std::filesystem::path& folder) {
    m_handles.push_back(ProjectIO::OpenProject(folder));
    EXPECT_EQ(m_handles.back().GetStatus(), ProjectIO::PS_VALID);
    return m_handles.back().GetDBAccessor();
  }

  std::string Script() const {
    return std::string(VOXMIRA_PYTHON) + " " +
           TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/open_store.py");
  }
  // Runs the store script with the database closed, then opens it again.
  std::string WithClosedDatabase(ProjectIO::DBAccessor& database, const std::string& arguments) {
    const std::string experiment = database.GetExperimentName();
    database.Close();
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(Script() + " " + arguments + " 2>&1", &output), 0) << output;
    EXPECT_TRUE(database.Open(false, false));
    database.SetExperiment(experiment);
    return output;
  }
  // The four stored grey estimates as the script prints them.
  std::string StoredGrey(ProjectIO::DBAccessor& database) {
    return WithClosedDatabase(database, "stored " + TestSupport::ShellQuote(std::filesystem::path(database.GetPath()).string()));
  }
  void Put(ProjectIO::DBAccessor& database, const std::string& key, const std::string& kind, const std::string& values) {
    const std::string folder = std::filesystem::path(database.GetPath()).string();
    WithClosedDatabase(database, "put " + TestSupport::ShellQuote(folder) + " " +
                                     TestSupport::ShellQuote(database.GetExperimentName()) + " " +
                                     TestSupport::ShellQuote(key) + " " + kind + " " + values);
  }

  VoxelProject* Open(const std::filesystem::path& folder, bool attached = false, int preset = 0,
                     bool resetPlacement = true) {
    m_projects.push_back(std::make_unique<VoxelProject>(&m_core, attached));
    VoxelProject* project = m_projects.back().get();
    project->Init();
    if (preset != 0) VoxelProjectTestAccess(*project).SetShaderPreset(preset);
    m_opened = project->OpenProjectFile(folder.string().c_str(), attached, resetPlacement);
    return project;
  }

  // Frames of the streaming until the first frame has arrived.
  bool StreamFirstFrame(VoxelProject* project) {
    project->LoadFirstFrame();
    for (int frame = 0; frame < 400 && project->IsBusy(); ++frame) {
      project->GetOctree()->Update();
      project->SettleLoaderState();
    }
    return !project->IsBusy();
  }

  static std::vector<std::string> TraceWith(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& entry : ShellTrace::Entries())
      if (entry.rfind(prefix, 0) == 0) found.push_back(entry);
    return found;
  }

  TestSupport::TempDir m_dir;
  std::vector<ProjectIO::Project> m_handles;
  std::vector<std::unique_ptr<VoxelProject>> m_projects;
  bool m_opened = false;
};

TEST_F(OpenTest, AConvertedProjectOpensPlacedAndStreams) {
  ProjectSpec spec;
  spec.frames = 2;
  spec.voxelSize = glm::vec3(2.0f, 1.0f, 0.5f);
  spec.citation = "First line\r\nsecond <line>\nthird";
  const std::filesystem::path folder = Write(spec);
  VoxelProject* project = Open(folder);
  ASSERT_TRUE(m_opened);
  EXPECT_EQ(project->GetPathToProjectFile(), folder);
  EXPECT_EQ(project->GetProjectName(), "volume");
  EXPECT_EQ(project->GetFrameCount(), 2);
  EXPECT_EQ(project->GetCitation(), "First line\r\nsecond <line>\nthird");
  // The citation panel: its text rendered into a label, measured with room
  // for the border.
  const std::string panel = "<b>Citation</b><n>First line<n>second <line><n>third";
  EXPECT_EQ(VoxelProject::CitationPanelText(project->GetCitation()), panel);
  EXPECT_GT(project->GetCitationPanelSize().x, 50);
  EXPECT_GT(project->GetCitationPanelSize().y, 50);
  {
    // The factory holds the panel's text, and what it holds is the
    // project's label, of the panel's size.
    const std::shared_ptr<VF::Texture>& label = VoxelProjectTestAccess(*project).CitationLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(m_core.GetLabelTextureFactory()->GetLabelTexture(panel, glm::vec4(0.0f), glm::vec4(0.0f), 0, {1, 1},
                                                               false),
              label);
    const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*label);
    EXPECT_EQ(glm::ivec2(texels.width, texels.height), project->GetCitationPanelSize());
  }
  EXPECT_EQ(project->GetCurrentExperiment(), m_handles.empty() ? project->GetProjectFile().GetCurrentExperiment()
                                                                : m_handles.back().GetCurrentExperiment());
  // 16 voxels a side at voxel size (2, 1, 0.5).
  const glm::vec3 stack(32.0f, 16.0f, 8.0f);
  EXPECT_EQ(project->GetStackSize(), stack);
  const auto box = project->GetTransformation()->GetBoundingBox();
  EXPECT_EQ(box.first, -stack * 0.5f);
  EXPECT_EQ(box.second, stack * 0.5f);
  // The centre of the box in the room, and the largest side one room unit.
  const glm::vec3 position = project->GetTransformation()->GetPosition();
  EXPECT_NEAR(position.x, 0.0f, 1e-6f);
  EXPECT_NEAR(position.y, 0.25f, 1e-6f);
  EXPECT_NEAR(position.z, 1.4f, 1e-6f);
  EXPECT_FLOAT_EQ(project->GetTransformation()->GetScale(), 1.0f / 32.0f);
  EXPECT_TRUE(project->GetIsTransformationDirty());
  EXPECT_EQ(project->GetFrameHzIndex(), 5);
  // The session learns the pose, and the key frames come from this project.
  EXPECT_EQ(TraceWith("MultiplayerClient::UpdateProjectTransform").size(), 1u);
  EXPECT_EQ(TraceWith("KeyFrameManager::InjectDB").size(), 1u);
  EXPECT_EQ(TraceWith("KeyFrameManager::SetAreKeyFramesActive(0)").size(), 1u);

  EXPECT_TRUE(project->IsBusy());
  EXPECT_TRUE(StreamFirstFrame(project)) << "the first frame never arrived";
  EXPECT_EQ(project->GetCurrentFrameId(), 0);
}

TEST_F(OpenTest, SurfacesImportedByTheHostArriveInTheSetWithTheirStoredColoursAndTransforms) {
  const std::filesystem::path folder = Write(ProjectSpec());
  const auto writeObj = [this](const std::string& name, float shift) {
    std::ofstream(m_dir / name) << "v " << shift << " 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 3 4\n";
  };
  writeObj("a.obj", 0.0f);
  writeObj("b.obj", -1.0f);
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(TestSupport::ShellQuote(VOXMIRA_HOST_TOOL) + " mesh " +
                                        TestSupport::ShellQuote(folder.string()) + " import " +
                                        TestSupport::ShellQuote((m_dir / "a.obj").string()) + " " +
                                        TestSupport::ShellQuote((m_dir / "b.obj").string()) + " 2>&1",
                                    &output),
            0)
      << output;
  ProjectIO::DBAccessor database = Hold(folder);
  Put(database, "meshColors::b.obj", "floats", "10 20 30");
  Put(database, "meshTransform::a.obj", "floats", "2 0 0 0 0 2 0 0 0 0 2 0 5 6 7 1");
  VoxelProject* project = Open(folder);
  ASSERT_TRUE(m_opened);
  MeshSet& set = *project->GetMeshSetPtr();
  for (int frame = 0; frame < 20000 && !set.GetPendingMeshNames().empty(); ++frame) {
    project->GetMeshManager()->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(set.GetPendingMeshNames().empty());
  ASSERT_EQ(set.GetMeshes().size(), 2u);
  const auto a = set.GetMeshByName("a.obj");
  const auto b = set.GetMeshByName("b.obj");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->GetVertexCount(), 4);
  EXPECT_EQ(a->GetIndexCount(), 6);
  // The colour the set and the renderer ask the manager for.
  EXPECT_EQ(project->GetMeshManager()->GetMeshColor(*b), glm::vec3(10, 20, 30));
  EXPECT_EQ(a->GetTransform()[3], glm::vec4(5, 6, 7, 1));
  EXPECT_EQ(b->GetTransform(), glm::mat4(1.0f));
  EXPECT_TRUE(set.GetMissingMeshNames().empty());
}

TEST_F(OpenTest, WithoutResetThePlacementAndTheSessionAreLeftAlone) {
  ProjectSpec spec;
  const std::filesystem::path folder = Write(spec);
  using Call = VoxelProject::Call;
  for (bool reset : {true, false}) {
    ShellTrace::Clear();
    m_core.GetWorldState()->SetMultiTrackingHash("");
    VoxelProject* project = Open(folder, false, 0, reset);
    ASSERT_TRUE(m_opened);
    EXPECT_EQ(project->GetIsTransformationDirty(), reset);
    EXPECT_EQ(TraceWith("MultiplayerClient::UpdateProjectTransform").size(), reset ? 1u : 0u);
    const std::vector<Call>& calls = project->GetCalls();
    // Sharing the settings ends with the onion tracks' hash.
    EXPECT_EQ(m_core.GetWorldState()->GetMultiTrackingHash(), reset ? OnionTrackingManager::HashOfSeries({}) : "");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Call::SetUpMaskStatisticsPlot), 1);
    // The box is the volume's either way.
    EXPECT_EQ(project->GetTransformation()->GetBoundingBox().second, glm::vec3(8.0f));
  }
}

TEST_F(OpenTest, ChannelsAndColoursByChannelCount) {
  struct Case {
    int channels;
    std::array<bool, 4> switches;
    std::array<int, 4> ids;
  };
  const Case cases[] = {{1, {true, false, false, false}, {7, 3, 5, 6}},
                        {3, {true, true, true, false}, {0, 3, 5, 6}},
                        {4, {true, true, true, true}, {0, 3, 5, 6}}};
  // The colours of the ids, written out here rather than taken from the
  // table under test.
  const std::map<int, glm::vec3> rgb = {{0, {1, 0, 0}}, {3, {0, 1, 0}}, {5, {0, 0, 1}},
                                        {6, {0.67f, 0.286f, 0.67f}}, {7, {1, 1, 1}}};
  for (const Case& c : cases) {
    ProjectSpec spec;
    spec.folderName = "channels" + std::to_string(c.channels);
    spec.type = ProjectIO::UINT8;
    spec.channels = c.channels;
    VoxelProject* project = Open(Write(spec));
    ASSERT_TRUE(m_opened) << c.channels;
    EXPECT_EQ(project->GetChannelCount(), c.channels);
    const std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock();
    ASSERT_NE(dvr, nullptr);
    for (int i = 0; i < 4; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      EXPECT_EQ(project->GetColorIdForChannel(i), c.ids[slot]) << c.channels << " channel " << i;
      const glm::vec4 column(rgb.at(c.ids[slot]), 1.0f);
      EXPECT_EQ(project->GetColorMatrix()[i], column) << c.channels << " channel " << i;
      EXPECT_EQ(dvr->GetColorMatrix()[i], c.switches[slot] ? column : glm::vec4(0.0f)) << c.channels << " channel " << i;
    }
    // Renders 0, 1 and 3 (the slice render) draw in colour exactly when
    // there are channels to mix; render 2 has no colour mode.
    RenderSchemes* schemes = project->GetRenderSchemes();
    ASSERT_EQ(schemes->GetRenderCount(), 4);
    EXPECT_FALSE(schemes->GetRender(2)->IsOptionEnabled("COLORRGB")) << c.channels;
    for (int index : {0, 1, 3})
      EXPECT_EQ(schemes->GetRender(index)->IsOptionEnabled("COLORRGB"), c.channels > 1) << c.channels << " render " << index;
  }
}

TEST_F(OpenTest, AnAttachedProjectStandsAsideWithoutKeyFrames) {
  ProjectSpec spec;
  const std::filesystem::path folder = Write(spec);
  VoxelProject* project = Open(folder, /*attached=*/true);
  ASSERT_TRUE(m_opened);
  const glm::vec3 position = project->GetTransformation()->GetPosition();
  EXPECT_NEAR(position.x, 1.42f, 1e-6f);
  EXPECT_NEAR(position.y, 0.25f, 1e-6f);
  EXPECT_NEAR(position.z, 1.4f, 1e-6f);
  EXPECT_TRUE(TraceWith("KeyFrameManager::InjectDB").empty());
  EXPECT_EQ(TraceWith("MultiplayerClient::UpdateAttachedProjectTransform").size(), 1u);
  EXPECT_TRUE(TraceWith("MultiplayerClient::UpdateProjectTransform").empty());
  // The other managers still get the database.
  // (A counting manager that loaded an empty store numbers from -1.)
  EXPECT_EQ(project->GetCountingPointManager()->GetNextUniqueID(), -1);
  // A measurement taken now is in the project's own store.
  project->GetMeasuringToolManager()->AddDistance({glm::vec3(0.0f), glm::vec3(3.0f, 4.0f, 0.0f)}, {0.0f, 5.0f});
  MeasuringToolManager reader;
  reader.InjectDB(project->GetProjectFile().GetDBAccessor());
  ASSERT_EQ(reader.GetDistances().size(), 1u);
  EXPECT_EQ(reader.GetDistances()[0].back().cumulativeLength, 5.0f);
}

TEST_F(OpenTest, StoredPlaybackRatePerPreset) {
  struct Case {
    int preset;
    const char* key;
    const char* stored;
    int expected;
  };
  // Rates outside the nine are not taken; a key of another preset is not
  // this preset's.
  const Case cases[] = {{0, "playbackHz", "2", 2},  {1, "laybackHz", "8", 8},   {2, "aybackHz", "0", 0},
                        {0, "playbackHz", "9", 5},  {0, "playbackHz", "-1", 5}, {1, "playbackHz", "3", 5},
                        {2, "aybackHz", "1000", 5}};
  int n = 0;
  for (const Case& c : cases) {
    ProjectSpec spec;
    spec.folderName = "rate" + std::to_string(n++);
    const std::filesystem::path folder = Write(spec);
    ProjectIO::DBAccessor database = Hold(folder);
    Put(database, c.key, "int", c.stored);
    TestSupport::LogCapture log;
    VoxelProject* project = Open(folder, false, c.preset);
    ASSERT_TRUE(m_opened);
    EXPECT_EQ(project->GetFrameHzIndex(), c.expected) << c.key << " " << c.stored;
    if (c.expected == 5 && std::string(c.key) == PresetKeyFor(c.preset))
      EXPECT_TRUE(log.Has("playback rate")) << log.Text();
  }
}

TEST_F(OpenTest, StoredCutPlanesAreApplied) {
  ProjectSpec spec;
  const std::filesystem::path folder = Write(spec);
  ProjectIO::DBAccessor database = Hold(folder);
  Put(database, "cutPlaneList", "planes", "1 0 0 -2  0 1 0 3.5  0 0 -1 0.25");
  VoxelProject* project = Open(folder);
  ASSERT_TRUE(m_opened);
  const std::vector<glm::vec4> planes = project->GetPlaneList();
  ASSERT_EQ(planes.size(), 10u);
  EXPECT_EQ(planes[0], glm::vec4(1, 0, 0, -2));
  EXPECT_EQ(planes[1], glm::vec4(0, 1, 0, 3.5f));
  EXPECT_EQ(planes[2], glm::vec4(0, 0, -1, 0.25f));
  for (std::size_t i = 3; i < 10; ++i) EXPECT_EQ(planes[i], glm::vec4(0.0f)) << i;
  EXPECT_EQ(project->GetPlaneCount(), 3);
  // The last stored plane stays selected.
  EXPECT_EQ(project->GetOctree()->GetCutplaneIndex(), 2);
  EXPECT_TRUE(project->GetRenderSchemes()->GetCurrentRender()->IsOptionEnabled("CUT_PLANE"));
}

TEST_F(OpenTest, MoreThanTenStoredCutPlanesKeepTheFirstTen) {
  ProjectSpec spec;
  const std::filesystem::path folder = Write(spec);
  ProjectIO::DBAccessor database = Hold(folder);
  std::ostringstream values;
  for (int i = 1; i <= 12; ++i) values << "1 0 0 " << i << " ";
  Put(database, "cutPlaneList", "planes", values.str());
  TestSupport::LogCapture log;
  VoxelProject* project = Open(folder);
  ASSERT_TRUE(m_opened);
  const std::vector<glm::vec4> planes = project->GetPlaneList();
  ASSERT_EQ(planes.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(planes[static_cast<std::size_t>(i)], glm::vec4(1, 0, 0, i + 1)) << i;
  EXPECT_EQ(project->GetPlaneCount(), 10);
  EXPECT_EQ(log.Count("\"cutPlaneList\" holds 12 cut planes"), 1u) << log.Text();
}

TEST_F(OpenTest, OldColourMatrixKeysMoveOnOpening) {
  ProjectSpec spec;
  spec.channels = 3;
  spec.type = ProjectIO::UINT8;
  const std::filesystem::path folder = Write(spec);
  ProjectIO::DBAccessor database = Hold(folder);
  Put(database, "colorMatrix", "ints", "2 4 1");
  VoxelProject* project = Open(folder);
  ASSERT_TRUE(m_opened);
  EXPECT_EQ(project->GetColorIdForChannel(0), VoxelProject::Yellow);
  EXPECT_EQ(project->GetColorIdForChannel(1), VoxelProject::LightBlue);
  EXPECT_EQ(project->GetColorIdForChannel(2), VoxelProject::Orange);
  const std::string folderText = std::filesystem::path(database.GetPath()).string();
  const std::string where = TestSupport::ShellQuote(folderText) + " " + TestSupport::ShellQuote(database.GetExperimentName());
  EXPECT_EQ(WithClosedDatabase(database, "has " + where + " colorMatrix"), "no\n");
  EXPECT_EQ(WithClosedDatabase(database, "has " + where + " colorSwitch::"), "yes\n");
}

TEST_F(OpenTest, GreyEstimatesAgainstTheRootBlock) {
  struct Case {
    ProjectIO::DataType type;
    int channels;
    int levels;
  };
  const Case cases[] = {{ProjectIO::UINT8, 1, 1},  {ProjectIO::UINT16, 3, 2}, {ProjectIO::UINT32, 2, 1},
                        {ProjectIO::FLOAT, 4, 1},  {ProjectIO::UINT16, 1, 0}};
  int n = 0;
  for (const Case& c : cases) {
    ProjectSpec spec;
    spec.folderName = "grey" + std::to_string(n++);
    spec.type = c.type;
    spec.channels = c.channels;
    spec.levels = c.levels;
    const std::filesystem::path folder = Write(spec);
    std::string expected;
    ASSERT_EQ(TestSupport::RunCommand(Script() + " grey " + TestSupport::ShellQuote((folder / "volume.vxg").string()) +
                                          " 2>&1",
                                      &expected),
              0)
        << expected;
    ProjectIO::DBAccessor database = Hold(folder);
    Open(folder);
    ASSERT_TRUE(m_opened);
    const std::string stored =
        StoredGrey(database);
    EXPECT_EQ(stored, expected) << "type " << c.type << ", " << c.channels << " channels, height " << c.levels;
  }
}

// One record of the metadata cut short (plyvel), one at a time: a record
// that the project's size, sample values, units, first look or identity
// depend on refuses the opening with one line naming the project and the
// record; a note or a cache is treated as absent with a warning naming it,
// and a cache is made again.
TEST_F(OpenTest, ARecordCutShortRefusesTheOpeningOrIsTreatedAsAbsent) {
  struct Case {
    const char* key;
    bool refused;
    const char* named;  // in the refusal or the warning; none for a record this opening does not read
  };
  const Case cases[] = {
      {"voxelSize", true, "\"voxelSize\""},
      {"voxelUnit", true, "\"voxelUnit\""},
      {"DCMBiasAndScale", true, "\"DCMBiasAndScale\""},
      {"DCMWindow", true, "\"DCMWindow\""},
      {"blockHash", true, "\"blockHash\""},
      // Read only for the volume library's entry of the project.
      {"creationTimestamp", false, nullptr},
      {"citation", false, "\"citation\""},
      {"liveDirectory", false, "\"liveDirectory\""},
      {"estimatedGrayLevelCh1", false, "\"estimatedGrayLevelCh1\""},
      {"estimatedGrayLevelCh3", false, "\"estimatedGrayLevelCh1\" to \"estimatedGrayLevelCh4\""},
      {"estimatedHistogram", false, "\"estimatedHistogram\""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ProjectSpec spec;
    spec.folderName = "cut" + std::to_string(n++);
    spec.citation = "A cited paper";
    const std::filesystem::path folder = Write(spec);
    std::string expectedGrey;
    ASSERT_EQ(TestSupport::RunCommand(Script() + " grey " + TestSupport::ShellQuote((folder / "volume.vxg").string()) +
                                          " 2>&1",
                                      &expectedGrey),
              0)
        << expectedGrey;
    ProjectIO::DBAccessor database = Hold(folder);
    WithClosedDatabase(database, "cut " + TestSupport::ShellQuote(std::filesystem::path(database.GetPath()).string()) +
                                     " " + c.key);
    TestSupport::LogCapture log;
    VoxelProject* project = Open(folder);
    bool named = false;
    std::istringstream lines(log.Text());
    for (std::string line; std::getline(lines, line);)
      named = named || (c.named != nullptr && line.find(folder.string()) != std::string::npos &&
                        line.find(c.named) != std::string::npos);
    EXPECT_EQ(named, c.named != nullptr) << log.Text();
    if (c.refused) {
      EXPECT_FALSE(m_opened);
      continue;
    }
    ASSERT_TRUE(m_opened) << log.Text();
    if (std::string(c.key) == "citation") EXPECT_EQ(project->GetCitation(), "");
    // The estimates are made again from the root block, all four.
    if (std::string(c.key).rfind("estimatedGrayLevelCh", 0) == 0) EXPECT_EQ(StoredGrey(database), expectedGrey);
    EXPECT_TRUE(StreamFirstFrame(project));
  }
}

TEST_F(OpenTest, AnUnreadableRootBlockEndsTheGreyEstimateWithOneLine) {
  ProjectSpec spec;
  const std::filesystem::path folder = Write(spec);
  const std::string vxg = (folder / "volume.vxg").string();
  const std::string oracle =
      std::string(VOXMIRA_PYTHON) + " " +
      TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../projectfileio/scripts/volume_oracle.py");
  std::string records;
  ASSERT_EQ(TestSupport::RunCommand(oracle + " records " + TestSupport::ShellQuote(vxg), &records), 0) << records;
  std::istringstream lines(records);
  long long entry = 0, frame = 0, node = 0, offset = -1, c = 0, u = 0;
  while (lines >> entry >> frame >> node >> offset >> c >> u)
    if (frame == 0 && node == 0) break;
  ASSERT_TRUE(frame == 0 && node == 0 && c > 0) << records;
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(oracle + " corrupt " + TestSupport::ShellQuote(vxg) + " " + std::to_string(offset) +
                                        " lz4 2>&1",
                                    &output),
            0)
      << output;
  ProjectIO::DBAccessor database = Hold(folder);
  TestSupport::LogCapture log;
  Open(folder);
  ASSERT_TRUE(m_opened);
  EXPECT_EQ(log.Count("EstimateTotalGrayValue: the root block of the project could not be read."), 1u) << log.Text();
  const std::string stored =
      StoredGrey(database);
  EXPECT_EQ(stored, "- - - -\n");
}

TEST_F(OpenTest, HalfFloatGreyValuesAreNotEstimatedAndSayWhyOnce) {
  ProjectSpec spec;
  spec.type = ProjectIO::HALF_FLOAT;
  spec.channels = 2;
  const std::filesystem::path folder = Write(spec);
  ProjectIO::DBAccessor database = Hold(folder);
  TestSupport::LogCapture log;
  Open(folder);
  ASSERT_TRUE(m_opened);
  EXPECT_EQ(log.Count("Cannot compute average gray values for half float data."), 1u) << log.Text();
  const std::string stored =
      StoredGrey(database);
  EXPECT_EQ(stored, "0 0 0 0\n");
}

TEST_F(OpenTest, AFailedOpenTouchesNothingAndIsReported) {
  const std::filesystem::path missing = m_dir / "nowhere" / "volume";
  const std::filesystem::path notAProject = m_dir / "notaproject";
  std::filesystem::create_directories(notAProject);
  {
    std::ofstream(notAProject / "readme.txt") << "not a volume";
  }
  // A volume file whose conversion never wrote its table: only part of
  // the volume, which is not shown as if it were whole.
  ProjectSpec spec;
  spec.folderName = "interrupted";
  const std::filesystem::path interrupted = Write(spec);
  const std::filesystem::path vxg = interrupted / "volume.vxg";
  std::filesystem::resize_file(vxg, std::filesystem::file_size(vxg) - 4);
  VolumeLibrary* library = m_core.GetVolumeLibrary();
  for (const std::filesystem::path& path : {missing, notAProject, interrupted}) {
    VolumeLibrary::LibraryEntry entry;
    entry.name = "known";
    entry.path = path.string();
    entry.creationDate = "before";
    library->PutEntry(entry, "", true);
    const std::string index = TestSupport::ReadFileBytes(library->GetFilePath());
    ShellTrace::Clear();
    TestSupport::LogCapture log;
    VoxelProject* project = Open(path);
    EXPECT_FALSE(m_opened) << path;
    EXPECT_TRUE(log.Has(path.string() + " cannot be opened")) << log.Text();
    EXPECT_EQ(library->GetEntry("known").creationDate, "before");
    EXPECT_EQ(library->GetEntry("known").dataType, "");
    EXPECT_EQ(TestSupport::ReadFileBytes(library->GetFilePath()), index) << path;
    // Nothing of the project was set up.
    EXPECT_TRUE(TraceWith("KeyFrameManager::").empty());
    EXPECT_EQ(project->GetFrameCount(), 0);
  }
}

TEST_F(OpenTest, AProjectOfNoFrameIsRefused) {
  ProjectSpec spec;
  spec.frames = 0;
  const std::filesystem::path folder = Write(spec);
  TestSupport::LogCapture log;
  VoxelProject* project = Open(folder);
  EXPECT_FALSE(m_opened);
  EXPECT_TRUE(log.Has("frame count 0")) << log.Text();
  EXPECT_EQ(log.Count(folder.string() + " cannot be opened (status"), 1u) << log.Text();
  EXPECT_EQ(project->GetFrameCount(), 0);
  project->LoadFirstFrame();
  EXPECT_EQ(project->GetCurrentFrameId(), -1);
}

// The entry the project was opened by learns the store's creation date and
// data type, and is saved with them; only an entry marked as not local
// (another user's project) is announced to the host, once per opening.
TEST_F(OpenTest, TheLibraryEntryLearnsDateAndTypeAndARemoteOneIsAnnounced) {
  VolumeLibrary* library = m_core.GetVolumeLibrary();
  TestSupport::RecordingCallback remote;
  library->SetRemoteProjectOpenedCallback(&remote);
  for (const ProjectIO::DataType type : {ProjectIO::UINT8, ProjectIO::UINT16}) {
    ProjectSpec spec;
    spec.type = type;
    spec.folderName = type == ProjectIO::UINT8 ? "eight" : "sixteen";
    const std::filesystem::path folder = Write(spec);
    std::string created;
    {
      ProjectIO::Project handle = ProjectIO::OpenProject(VF::Path(folder.string()));
      created = handle.GetProjectCreationTime();
      handle.Close();
    }
    ASSERT_FALSE(created.empty());
    for (const std::optional<bool> local : {std::optional<bool>(), std::optional<bool>(true),
                                            std::optional<bool>(false)}) {
      const std::string what = spec.folderName + (local ? (*local ? " local" : " remote") : " default");
      SCOPED_TRACE(what);
      VolumeLibrary::LibraryEntry entry;
      entry.name = "mine";
      entry.path = folder.string();
      entry.notes = "kept";
      if (local) entry.local = *local;
      library->PutEntry(entry, "", false);
      remote.calls.clear();
      Open(folder);
      ASSERT_TRUE(m_opened);
      EXPECT_EQ(remote.calls, local == false ? std::vector<std::string>{"string mine"} : std::vector<std::string>{});
      // What the opening saved, as the index holds it.
      const std::string check = std::string(VOXMIRA_PYTHON) + " -c " + TestSupport::ShellQuote(
          "import json, sys\n"
          "entry = json.load(open(sys.argv[1], encoding='utf-8'))['Projects']['mine']\n"
          "print(entry['path']); print(entry['creationDate']); print(entry['dataType'])\n"
          "print(entry['local']); print(entry['notes'])") + " " + TestSupport::ShellQuote(library->GetFilePath());
      std::string saved;
      ASSERT_EQ(TestSupport::RunCommand(check + " 2>&1", &saved), 0) << saved;
      const std::string dataType = type == ProjectIO::UINT8 ? "8-Bit" : "16-Bit";
      EXPECT_EQ(saved, folder.string() + "\n" + created + "\n" + dataType + "\n" + (local == false ? "False" : "True") +
                           "\nkept\n");
      EXPECT_EQ(library->GetEntry("mine").creationDate, created);
      EXPECT_EQ(library->GetEntry("mine").dataType, dataType);
    }
  }
  // A path the library does not know is no remote project of anybody, and
  // gets no entry.
  TestSupport::EmptyVolumeLibrary(*library);
  remote.calls.clear();
  ProjectSpec unknown;
  unknown.folderName = "unknown";
  Open(Write(unknown));
  ASSERT_TRUE(m_opened);
  EXPECT_TRUE(remote.calls.empty());
  EXPECT_TRUE(library->GetLibraryEntries().empty());
  library->SetRemoteProjectOpenedCallback(nullptr);
}

TEST_F(OpenTest, VoxelSizesThatAreNoSizeGiveScaleOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const glm::vec3 sizes[] = {{0.0f, 1.0f, 1.0f}, {1.0f, nan, 1.0f}, {1.0f, 1.0f, inf}, {-1.0f, 1.0f, 1.0f}};
  int n = 0;
  for (const glm::vec3& size : sizes) {
    ProjectSpec spec;
    spec.folderName = "size" + std::to_string(n++);
    spec.voxelSize = size;
    const std::filesystem::path folder = Write(spec);
    TestSupport::LogCapture log;
    VoxelProject* project = Open(folder);
    ASSERT_TRUE(m_opened) << n;
    EXPECT_EQ(log.Count("is not a positive size"), 1u) << log.Text();
    // The volume stands in voxels: 16 a side.
    EXPECT_EQ(project->GetStackSize(), glm::vec3(16.0f)) << n;
    EXPECT_EQ(project->GetTransformation()->GetBoundingBox().second, glm::vec3(8.0f)) << n;
    const glm::mat4 matrix = project->GetTransformation()->GetMatrix();
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) EXPECT_TRUE(std::isfinite(matrix[col][row])) << n;
  }
}

TEST_F(OpenTest, NonAsciiFolderNamesOpen) {
  ProjectSpec spec;
  spec.folderName = "donn\xC3\xA9" "es \xCE\xB2 \xE6\x95\xB0\xE6\x8D\xAE";
  const std::filesystem::path folder = Write(spec);
  VoxelProject* project = Open(folder);
  ASSERT_TRUE(m_opened);
  EXPECT_EQ(project->GetPathToProjectFile(), folder);
  EXPECT_TRUE(StreamFirstFrame(project));
}

TEST_F(OpenTest, TheImportedTableReachesTheDataPlotsAndADamagedOneIsLeftOut) {
  const std::filesystem::path csv = m_dir / "cells.csv";
  TestSupport::WriteFileBytes(csv, "mask,x,label\n3,1.5,a\n7,2.5,b\n12,-1,a");
  // A tifffile stack converted by the host, as a user's project is made.
  const std::string converted = MenuTest::ConvertFixture(m_dir.Path(), "spheres", 1, 1, "imported");
  ASSERT_FALSE(converted.empty());
  const std::filesystem::path folder = std::filesystem::path(converted).parent_path();
  {
    ProjectIO::Project handle = ProjectIO::OpenProject(VF::Path(folder.string()));
    ASSERT_EQ(handle.GetStatus(), ProjectIO::PS_VALID);
    ASSERT_TRUE(handle.ImportMultivariateDataCSV("default", csv.string()));
    handle.Close();
  }
  m_core.AddObjectScene();
  ObjectScene* scene = m_core.GetObjectScene();
  ShellTrace::Clear();
  VoxelProject* project = Open(folder);
  ASSERT_TRUE(m_opened);
  // The session shows the data plot, beside the volume, on its first columns.
  StateSync::WorldState* world = m_core.GetWorldState();
  EXPECT_EQ(world->GetMVDSource(), MVD::Annotation);
  const glm::mat4 beside = glm::translate(glm::mat4(1.0f), glm::vec3(-2.5f, 0.0f, 0.5f));
  EXPECT_EQ(world->GetMVDTransformation(), beside);
  EXPECT_EQ(world->GetMVDAxisIndex(), glm::ivec4(0, 1, 2, -1));
  for (const MVD::DataSource source : {MVD::Annotation, MVD::MaskStatistics, MVD::MaskAnnotation})
    EXPECT_EQ(project->GetMultivariateDataMap().at(source)->GetTransformObject()->GetTransform(), beside) << source;
  const auto placed = scene->GetLayerObjects("Default");
  EXPECT_NE(std::find(placed.begin(), placed.end(),
                      project->GetMultivariateDataMap().at(MVD::Annotation)->GetTransformObject()),
            placed.end());
  EXPECT_EQ(scene->GetLayerObjects("MVD").size(), 3u);
  const MultivariateTable& table = project->GetMultivariateDataMap().at(MVD::Annotation)->GetTable();
  EXPECT_EQ(table.GetName(), "cells");
  ASSERT_EQ(table.GetColumns().size(), 3u);
  EXPECT_EQ(table.GetColumnTypes(), (std::vector<std::int32_t>{0, 0, 2}));
  EXPECT_EQ(table.GetColumns()[0]->GetName(), "mask");
  for (const auto& [key, id] : std::vector<std::pair<std::string, int>>{{"0", 3}, {"1", 7}, {"2", 12}})
    EXPECT_EQ(table.GetColumns()[0]->GetIntValue(key), id) << key;
  EXPECT_EQ(table.GetColumns()[1]->GetMax(), 2.5f);
  EXPECT_EQ(table.GetColumns()[2]->GetDistinctValues(), (std::map<std::string, std::int32_t>{{"a", 1}, {"b", 0}}));
  // The mask plot holds the same table: its columns are shared, not copied.
  const MultivariateTable& masks = project->GetMultivariateDataMap().at(MVD::MaskAnnotation)->GetTable();
  ASSERT_EQ(masks.GetColumns().size(), 3u);
  EXPECT_EQ(masks.GetColumns()[0].get(), table.GetColumns()[0].get());
  // The data plot's points are its rows; three columns leave the colour axis off.
  EXPECT_EQ(project->GetMultivariateDataMap().at(MVD::Annotation)->GetAxisIndex(), glm::ivec4(0, 1, 2, -1));
  EXPECT_EQ(project->GetMultivariateDataMap().at(MVD::Annotation)->GetPoints().size(), 3u);

  // Stored axes of 15 bytes: one line naming the record, and the plot opens
  // on its first columns with all its rows.
  {
    ProjectIO::Project handle = ProjectIO::OpenProject(VF::Path(folder.string()));
    ASSERT_TRUE(handle.GetDBAccessor().PutRaw("default::mvdAxisIndex", std::string(15, '\x02')));
    handle.Close();
  }
  {
    TestSupport::LogCapture log;
    VoxelProject* short_axes = Open(folder);
    ASSERT_TRUE(m_opened);
    EXPECT_EQ(log.Count("The stored axes \"default::mvdAxisIndex\" of project"), 1u) << log.Text();
    EXPECT_EQ(short_axes->GetMultivariateDataMap().at(MVD::Annotation)->GetAxisIndex(), glm::ivec4(0, 1, 2, -1));
    EXPECT_EQ(short_axes->GetMultivariateDataMap().at(MVD::Annotation)->GetPoints().size(), 3u);
  }

  // A damaged record: one line naming its key, and the project opens
  // without the table.
  const std::string key = "default::multivariateData::cells";
  std::string bytes;
  {
    ProjectIO::Project handle = ProjectIO::OpenProject(VF::Path(folder.string()));
    ProjectIO::DBAccessor database = handle.GetDBAccessor();
    ASSERT_TRUE(database.GetRaw(key, bytes));
    ASSERT_TRUE(database.PutRaw(key, bytes.substr(0, bytes.size() / 2)));
    handle.Close();
  }
  ShellTrace::Clear();
  TestSupport::LogCapture log;
  VoxelProject* damaged = Open(folder);
  ASSERT_TRUE(m_opened);
  EXPECT_EQ(log.Count("The annotation record \"" + key + "\" is damaged"), 1u) << log.Text();
  EXPECT_TRUE(damaged->GetMultivariateDataMap().at(MVD::Annotation)->GetTable().GetColumns().empty());
  EXPECT_EQ(m_core.GetWorldState()->GetMVDSource(), MVD::None);
}

TEST_F(OpenTest, TheStoredSkeletonLoadsAndAReinjectionReloadsIt) {
  // A tifffile stack converted by the host; Python fills its store.
  const std::string converted = MenuTest::ConvertFixture(m_dir.Path(), "spheres", 1, 1, "skeleton");
  ASSERT_FALSE(converted.empty());
  const std::filesystem::path folder = std::filesystem::path(converted).parent_path();
  ProjectIO::DBAccessor database = Hold(folder);
  const std::string oracle = std::string(VOXMIRA_PYTHON) + " " +
                             TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                     "/../../foundation/swcmanager/scripts/swc_manager_oracle.py");
  const auto store = [&](const std::string& what) {
    database.Close();
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(oracle + " store " +
                                          TestSupport::ShellQuote(std::filesystem::path(database.GetPath()).string()) +
                                          " " + what + " 2>&1",
                                      &output),
              0)
        << output;
    EXPECT_TRUE(database.Open(false, false));
    return output;
  };
  const std::string expected = store("project");
  TestSupport::LogCapture log;
  VoxelProject* project = Open(folder);
  ASSERT_TRUE(m_opened);
  EXPECT_EQ(log.Count("The annotation record \"default::sectionMapping::9-1\" is damaged"), 1u) << log.Text();
  SWCManager* skeleton = project->GetSWCManager();
  ASSERT_NE(skeleton, nullptr);
  SWCManagerProbe probe(*skeleton);
  std::ostringstream loaded;
  loaded.precision(17);
  for (const SWCP::Vertex& v : probe.Graph().vertices)
    loaded << "vertex " << v.id << " " << v.x << " " << v.y << " " << v.z << " " << v.radius << " " << v.visited
           << "\n";
  // Python prints its doubles as repr does; they read back exactly.
  std::istringstream want(expected);
  std::string word;
  std::vector<double> numbers;
  while (want >> word)
    if (word != "vertex") numbers.push_back(std::stod(word));
  ASSERT_EQ(numbers.size(), 18u) << expected;
  ASSERT_EQ(probe.Graph().vertices.size(), 3u) << loaded.str();
  for (std::size_t i = 0; i < 3; ++i) {
    const SWCP::Vertex& v = probe.Graph().vertices[i];
    EXPECT_EQ(static_cast<double>(v.id), numbers[i * 6]) << loaded.str();
    EXPECT_EQ(v.x, numbers[i * 6 + 1]);
    EXPECT_EQ(v.y, numbers[i * 6 + 2]);
    EXPECT_EQ(v.z, numbers[i * 6 + 3]);
    EXPECT_EQ(v.radius, static_cast<float>(numbers[i * 6 + 4]));
  }
  EXPECT_EQ(probe.ComponentMembers().at(1), (std::vector<std::int64_t>{9, 10, 100}));
  // A standard project's skeleton transform is the identity.
  EXPECT_EQ(skeleton->GetTransform(), project->GetProjectFile().GetSWCTransform());

  // Another program changes the store; the reinjection shows its skeleton.
  store("reload");
  project->ReinjectDB();
  std::vector<std::int64_t> ids;
  for (const SWCP::Vertex& v : probe.Graph().vertices) ids.push_back(v.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{7, 9, 10}));
  EXPECT_EQ(probe.ComponentMembers().at(1), (std::vector<std::int64_t>{7, 9, 10}));
}

TEST_F(OpenTest, ScatterPlotsAndTheMaskStatisticsTable) {
  // Four empty plots from construction on.
  {
    VoxelProject unopened(&m_core);
    ASSERT_EQ(unopened.GetMultivariateDataMap().size(), 4u);
    for (int key = 0; key < 4; ++key)
      EXPECT_NE(unopened.GetMultivariateDataMap().at(static_cast<MVD::DataSource>(key)), nullptr) << key;
  }
  ShellTrace::Clear();
  ProjectSpec spec;
  spec.channels = 3;
  spec.type = ProjectIO::UINT8;
  m_core.GetWorldState()->SetMVDSource(MVD::MaskStatistics);
  VoxelProject* project = Open(Write(spec));
  ASSERT_TRUE(m_opened);
  // Without "mvdName" the session shows no multivariate data.
  EXPECT_EQ(m_core.GetWorldState()->GetMVDSource(), MVD::None);
  for (const MVD::DataSource source : {MVD::Annotation, MVD::MaskAnnotation})
    EXPECT_TRUE(project->GetMultivariateDataMap().at(source)->GetTable().GetColumns().empty()) << source;
  const MultivariateTable& table = project->GetMultivariateDataMap().at(MVD::MaskStatistics)->GetTable();
  EXPECT_EQ(table.GetName(), "Mask Statistics");
  std::vector<std::string> names;
  for (const std::shared_ptr<MultivariateColumn>& column : table.GetColumns()) {
    names.push_back(column->GetName());
    // Float columns without values, at their starting range.
    EXPECT_EQ(column->GetType(), MultivariateColumn::Float) << column->GetName();
    EXPECT_EQ(column->GetValueCount(), 0u) << column->GetName();
    EXPECT_EQ(column->StoredMin(), std::numeric_limits<float>::max()) << column->GetName();
    EXPECT_EQ(column->StoredMax(), -std::numeric_limits<float>::max()) << column->GetName();
  }
  std::vector<std::string> expected = {"Mask ID", "Volume"};
  for (const char* channel : {"1", "2", "3"})
    for (const char* measure : {" Min Intensity", " Max Intensity", " Sum Intensity", " Mean Intensity", " Standard Deviation"})
      expected.push_back(std::string("Ch. ") + channel + measure);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(names.size(), 17u);
  EXPECT_NE(project->GetBlockSelector(), nullptr);
  EXPECT_NE(project->GetAutoTracker(), nullptr);
  // A new project's store holds no tracking boxes.
  EXPECT_TRUE(project->GetAutoTracker()->GetBoxes().empty());
}

TEST_F(OpenTest, ALiveFolderThatExistsFeedsTheProject) {
  const std::filesystem::path live = m_dir / "live images";
  std::filesystem::create_directories(live);
  struct Case {
    std::string folder;
    bool projectKey;  // the store's own key, else the experiment's
    bool fed;
  };
  const Case cases[] = {{"", false, false},
                        {live.string(), false, true},
                        {live.string(), true, true},
                        {(m_dir / "gone").string(), false, false},
                        {(m_dir / "gone").string(), true, false}};
  int n = 0;
  for (const Case& c : cases) {
    ProjectSpec spec;
    spec.folderName = "live" + std::to_string(n++);
    const std::filesystem::path folder = Write(spec);
    ProjectIO::DBAccessor database = Hold(folder);
    if (!c.folder.empty() && c.projectKey) {
      // As the store writes it: the length, then the bytes, unprefixed.
      const auto length = static_cast<std::int32_t>(c.folder.size());
      std::string value(reinterpret_cast<const char*>(&length), sizeof length);
      database.PutRaw("liveDirectory", value + c.folder);
    } else if (!c.folder.empty()) {
      database.PutExperimentValue("liveDirectory", c.folder);
    }
    TestSupport::LogCapture log;
    VoxelProject* project = Open(folder);
    ASSERT_TRUE(m_opened);
    EXPECT_EQ(project->GetLiveProjectBuilder() != nullptr, c.fed) << c.folder;
    if (!c.folder.empty() && !c.fed) EXPECT_TRUE(log.Has("is not a folder")) << log.Text();
  }
}

TEST_F(OpenTest, InitMakesTheRenderersAndTheF5ActionGoesWithTheProject) {
  m_core.AddInputManager();
  m_core.AddObjectScene();
  InputManager* input = m_core.GetInputManager();
  {
    VoxelProject project(&m_core);
    EXPECT_EQ(project.GetCrosshair(), nullptr);
    project.Init();
    EXPECT_NE(project.GetCrosshair(), nullptr);
    EXPECT_FALSE(project.GetCrosshair()->GetVisible());
    EXPECT_NE(project.GetDataSliceRenderer(), nullptr);
    EXPECT_NE(project.GetDVR().lock(), nullptr);
    EXPECT_NE(project.GetRenderSchemes(), nullptr);
    const auto box = project.GetTransformation()->GetBoundingBox();
    EXPECT_EQ(box.first, glm::vec3(-1.0f));
    EXPECT_EQ(box.second, glm::vec3(1.0f));
    // Without an attached project F5 keeps this one current.
    project.SetIsCurrent(false);
    input->Dispatch(48, InputManager::k_release);
    EXPECT_TRUE(project.GetIsCurrent());
    EXPECT_TRUE(project.GetBoundingBoxFading());
    ShellTrace::Clear();
  }
  // The session stops showing the project, and F5 reaches nothing gone.
  EXPECT_EQ(TraceWith("MultiplayerClient::UpdateProjectTransform").size(), 1u);
  EXPECT_EQ(TraceWith("MultiplayerClient::UpdateCutplanes(10)").size(), 1u);
  // Its plots left the scene with it.
  ASSERT_NE(m_core.GetObjectScene(), nullptr);
  EXPECT_TRUE(m_core.GetObjectScene()->GetLayerObjects("MVD").empty());
  input->Dispatch(48, InputManager::k_release);
}

// Each project's region manager writes into that project's own mask file,
// however many projects are open beside the Core's: a second one opened
// while another holds the Core's slot (main or attached) takes nothing
// over, and either closing first leaves the other's manager writing where
// it did, the one closed last going without touching what went before.
TEST_F(OpenTest, AProjectOpenedBesideTheCoresKeepsItsOwnRegionManager) {
  const auto maskFileOf = [](VoxelProject* project) { return &project->GetOctree()->GetMaskOctreeFile(); };
  const auto writesInto = [](VoxelProject* project) { return project->GetROIManager()->GetMaskOctreeFile(); };
  int n = 0;
  for (const bool attached : {false, true}) {
    for (const bool firstClosesFirst : {true, false}) {
      SCOPED_TRACE(std::string(attached ? "attached" : "main") + (firstClosesFirst ? ", A then B" : ", B then A"));
      ProjectSpec spec;
      spec.folderName = "beside" + std::to_string(n++);
      const std::filesystem::path folderA = Write(spec);
      spec.folderName = "beside" + std::to_string(n++);
      const std::filesystem::path folderB = Write(spec);
      m_projects.clear();
      // A opens in the Core's slot, as the viewer's project does.
      m_projects.push_back(std::make_unique<VoxelProject>(&m_core, attached));
      VoxelProject* a = m_projects.back().get();
      a->Init();
      if (attached)
        m_core.SetAttachedProject(a);
      else
        m_core.SetProject(a);
      ASSERT_TRUE(a->OpenProjectFile(folderA.string().c_str(), attached));
      VoxelProject* b = Open(folderB, attached);
      ASSERT_TRUE(m_opened);
      ASSERT_EQ(m_projects.size(), 2u);
      EXPECT_EQ(writesInto(a), maskFileOf(a));
      EXPECT_EQ(writesInto(b), maskFileOf(b));
      EXPECT_NE(maskFileOf(a)->GetMaskOctreePath(), maskFileOf(b)->GetMaskOctreePath());

      // The Core's slot follows the project that stays, as the Core's own
      // replacing of a project does.
      const std::size_t first = firstClosesFirst ? 0 : 1;
      VoxelProject* staying = firstClosesFirst ? b : a;
      if (attached)
        m_core.SetAttachedProject(staying);
      else
        m_core.SetProject(staying);
      m_projects[first].reset();
      EXPECT_EQ(writesInto(staying), maskFileOf(staying));
      if (attached)
        m_core.SetAttachedProject(nullptr);
      else
        m_core.SetProject(nullptr);
      m_projects.clear();
    }
  }
}

// The texels of the project's mask colour map as the GPU holds them.
std::string ReadBackTexels(const std::shared_ptr<VF::Texture>& texture) {
  std::string texels(256u * 256u * 4u, '\0');
  texture->Bind(7);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  texture->Unbind();
  return texels;
}

TEST_F(OpenTest, TheMaskColourMapIsKeptOnlyWhenItHasTheShapeOfOne) {
  struct Case {
    const char* stored;  // what is stored before opening; "" nothing
    const char* expected;
  };
  const Case cases[] = {{"", "default"}, {"custom", "custom"}, {"small", "default"}, {"grey", "default"}};
  int n = 0;
  for (const Case& c : cases) {
    ProjectSpec spec;
    spec.folderName = "maskmap" + std::to_string(n++);
    const std::filesystem::path folder = Write(spec);
    ProjectIO::DBAccessor database = Hold(folder);
    const std::string where = TestSupport::ShellQuote(std::filesystem::path(database.GetPath()).string()) + " " +
                              TestSupport::ShellQuote(database.GetExperimentName()) + " 1 ";
    if (*c.stored != '\0') WithClosedDatabase(database, "putmap " + where + c.stored);
    TestSupport::LogCapture log;
    VoxelProject* project = Open(folder);
    ASSERT_TRUE(m_opened) << c.stored;
    const std::shared_ptr<VF::Texture> texture = VoxelProjectTestAccess(*project).MaskColorMap();
    ASSERT_NE(texture, nullptr) << c.stored;
    const std::filesystem::path readBack = m_dir / (std::string("texels") + std::to_string(n));
    std::ofstream(readBack, std::ios::binary) << ReadBackTexels(texture);
    // Fails the test with the script's reasons when the map is not the expected one.
    WithClosedDatabase(database, "checkmap " + where + TestSupport::ShellQuote(readBack.string()) + " " + c.expected);
    if (std::string(c.stored) == "small" || std::string(c.stored) == "grey")
      EXPECT_EQ(log.Count("the default palette is used"), 1u) << log.Text();
  }
}

}  // namespace

// A project that stored no look takes the automatic window of its root
// brick once that is in, whoever opened it (the view, the main menu, a
// session's command all open through here); the volume menu's "Auto" puts
// the same window back after a change. The window's top is the largest
// sample and its bottom lies below it in the samples' range: the type's
// whole range (0 ... 1) would draw a CT nearly black. A project with a
// stored preset 0 keeps its own.
TEST_F(OpenTest, WithoutAStoredLookTheAutomaticWindowComesOnceAndAutoPutsItBack) {
  struct Case {
    ProjectIO::DataType type;
    int channels;
  };
  const Case cases[] = {{ProjectIO::UINT16, 1}, {ProjectIO::UINT8, 1}, {ProjectIO::UINT16, 3}};
  VoxelProject::SetAutomaticLookAtOpen(true);
  struct Off {
    ~Off() { VoxelProject::SetAutomaticLookAtOpen(false); }
  } off;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + ", " + std::to_string(c.channels) + " channel(s)");
    ProjectSpec spec;
    spec.folderName = "look" + std::to_string(n++);
    spec.type = c.type;
    spec.channels = c.channels;
    VoxelProject* project = Open(Write(spec));
    ASSERT_TRUE(m_opened);
    EXPECT_TRUE(project->IsDefaultLookPending());
    ASSERT_TRUE(StreamFirstFrame(project));
    ProjectIO::Project file = project->GetProjectFile();
    const Raster root = file.GetBlock(0, 0, false);
    ASSERT_NE(root.GetData(), nullptr);
    project->ApplyPendingDefaultLook();
    EXPECT_FALSE(project->IsDefaultLookPending());
    const std::vector<glm::vec2> expected = AutomaticLook::RootBrickWindows(root, c.type, c.channels);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(c.channels));
    // The largest sample of each channel, as the pass reads it.
    const double scale = c.type == ProjectIO::UINT8 ? 255.0 : 65535.0;
    std::vector<double> largest(static_cast<std::size_t>(c.channels), 0.0);
    std::vector<std::vector<float>> samples(static_cast<std::size_t>(c.channels));
    const std::size_t sampleBytes = c.type == ProjectIO::UINT8 ? 1 : 2;
    root.VisitSamples(c.channels, sampleBytes, [&](int channel, const std::uint8_t* sample) {
      std::uint16_t value = *sample;
      if (sampleBytes == 2) std::memcpy(&value, sample, 2);
      largest[static_cast<std::size_t>(channel)] = std::max(largest[static_cast<std::size_t>(channel)], value / scale);
      // In single precision, as the pass reads it: a sample on a bin's edge
      // falls on the same side of it.
      samples[static_cast<std::size_t>(channel)].push_back(value / static_cast<float>(scale));
    });
    // The share of the samples above the background's 256th of the range
    // that lie beyond the window's top, by whole 256ths: at most 0.5 % of
    // them may saturate.
    const auto shareAbove = [&](std::size_t channel, float top) {
      double span = 0.0;
      for (float v : samples[channel]) span = std::max(span, static_cast<double>(v));
      // The top is a bin index times span / 255, held in single precision.
      const double topBin = std::floor(top / span * 255.0 + 1e-3);
      double held = 0.0, above = 0.0;
      for (float v : samples[channel]) {
        const double bin = std::min(255.0, std::floor(v / span * 255.0));
        if (bin < 1.0) continue;
        held += 1.0;
        if (bin > topBin) above += 1.0;
      }
      return held > 0.0 ? above / held : 0.0;
    };
    RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    const auto windowsNow = [&] {
      std::vector<glm::vec2> windows;
      if (c.channels == 1) {
        windows.push_back(render->GetVec2Uniform("Window")->GetShaderValue());
      } else {
        const glm::vec4 low = render->GetVec4Uniform("RGBA Window Low")->GetShaderValue();
        const glm::vec4 high = render->GetVec4Uniform("RGBA Window High")->GetShaderValue();
        for (int k = 0; k < c.channels; ++k) windows.emplace_back(low[k], high[k]);
      }
      return windows;
    };
    const auto expectAutomatic = [&](const char* when) {
      SCOPED_TRACE(when);
      const std::vector<glm::vec2> windows = windowsNow();
      for (int k = 0; k < c.channels; ++k) {
        const auto at = static_cast<std::size_t>(k);
        EXPECT_EQ(windows[at], expected[at]) << "channel " << k;
        EXPECT_LE(windows[at].y, largest[at] + 1.0 / scale) << "channel " << k;
        EXPECT_LE(shareAbove(at, windows[at].y), 0.005) << "channel " << k;
        EXPECT_GE(windows[at].x, 0.0f) << "channel " << k;
        EXPECT_LT(windows[at].x, windows[at].y) << "channel " << k;
      }
    };
    expectAutomatic("after the opening");
    EXPECT_TRUE(render->IsOptionEnabled("MAXPROJECTION"));

    // A window moved by hand, then "Auto".
    render->GetVec2Uniform("Window")->value = glm::vec2(0.05f, 0.2f);
    if (c.channels > 1) {
      render->GetVec4Uniform("RGBA Window Low")->value = glm::vec4(0.1f);
      render->GetVec4Uniform("RGBA Window High")->value = glm::vec4(0.15f);
    }
    project->AutoWindow();
    expectAutomatic("after Auto");
  }

  // A stored preset 0 is the project's own look: nothing is put over it.
  ProjectSpec spec;
  spec.folderName = "stored";
  const std::filesystem::path folder = Write(spec);
  ProjectIO::DBAccessor database = Hold(folder);
  Put(database, "activeRenderer", "int", "0");
  VoxelProject* project = Open(folder);
  ASSERT_TRUE(m_opened);
  EXPECT_FALSE(project->IsDefaultLookPending());
}

// The first look hides no structure: of a ground and two structures at
// full and half value, the dimmer one, which holds the dimmest 30 % of the
// samples above the ground, is drawn in the window's lower half, not black,
// and the brighter one at its top, in each sample type.
TEST(AutomaticLookWindow, TwoStructuresAtFullAndHalfValueBothShow) {
  struct Case {
    ProjectIO::DataType type;
    Raster::DataType raster;
    double full;  // as the pass reads it
  };
  const Case cases[] = {{ProjectIO::UINT8, Raster::R8, 200.0 / 255.0},
                        {ProjectIO::UINT16, Raster::R16, 40000.0 / 65535.0},
                        {ProjectIO::FLOAT, Raster::R32, 3.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    Raster root = Raster::ConstructEmpty(c.raster, glm::ivec3(10, 10, 10));
    ASSERT_NE(root.GetData(), nullptr);
    const std::size_t bytes = Raster::GetBytesPerVoxel(c.raster);
    for (int i = 0; i < 1000; ++i) {
      // 600 of ground, 120 at half value, 280 at full value.
      const double value = i < 600 ? 0.0 : i < 720 ? c.full / 2.0 : c.full;
      std::uint8_t* at = root.GetData() + static_cast<std::size_t>(i) * bytes;
      if (c.type == ProjectIO::UINT8) {
        *at = static_cast<std::uint8_t>(std::lround(value * 255.0));
      } else if (c.type == ProjectIO::UINT16) {
        const auto v = static_cast<std::uint16_t>(std::lround(value * 65535.0));
        std::memcpy(at, &v, 2);
      } else {
        const auto v = static_cast<float>(value);
        std::memcpy(at, &v, 4);
      }
    }
    const std::vector<glm::vec2> windows = AutomaticLook::RootBrickWindows(root, c.type, 1);
    ASSERT_EQ(windows.size(), 1u);
    const glm::vec2 w = windows[0];
    EXPECT_NEAR(w.y, c.full, 1e-3 * c.full);
    const double dim = (c.full / 2.0 - w.x) / (w.y - w.x);
    EXPECT_GE(dim, 0.25) << "the window " << w.x << " .. " << w.y << " draws the half-value structure at " << dim;
    EXPECT_LE(dim, 0.75);
  }
}

// The window of 8- and 16-bit root bricks against a numpy model of the rule
// (tests/projects/scripts/automatic_window_oracle.py), to the bit: random
// samples over a background in one and three channels, rows of odd length,
// a brick of nothing but background (0 ... 1) and one of a few samples just
// above it.
TEST(AutomaticLookWindow, IntegerSamplesTakeTheWindowOfTheNumpyModel) {
  struct Case {
    ProjectIO::DataType type;
    int channels;
    const char* kind;
    const char* shape;  // "random", "flat", "low"
  };
  const Case cases[] = {{ProjectIO::UINT16, 1, "u16", "random"}, {ProjectIO::UINT8, 1, "u8", "random"},
                        {ProjectIO::UINT16, 3, "u16", "random"}, {ProjectIO::UINT8, 3, "u8", "random"},
                        {ProjectIO::UINT16, 1, "u16", "flat"},   {ProjectIO::UINT16, 3, "u16", "low"},
                        {ProjectIO::UINT8, 1, "u8", "low"}};
  TestSupport::TempDir folder;
  std::uint32_t seed = 12345u;
  const auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " x" + std::to_string(c.channels) + " " + c.shape);
    const bool wide = c.type == ProjectIO::UINT16;
    const Raster::DataType rasterType = c.channels == 1 ? (wide ? Raster::R16 : Raster::R8)
                                                        : (wide ? Raster::RGB16 : Raster::RGB8);
    const glm::ivec3 size(37, 13, 9);
    Raster root = Raster::ConstructEmpty(rasterType, size);
    ASSERT_NE(root.GetData(), nullptr);
    const std::size_t sampleBytes = wide ? 2 : 1;
    const std::size_t row = static_cast<std::size_t>(size.x * c.channels);
    const std::uint32_t top = wide ? 65535u : 255u;
    std::string raw;
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y) {
        std::uint8_t* line = root.GetScanLinePtr(y, z);
        for (std::size_t i = 0; i < row; ++i) {
          const int channel = static_cast<int>(i % static_cast<std::size_t>(c.channels));
          std::uint32_t value = 0;
          const std::string shape = c.shape;
          if (shape == "flat") {
            value = 0u;
          } else if (shape == "low") {
            // Nearly all background, a few samples just above it.
            value = next() % 50u == 0u ? 1u + next() % 2u : 0u;
          } else {
            // A third background, the rest skewed towards the dim end and
            // each channel reaching a different top.
            const std::uint32_t r = next();
            const std::uint32_t reach = top / static_cast<std::uint32_t>(channel + 1);
            value = r % 3u == 0u ? 0u : static_cast<std::uint32_t>(std::pow((next() % 1000u) / 1000.0, 3.0) * reach);
          }
          if (wide) {
            const auto v = static_cast<std::uint16_t>(value);
            std::memcpy(line + i * 2, &v, 2);
          } else {
            line[i] = static_cast<std::uint8_t>(value);
          }
        }
        raw.append(reinterpret_cast<const char*>(line), row * sampleBytes);
      }
    const std::filesystem::path file = folder / ("samples" + std::to_string(n++) + ".raw");
    TestSupport::WriteFileBytes(file, raw);
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/automatic_window_oracle.py") +
                                          " " + TestSupport::ShellQuote(file.string()) + " " + c.kind + " " +
                                          std::to_string(c.channels),
                                      &output),
              0)
        << output;
    const std::vector<glm::vec2> windows = AutomaticLook::RootBrickWindows(root, c.type, c.channels);
    ASSERT_EQ(windows.size(), static_cast<std::size_t>(c.channels));
    std::istringstream model(output);
    for (int k = 0; k < c.channels; ++k) {
      float low = -1.0f;
      float high = -1.0f;
      ASSERT_TRUE(model >> low >> high) << output;
      EXPECT_EQ(windows[static_cast<std::size_t>(k)].x, low) << "channel " << k << "\n" << output;
      EXPECT_EQ(windows[static_cast<std::size_t>(k)].y, high) << "channel " << k << "\n" << output;
    }
  }
}
