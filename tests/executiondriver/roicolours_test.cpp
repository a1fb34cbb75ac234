// The colour copy into a region's project: a source project opened in the
// application with preset keys written by plyvel, its colours and render
// settings copied for channel lists, the region's keys read back by plyvel
// against a Python model of the copy, presets outside the key text, and the
// region converted, copied and opened in the application with the source's
// colours in the region's channel order, and drawn as the source draws.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "combinedreadersupport.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/readers/openprojects/projectextractorreader.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectio.h"
#include "roommanager/roommanager.h"
#include "screenshotsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace DriverTest {
namespace {

// A render whose uniforms the copy treats each in its own way: per-channel
// values of 4 and 3 parts, the single-channel names' sources, and values
// of 2 and 1 parts that are never copied.
const char* const k_render = "Channels";
const char* const k_scheme = R"(<s><render name="Channels" fshader="volume" vshader="volumeRay">
  <parameter type="vec4" name="Contrasts" uniform="u_channelContrasts" min="0 0 0 0" max="8 8 8 8" default="1 1 1 1"/>
  <parameter type="vec4" name="Low" uniform="u_channelThresholdsLow" min="0 0 0 0" max="1 1 1 1" default="0 0 0 0"/>
  <parameter type="vec4" name="High" uniform="u_channelThresholdsHigh" min="0 0 0 0" max="1 1 1 1" default="1 1 1 1"/>
  <parameter type="vec3" name="Intensity" uniform="u_intensity_rgb" min="0 0 0" max="8 8 8" default="1 1 1"/>
  <parameter type="float" name="Alpha" uniform="u_intensity_alpha" min="0" max="8" default="1"/>
  <parameter type="vec4" name="Gains" uniform="u_gains" min="0 0 0 0" max="9 9 9 9" default="1 1 1 1"/>
  <parameter type="vec2" name="Window" uniform="u_window" min="0 0" max="1 1" default="0 1"/>
  <parameter type="float" name="Brightness" uniform="u_brightness" min="0" max="8" default="1"/>
</render></s>)";

class RoiColoursTest : public CombinedReaderTest {
 protected:
  void SetUp() override {
    CombinedReaderTest::SetUp();
    if (HasFatalFailure()) return;
    const fs::path scheme = m_dir / "channels-scheme.xml";
    TestSupport::WriteFileBytes(scheme, k_scheme);
    // The scheme is read among the resources: the fixture's folder is one.
    VF::FileSystem::AddResourcesSearchPath(VF::Path(m_dir.Path().string()));
    ASSERT_TRUE(RenderSchemes::OpenSchemeFile("channels-scheme.xml")) << m_log.Text();
  }

  std::string Model(const std::string& command, ProjectIO::DBAccessor database, int preset,
                    const std::string& channels) {
    const std::string experiment = database.GetExperimentName();
    const std::string folder = database.GetPath().string();
    database.Close();
    std::string output;
    RunCommand(std::string(VOXMIRA_PYTHON) + " " + Quote(Script("roi_colours_model.py")) + " " + command + " " +
                   Quote(folder) + " " + Quote(experiment) + " " + std::to_string(preset) + " " + k_render + " " +
                   Quote(channels) + " 2>&1",
               &output);
    EXPECT_TRUE(database.Open(false, false));
    database.SetExperiment(experiment);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }

  // Writes the source's keys of `preset` and selects the preset.
  void LoadPreset(int preset) {
    VoxelProject* source = Project(false);
    const std::string written = Model("write", source->GetProjectFile().GetDBAccessor(), preset, "");
    EXPECT_EQ(written, "");
    source->SetShaderPreset(preset);
    RenderSchemes::Render* render = source->GetRenderSchemes()->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    ASSERT_EQ(render->GetName(), k_render);
  }
};

std::string Listed(const std::vector<int>& channels) {
  std::string text;
  for (std::size_t i = 0; i < channels.size(); ++i) text += (i > 0 ? "," : "") + std::to_string(channels[i]);
  return text;
}

struct CopyCase {
  int preset;
  std::vector<int> channels;
  // A listed channel lies beyond the colour list or a copied value's parts
  // (the 3 of u_intensity_rgb, or the 4 of the others), which is said.
  bool beyond;
};

TEST_F(RoiColoursTest, TheRegionsKeysAreTheModelsByteForByte) {
  const Volume source = MakeVolume("source", Spec(8, 8, 4, 4, 1, "uint16", 21));
  ASSERT_TRUE(OpenPair(source, std::nullopt));
  const std::vector<CopyCase> cases = {
      {0, {2, 0}, false}, {1, {2, 0}, false}, {2, {2, 0}, false}, {0, {3, 1, 2}, true}, {2, {1, 0, 3, 2}, true},
      {0, {3}, false},    {1, {1}, false},    {2, {0}, false},    {1, {0, 5}, true},   {0, {5}, true},
  };
  int n = 0;
  for (const CopyCase& c : cases) {
    SCOPED_TRACE("preset " + std::to_string(c.preset) + ", channels " + Listed(c.channels));
    ASSERT_NO_FATAL_FAILURE(LoadPreset(c.preset));
    const fs::path parent = m_dir / "regions";
    fs::create_directories(parent);
    ProjectIO::Project region = ProjectIO::CreateProject(VF::Path(parent.string()), "region" + std::to_string(n++));
    ASSERT_FALSE(region.GetPathToVxgFile().empty());
    const std::size_t before = m_log.Lines().size();
    ProjectExtractorReader::CopyColorsToROIProject(Project(false), region, c.preset, c.channels);
    const std::string verdict = Model("check", region.GetDBAccessor(), c.preset, Listed(c.channels));
    EXPECT_TRUE(verdict.rfind("ok", 0) == 0) << verdict;
    const std::vector<std::string> lines = m_log.Lines();
    const auto colourLine = [](const std::string& line) { return line.find("Region colours: ") != std::string::npos; };
    const bool said = std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(), colourLine);
    EXPECT_EQ(said, c.beyond) << m_log.Text();
    region.Close();
  }
}

TEST_F(RoiColoursTest, PresetsOutsideTheKeyTextWriteNothing) {
  const Volume source = MakeVolume("source", Spec(8, 8, 4, 4, 1, "uint16", 21));
  ASSERT_TRUE(OpenPair(source, std::nullopt));
  ASSERT_NO_FATAL_FAILURE(LoadPreset(0));
  for (const int preset : {-1, 14}) {
    SCOPED_TRACE(preset);
    const fs::path parent = m_dir / "outside";
    fs::create_directories(parent);
    ProjectIO::Project region =
        ProjectIO::CreateProject(VF::Path(parent.string()), "region" + std::to_string(preset + 1));
    ProjectIO::DBAccessor database = region.GetDBAccessor();
    const auto keys = [&database] {
      std::vector<std::string> found;
      for (ProjectIO::DBIterator it(database, ""); it.IsValid(); it.Next()) found.push_back(it.GetKey());
      return found;
    };
    const std::vector<std::string> before = keys();
    ProjectExtractorReader::CopyColorsToROIProject(Project(false), region, preset, {1, 0});
    EXPECT_EQ(keys(), before);
    EXPECT_TRUE(m_log.Has("Region colours: shader preset " + std::to_string(preset) + " is not one of 0 to 13"));
    region.Close();
  }
}

// As a host makes a region's project: the extractor converted with the
// channel list, then the colours copied. Opened in the application, the
// region shows the source's colours in its own channel order.
TEST_F(RoiColoursTest, AnOpenedRegionShowsTheSourcesColoursInItsChannelOrder) {
  const Volume source = MakeVolume("source", Spec(8, 8, 4, 4, 1, "uint16", 21));
  ASSERT_TRUE(OpenPair(source, std::nullopt));
  ASSERT_NO_FATAL_FAILURE(LoadPreset(0));
  const std::vector<int> channels = {2, 0, 3};
  static_cast<BaseProject*>(Project(false))->GetROIManager()->SetRoiBB(glm::vec3(-3.0f), glm::vec3(3.0f, 3.0f, 1.0f),
                                                                       false);
  const fs::path parent = m_dir / "regions";
  fs::create_directories(parent);
  {
    DataProvider reader = GetProjectExtractorDataProvider(m_core);
    reader.SetIncludedChannels(channels);
    ProjectIO::Project region = ProjectIO::CreateProject(VF::Path(parent.string()), "region");
    ASSERT_NO_FATAL_FAILURE(ConvertAsHostsDo(reader, region));
    ProjectExtractorReader::CopyColorsToROIProject(Project(false), region, 0, channels);
    region.Close();
  }
  const std::vector<int> colours = {1, 3, 5, 6};
  m_driver->GetApp().CloseOpenedProject();
  ASSERT_TRUE(OpenPair(Volume{(parent / "region" / "region.vxg").string(), ""}, std::nullopt));
  VoxelProject* opened = Project(false);
  ASSERT_EQ(opened->GetChannelCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(static_cast<int>(opened->GetColorIdForChannel(i)), colours[static_cast<std::size_t>(channels[i])])
        << "channel " << i;
  }
}


// The shipped render schemes, which the tests above replace with their own.
class RoiPictureTest : public CombinedReaderTest {
 protected:
  void SetUp() override {
    CombinedReaderTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml")) << m_log.Text();
  }

  // The current project drawn off screen from a fixed eye, once its bricks
  // are all in, with the same maximum-intensity settings whatever it loaded;
  // the per-channel settings and the colours stay the project's own.
  Raster Picture() {
    VoxelProject* project = Project(false);
    m_core->GetRoom()->SetRoomVisibleState(false);
    RenderSchemes* schemes = project->GetRenderSchemes();
    RenderSchemes::Render* render = schemes->GetCurrentRender();
    if (render == nullptr || render->GetName() != "Volume") {
      ADD_FAILURE() << "the current render is not the volume render";
      return Raster();
    }
    render->EnableOption("JITTER", false, false);
    render->EnableOption("MAXPROJECTION", true, true);
    // Each channel in its own colour, as a project of several opens.
    render->EnableOption("COLORRGB", true, false);
    return SettledPicture(glm::vec3(0.05f, -0.55f, 0.2f), k_size);
  }

  static constexpr int k_size = 64;
};

// What a user sees of the copy: the source's region, converted with its
// channels in another order and its colours copied for a preset, opened in
// the application with that preset, draws as the source draws. Each source
// channel has a colour and a window of its own, so a colour or a window
// left in the source's order shows.
TEST_F(RoiPictureTest, AnOpenedRegionWithThePresetDrawsAsItsSource) {
  ScreenshotSettings settings;
  const Volume source = MakeVolume("picturesource", Spec(8, 8, 4, 3, 1, "uint16", 33));
  const std::vector<int> channels = {2, 0, 1};
  const fs::path parent = m_dir / "pictureregions";
  fs::create_directories(parent);
  for (const int preset : {0, 2}) {
    SCOPED_TRACE("preset " + std::to_string(preset));
    ASSERT_TRUE(OpenPair(source, std::nullopt));
    VoxelProject* project = Project(false);
    project->SetShaderPreset(preset);
    project->GetRenderSchemes()->ActivateRender(0);
    const VoxelProject::Colors colours[] = {VoxelProject::Red, VoxelProject::Green, VoxelProject::Blue};
    for (int channel = 0; channel < 3; ++channel) project->SetColorIdForChannel(channel, colours[channel]);
    RenderSchemes::Render::Vec4Uniform* high = project->GetRenderSchemes()->GetCurrentRender()->GetVec4Uniform(
        "RGBA Window High");
    ASSERT_NE(high, nullptr);
    high->value = glm::vec4(0.9f, 0.45f, 0.2f, 1.0f);
    project->SaveShaderSettings();
    const Raster want = Picture();
    ASSERT_TRUE(want.Valid());

    static_cast<BaseProject*>(project)->GetROIManager()->SetRoiBB(glm::vec3(-4.0f, -4.0f, -2.0f),
                                                                  glm::vec3(4.0f, 4.0f, 2.0f), false);
    const std::string name = "picture" + std::to_string(preset);
    {
      DataProvider reader = GetProjectExtractorDataProvider(m_core);
      reader.SetIncludedChannels(channels);
      ProjectIO::Project region = ProjectIO::CreateProject(VF::Path(parent.string()), name);
      ASSERT_NO_FATAL_FAILURE(ConvertAsHostsDo(reader, region));
      ASSERT_EQ(region.GetBlockSize(), glm::ivec3(8, 8, 4));
      ProjectExtractorReader::CopyColorsToROIProject(project, region, preset, channels);
      region.Close();
    }
    m_driver->GetApp().CloseOpenedProject();
    ASSERT_TRUE(OpenPair(Volume{(parent / name / (name + ".vxg")).string(), ""}, std::nullopt));
    VoxelProject* opened = Project(false);
    EXPECT_TRUE(opened->HasShaderPreset(preset));
    opened->SetShaderPreset(preset);
    const Raster got = Picture();
    ASSERT_TRUE(got.Valid());
    ASSERT_EQ(got.GetSize(), want.GetSize());
    ASSERT_EQ(got.GetDataType(), Raster::RGB8);

    // The same picture, within a step of rounding; and one worth comparing,
    // where more than one channel's colour shows.
    int worst = 0;
    int mixed = 0;
    for (int y = 0; y < k_size; ++y) {
      const std::uint8_t* a = want.GetScanLinePtr(y, 0);
      const std::uint8_t* b = got.GetScanLinePtr(y, 0);
      for (int x = 0; x < 3 * k_size; ++x) worst = std::max(worst, std::abs(int(a[x]) - int(b[x])));
      for (int x = 0; x < k_size; ++x) {
        const int lit = (a[3 * x] > 40) + (a[3 * x + 1] > 40) + (a[3 * x + 2] > 40);
        mixed += lit >= 2 ? 1 : 0;
      }
    }
    EXPECT_LE(worst, 2);
    EXPECT_GT(mixed, k_size * k_size / 20) << "the source's picture shows too little to compare";
  }
}

}  // namespace
}  // namespace DriverTest
