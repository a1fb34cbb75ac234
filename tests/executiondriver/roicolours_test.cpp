// The colour copy into a region's project: a source project opened in the
// application with preset keys written by plyvel, its colours and render
// settings copied for channel lists, the region's keys read back by plyvel
// against a Python model of the copy, presets outside the key text, and the
// region converted, copied and opened in the application with the source's
// colours in the region's channel order.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "combinedreadersupport.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/readers/openprojects/projectextractorreader.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectio.h"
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

}  // namespace
}  // namespace DriverTest
