// The volume histogram read-back (its CPU half; a GL context only for the
// project in the scene) against scripts/histogram_oracle.py
// (a numpy port of the read-back and of the generalised histogram threshold):
// normalisation, the display stretch, averages, porosity, automatic window
// and threshold, the intensity list, and what follows modes 1 and 2 (the
// render's sliders, the volume menu's refresh, the message to the other
// users).
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "core/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/menustates.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "octreedriveranalysisaccess.h"
#include "octreedrivertestaccess.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/glcontext.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vfopengl.h"
#include "support/narrationplayerprobe.h"

namespace {

using Render = RenderSchemes::Render;

// A session with its menu state machine added on construction, because the menu test pushes states
// onto it and reads the front one back.
class MenuCore : public TestSupport::SessionCore {
 public:
  MenuCore() { AddMenuStateMachine(); }
};

// Writes the input to a file, feeds it to the script on standard input and parses everything the
// script prints as one JSON value. An empty command runs the read-back port; "threshold" runs the
// threshold port alone. A failed run or unparsable output is reported together with the script's
// output, and the value is still returned.
Json::Value RunOracle(const Json::Value& input, const std::string& command = "") {
  TestSupport::TempDir dir;
  // The directory object lives to the end of the function, so the file is still there when the
  // script reads it.
  const std::string file = (dir.Path() / "cases.json").string();
  const std::string text = Json::writeString(Json::StreamWriterBuilder(), input);
  FILE* out = fopen(file.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), out);
  fclose(out);
  std::string output;
  const std::string run = std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_TEST_SCRIPTS_DIR + "/histogram_oracle.py " +
                          command + " < " + TestSupport::ShellQuote(file);
  EXPECT_EQ(TestSupport::RunCommand(run, &output), 0) << output;
  Json::Value result;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  EXPECT_TRUE(reader->parse(output.data(), output.data() + output.size(), &result, &errors)) << output;
  return result;
}

// Appends a slider whose limits are -4 and 1. For a vec2 the one-argument constructor sets both
// components, so both ends of a range share these limits, and the start values used below lie
// within them.
template <typename T>
void AddSlider(std::vector<Render::SliderUniform<T>>& sliders, const char* name, T value) {
  Render::SliderUniform<T> s;
  s.name = name;
  s.uniform = std::string("u_") + name;
  s.value = value;
  s.min = T(-4.0f);
  s.max = T(1.0f);
  sliders.push_back(s);
}

// Shapes of test data, including the degenerate ones. "empty" has no counts at all, "oneBin" has
// counts in bin 77 alone, and "allZero" has counts in bin 0 alone, so its counters are not all
// zero: it stands for voxels that all have the value 0.
enum class Shape { random, bimodal, unimodal, empty, oneBin, allZero };

// Counters of `items` items for `channels` channels of `bins` bins.
std::vector<std::uint32_t> MakeCounters(Shape shape, int items, int channels, int bins, std::mt19937& random) {
  // The histograms come first, followed by one extra value per item. Three items of one channel
  // with 256 bins take 3 * 256 + 3 = 771 entries.
  std::vector<std::uint32_t> counters(static_cast<std::size_t>(items) * channels * bins + items, 0u);
  std::uniform_int_distribution<int> small(0, 40);
  for (int i = 0; i < items; ++i)
    for (int c = 0; c < channels; ++c)
      for (int b = 0; b < bins; ++b) {
        std::uint32_t v = 0;
        switch (shape) {
          // This shape alone draws from the generator, so adding or moving a random case changes
          // the data of the random cases after it.
          case Shape::random: v = static_cast<std::uint32_t>(small(random)); break;
          case Shape::bimodal: {
            // Two peaks: the lower one moves up 7 bins per channel (60, 67, 74), so mixed-up
            // channels give different results, while the upper one stays at 190. Bin 0 gets 3000
            // more, far above either peak, as a large share of zero voxels would give.
            const double a = std::exp(-std::pow((b - 60 - 7 * c) / 12.0, 2)), d = std::exp(-std::pow((b - 190) / 20.0, 2));
            v = static_cast<std::uint32_t>(900 * a + 500 * d) + (b == 0 ? 3000u : 0u);
            break;
          }
          // A single peak of 800 at bin 120; at bin 150 it has fallen to 800 / e, cut down to 294.
          case Shape::unimodal: v = static_cast<std::uint32_t>(800 * std::exp(-std::pow((b - 120) / 30.0, 2))); break;
          case Shape::empty: v = 0; break;
          case Shape::oneBin: v = b == 77 ? 1000u : 0u; break;
          case Shape::allZero: v = b == 0 ? 500u : 0u; break;
        }
        // Bins run fastest, then channels, then items. Bin 5 of channel 2 of item 1, with three
        // channels of 256 bins, is at (1 * 3 + 2) * 256 + 5 = 1285.
        counters[(static_cast<std::size_t>(i) * channels + c) * bins + b] = v;
      }
  // The values behind the histograms differ from item to item (17, 34, 51, ...), so taking the
  // wrong item's value shows in the result.
  for (int i = 0; i < items; ++i) counters[static_cast<std::size_t>(items) * channels * bins + i] = 17u * (i + 1);
  return counters;
}

Json::Value ToJson(const std::vector<std::uint32_t>& values) {
  Json::Value list(Json::arrayValue);
  for (const std::uint32_t v : values) list.append(v);
  return list;
}
// A float widens to the double of a JSON number without loss, so the script starts from the value
// the driver is given.
Json::Value ToJson(const std::vector<float>& values) {
  Json::Value list(Json::arrayValue);
  for (const float v : values) list.append(v);
  return list;
}

// Feeds made-up counters straight to the driver's read-back and looks at what it leaves in the
// driver, the render's sliders, the menus and the client. Open builds a one-brick project with
// everything around it; Run then makes a request and hands over the counters for it. The brick's
// voxels play no part in the numbers.
class HistogramReadBackTest : public TestSupport::GlTest {
 protected:
  // May be called again within a test, as the table of modes does for each case: it first takes
  // down the previous project, then builds a new one from nothing.
  void Open(int channels, bool attached = false) {
    // The driver lets go of the project's ROI manager before it goes.
    m_driver.reset();
    // The core is given a plain pointer to the voxel project, so it must drop it before the
    // project is destroyed.
    m_core.SetCurrentProject(nullptr);
    m_voxelProject.reset();
    // A new folder for each call (p0, p1, ...), so that a project is not created over an earlier
    // one.
    m_folder = m_dir.Path() / ("p" + std::to_string(m_runs++));
    std::filesystem::create_directories(m_folder);
    ProjectIO::Project project = ProjectIO::CreateProject(m_folder, "histogram");
    project.SetUnpaddedImageDimensions(glm::ivec3(16));
    project.Init(ProjectIO::UINT8, static_cast<ProjectIO::Channels>(channels), glm::ivec3(16), 1, 0);
    // Indexed by channel count less one, so the count must be 1 to 4: three channels pick RGB8.
    const Raster::DataType types[] = {Raster::R8, Raster::RG8, Raster::RGB8, Raster::RGBA8};
    Raster root = Raster::ConstructEmpty(types[channels - 1], glm::ivec3(16));
    MemoryReservation reservation = project.GetReserver().MakeReservation(root.GetDataSize());
    project.AddBlock(std::move(root), 0, 0, std::move(reservation), true);
    project.FinilizeConversion();
    project.Close();
    m_project = ProjectIO::OpenProject(m_folder / "histogram");
    ASSERT_EQ(static_cast<int>(m_project.GetChannelCount()), channels);
    // Leaves one render in the list, so the current render is sure to be the one that gets the
    // sliders below. TearDown empties the list again.
    GetSchemeRenders().assign(1, Render("histogram test", "", "", ""));
    m_schemes = std::make_unique<RenderSchemes>();
    Render* render = m_schemes->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    // The two sliders start from different values, which lets the tests tell an untouched slider
    // from one that was written, or from one that received the other's range.
    AddSlider(render->GetVect2(), "Window", glm::vec2(-1.0f, -0.5f));
    AddSlider(render->GetVect2(), "Threshold", glm::vec2(-2.0f, -0.25f));
    m_voxelProject = std::make_unique<VoxelProject>(&m_core);
    m_core.SetCurrentProject(m_voxelProject.get());
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), nullptr, &m_core, attached,
                   attached ? nullptr : m_voxelProject->GetROIManager());
    // The same fractions go to the script as "saturation"; the two must be changed together.
    m_driver->SetAutoWindowSaturatedPercentage(glm::vec2(0.01f, 0.02f));
    // The project in the scene builds its drawables without the programs
    // of a full start; what it leaves behind is not the read-back's.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  // Members are destroyed only after this function has returned, so the driver and the voxel
  // project are released here by hand, ahead of the base class's own tear-down.
  void TearDown() override {
    m_driver.reset();
    m_core.SetCurrentProject(nullptr);
    m_voxelProject.reset();
    GetSchemeRenders().clear();
    GlTest::TearDown();
  }

  // The request comes first, because the read-back works in the mode then pending. A request
  // already pending keeps its mode: after a run in mode 1 or 2 a plain histogram is pending, and
  // the next call serves that, whatever mode it passes. `volumes` needs one entry for each item in
  // the counters.
  void Run(int mode, std::vector<float> volumes, const std::vector<std::uint32_t>& counters) {
    m_driver->SetCreateHistogram(true, mode, false);
    OctreeDriverMaskEditTestAccess(*m_driver).SetVolumes(std::move(volumes));
    m_driver->ProcessHistogramCounters(counters);
  }

  TestSupport::TempDir m_dir;
  std::filesystem::path m_folder;
  int m_runs = 0;
  ProjectIO::Project m_project;
  // The driver receives pointers to the transformation, the core, the schemes and the voxel
  // project's ROI manager. Members are destroyed in reverse order, so it has to stay declared
  // after all of them.
  UserCoordinateFrameTransformation m_transformation;
  MenuCore m_core;
  std::unique_ptr<RenderSchemes> m_schemes;
  std::unique_ptr<VoxelProject> m_voxelProject;
  std::unique_ptr<OctreeDriver> m_driver;
};

// One row of the table. Mode 0 is the plain histogram, 1 the automatic window, 2 the automatic
// threshold and 3 the list of intensities.
struct ReadBackCase {
  const char* name;
  int channels;
  int mode;
  int items;
  Shape shape;
};

TEST_F(HistogramReadBackTest, EveryModeMatchesTheNumpyPort) {
  const ReadBackCase cases[] = {
      {"plain, one channel", 1, 0, 3, Shape::random},   {"plain, three channels", 3, 0, 4, Shape::bimodal},
      {"plain, empty", 1, 0, 2, Shape::empty},          {"plain, no items", 1, 0, 0, Shape::empty},
      {"window, one channel", 1, 1, 3, Shape::bimodal}, {"window, unimodal", 1, 1, 2, Shape::unimodal},
      {"window, all in bin 0", 1, 1, 2, Shape::allZero}, {"window, empty", 1, 1, 1, Shape::empty},
      {"window, one bin", 1, 1, 2, Shape::oneBin},      {"window, three channels", 3, 1, 2, Shape::bimodal},
      {"threshold, bimodal", 1, 2, 3, Shape::bimodal},  {"threshold, unimodal", 1, 2, 2, Shape::unimodal},
      {"threshold, all in bin 0", 1, 2, 1, Shape::allZero}, {"threshold, empty", 1, 2, 1, Shape::empty},
      {"threshold, one bin", 1, 2, 1, Shape::oneBin},   {"threshold, two channels", 2, 2, 2, Shape::bimodal},
      {"intensities", 1, 3, 2, Shape::random},
  };
  // A fixed seed, so a case that fails does so again with the same data.
  std::mt19937 random(43);
  std::uniform_real_distribution<float> volume(0.001f, 0.5f);
  for (const ReadBackCase& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.channels);
    // The intensity list needs a bin for every 16-bit value; the other modes work on 256 bins.
    const int bins = c.mode == 3 ? 65536 : 256;
    std::vector<std::uint32_t> counters = MakeCounters(c.shape, c.items, c.channels, bins, random);
    if (c.mode == 3) {
      // Sparse intensities, 0 among them.
      std::fill(counters.begin(), counters.end() - c.items, 0u);
      // Item 0 holds both ends of the 16-bit range, and item 1 alone holds 4000 (index 65536 +
      // 4000), so the list is right only if it is gathered over all items.
      for (const int b : {0, 1, 300, 65535}) counters[static_cast<std::size_t>(b)] = 5u;
      counters[static_cast<std::size_t>(bins) + 4000] = 1u;
    }
    std::vector<float> volumes;
    for (int i = 0; i < c.items; ++i) volumes.push_back(volume(random));
    Json::Value input(Json::arrayValue);
    Json::Value one;
    one["counters"] = ToJson(counters);
    one["volumes"] = ToJson(volumes);
    one["channels"] = c.channels;
    one["mode"] = c.mode;
    one["saturation"].append(0.01);
    one["saturation"].append(0.02);
    input.append(one);
    const Json::Value expected = RunOracle(input)[0];
    Run(c.mode, volumes, counters);

    // An absolute and a relative part: a porosity of 40 may be off by 0.00041, one near 0 by
    // 0.00001.
    EXPECT_NEAR(m_driver->GetPorosity(), expected["porosity"].asDouble(), 1e-5 + 1e-5 * std::fabs(expected["porosity"].asDouble()));
    Render* render = m_schemes->GetCurrentRender();
    if (c.mode == 0) {
      const std::vector<float> histogram = m_driver->GetHistogram();
      // Four values per bin whatever the channel count, stored bin by bin: channel 1 of bin 2 is
      // at 2 * 4 + 1 = 9.
      ASSERT_EQ(histogram.size(), 256u * 4);
      for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 4; ++k)
          ASSERT_NEAR(histogram[static_cast<std::size_t>(b) * 4 + k], expected["histogram"][b][k].asDouble(), 1e-5)
              << "bin " << b << " channel " << k;
      for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(m_driver->GetAverageIntensities()[k], expected["averages"][k].asDouble(), 1e-3) << k;
      EXPECT_TRUE(m_driver->GetIsHistogramReady());
      EXPECT_FALSE(m_driver->GetCreateHistogram());
    } else if (c.mode == 1) {
      const glm::vec2 window = render->GetVec2Uniform("Window")->GetShaderValue();
      EXPECT_NEAR(window.x, expected["window"][0].asDouble(), 1e-5);
      EXPECT_NEAR(window.y, expected["window"][1].asDouble(), 1e-5);
      // The empty, all-in-bin-0 and one-bin cases pass through here as well, and even they must
      // give finite bounds.
      EXPECT_TRUE(std::isfinite(window.x) && std::isfinite(window.y));
      // An exact comparison of the raw slider value is right here, since this mode must not write
      // it at all.
      EXPECT_EQ(render->GetVec2Uniform("Threshold")->value, glm::vec2(-2.0f, -0.25f)) << "the threshold stays";
    } else if (c.mode == 2) {
      const glm::vec2 threshold = render->GetVec2Uniform("Threshold")->GetShaderValue();
      EXPECT_NEAR(threshold.x, expected["threshold"][0].asDouble(), 1e-5);
      EXPECT_NEAR(threshold.y, expected["threshold"][1].asDouble(), 1e-6);
      EXPECT_EQ(render->GetVec2Uniform("Window")->value, glm::vec2(-1.0f, -0.5f)) << "the window stays";
    } else {
      std::vector<std::uint16_t> wanted;
      for (const Json::Value& v : expected["intensities"]) wanted.push_back(static_cast<std::uint16_t>(v.asInt()));
      // Compares order as well as content with the script's list.
      EXPECT_EQ(m_driver->GetIntensityList(), wanted);
      EXPECT_TRUE(m_driver->GetIsIntensityListReady());
      EXPECT_FALSE(m_driver->GetCreateHistogram());
      // The voxel project is new for each case, so its record holds no calls from earlier ones.
      const auto& calls = m_voxelProject->GetCalls();
      EXPECT_EQ(std::count(calls.begin(), calls.end(), VoxelProject::Call::CreateMeshByIntensity), 1);
    }
    // Unlike modes 0 and 3, these leave a request behind: they set a slider, and the histogram
    // itself is still to be made.
    if (c.mode == 1 || c.mode == 2) {
      // A plain histogram follows on the next draw.
      EXPECT_TRUE(m_driver->GetCreateHistogram());
      EXPECT_EQ(m_driver->GetHistogramMode(), 0);
      EXPECT_FALSE(m_driver->GetIsHistogramReady());
    }
  }
}

TEST_F(HistogramReadBackTest, GeneralizedThresholdMatchesThePythonPort) {
  // Hand-made edge cases: no bins, one bin, nothing counted, all bins equal, and a single peak.
  std::vector<std::vector<double>> cases = {{}, {5.0}, {0.0, 0.0}, {1.0, 1.0, 1.0, 1.0}, {0.0, 10.0, 0.0}};
  std::mt19937 random(7);
  for (const Shape shape : {Shape::bimodal, Shape::unimodal, Shape::oneBin, Shape::empty, Shape::random}) {
    const std::vector<std::uint32_t> counters = MakeCounters(shape, 1, 1, 256, random);
    // Leaves out bin 0 and the extra value at the end, so 255 counts remain and the 3000 added to
    // the bimodal shape's bin 0 does not take part.
    cases.emplace_back(counters.begin() + 1, counters.begin() + 256);
  }
  // Normalised counts, as the threshold mode hands them over.
  std::vector<double> normalised = cases[5];
  double sum = 0.0;
  for (const double v : normalised) sum += v;
  for (double& v : normalised) v /= sum;
  cases.push_back(normalised);
  Json::Value input(Json::arrayValue);
  for (const auto& counts : cases) {
    Json::Value list(Json::arrayValue);
    for (const double v : counts) list.append(v);
    input.append(list);
  }
  const Json::Value expected = RunOracle(input, "threshold");
  ASSERT_EQ(expected.size(), cases.size());
  // Thresholds are bin indices, so they must agree exactly, with no tolerance.
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(OctreeDriver::GeneralizedHistogramThreshold(cases[i]), expected[static_cast<int>(i)].asInt()) << "case " << i;
  EXPECT_EQ(OctreeDriver::GeneralizedHistogramThreshold({}), 0);
  EXPECT_EQ(OctreeDriver::GeneralizedHistogramThreshold({3.0}), 0);
}

TEST_F(HistogramReadBackTest, AutomaticModesRefreshOnlyTheVolumeMenuAndTellTheOtherUsersOnce) {
  Open(1);
  std::mt19937 random(1);
  const std::vector<std::uint32_t> counters = MakeCounters(Shape::bimodal, 2, 1, 256, random);
  MenuStateMachine* menus = m_core.GetMenuStateMachine();
  MultiplayerClient* client = m_core.GetMultiplayerClient();

  // No menu at all, then another menu on top: nothing to refresh.
  Run(1, {0.1f, 0.2f}, counters);
  // The volume menu lies under the help menu, so it is on the stack but not in front while the
  // next modes run.
  menus->PushState<DenseVoxelActionMenuState>();
  menus->PushState<HelpMenuState>();
  m_driver->SetCreateHistogram(false, 0, false);  // ignored: the plain histogram is pending
  EXPECT_EQ(m_driver->GetHistogramMode(), 0);
  // Without this run the plain request would still be pending, and the one below would be served
  // as mode 0 instead of 2.
  Run(0, {0.1f, 0.2f}, counters);  // serves the pending plain histogram
  Run(2, {0.1f, 0.2f}, counters);
  menus->PopState();
  // Null if the help menu were still in front.
  auto* volumeMenu = dynamic_cast<DenseVoxelActionMenuState*>(menus->GetFrontState());
  ASSERT_NE(volumeMenu, nullptr);
  // The menu's own first build at its opening; the covered modes add none.
  const int opened = volumeMenu->GetRebuildCount();
  EXPECT_EQ(opened, 1);

  // Clears the plain request left by the covered mode 2, so that the mode 1 below is accepted.
  Run(0, {0.1f, 0.2f}, counters);
  // The runs above may have sent messages of their own, so only the increase from here on is
  // checked.
  const std::size_t sentBefore = client->GetSentShaderUniforms().size();
  Run(1, {0.1f, 0.2f}, counters);
  EXPECT_EQ(volumeMenu->GetRebuildCount(), opened + 1);
  ASSERT_EQ(client->GetSentShaderUniforms().size(), sentBefore + 1);
  const std::string text = client->GetSentShaderUniforms().back();
  EXPECT_EQ(text.find('\n'), std::string::npos) << "written compactly";
  Json::Value sent;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &sent, &errors)) << text;
  // Compared after parsing, against the render as it is now: the message has to carry the whole
  // render with the new window already in it.
  EXPECT_EQ(sent, m_schemes->GetCurrentRender()->Serialize());
  EXPECT_TRUE(client->GetSentAttachedShaderUniforms().empty());

  // While a narration plays the render is not sent; the menu still refreshes.
  Run(0, {0.1f, 0.2f}, counters);
  NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), 2);
  Run(2, {0.1f, 0.2f}, counters);
  NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), 0);
  // One refresh for the mode 1 run and one for the mode 2 run; the plain runs between them add
  // none.
  EXPECT_EQ(volumeMenu->GetRebuildCount(), opened + 2);
  EXPECT_EQ(client->GetSentShaderUniforms().size(), sentBefore + 1);
}

// The counterpart of the test above for a driver opened as attached: the message count of the main
// project must stay and that of the attached one must rise by one.
TEST_F(HistogramReadBackTest, TheAttachedProjectsRenderGoesToItsOwnMessage) {
  Open(1, true);
  std::mt19937 random(2);
  MultiplayerClient* client = m_core.GetMultiplayerClient();
  const std::size_t plain = client->GetSentShaderUniforms().size();
  const std::size_t attached = client->GetSentAttachedShaderUniforms().size();
  // The driver is new and has nothing pending, so mode 2 is taken at once.
  Run(2, {0.3f}, MakeCounters(Shape::bimodal, 1, 1, 256, random));
  EXPECT_EQ(client->GetSentShaderUniforms().size(), plain);
  EXPECT_EQ(client->GetSentAttachedShaderUniforms().size(), attached + 1);
}

TEST_F(HistogramReadBackTest, SaturationsThatLeaveNoWindowAreLimited) {
  Open(1);
  // In the rows that change, both ends take the smaller of the two values: 0.7 and 0.4 become 0.4
  // twice, 0 and 1 become 0 twice. Half and half adds up to 1 as well and comes out as it went in.
  const struct {
    glm::vec2 in;
    glm::vec2 out;
  } cases[] = {{{0.7f, 0.4f}, {0.4f, 0.4f}},
               {{0.01f, 0.02f}, {0.01f, 0.02f}},
               {{0.5f, 0.5f}, {0.5f, 0.5f}},
               {{0.0f, 1.0f}, {0.0f, 0.0f}}};
  for (const auto& c : cases) {
    m_driver->SetAutoWindowSaturatedPercentage(c.in);
    EXPECT_EQ(m_driver->GetAutoWindowSaturation(), c.out);
  }
}

TEST_F(HistogramReadBackTest, ASecondRequestWhileOneIsPendingIsIgnoredModeAndAll) {
  Open(1);
  // Differs from the second request in both mode and mask statistics, so taking over either one
  // would be noticed.
  m_driver->SetCreateHistogram(true, 2, true);
  m_driver->SetCreateHistogram(true, 3, false);
  EXPECT_EQ(m_driver->GetHistogramMode(), 2);
  EXPECT_TRUE(m_driver->GetHistogramWithMaskStatistics());
  m_driver->ResetHistogram();
  EXPECT_EQ(m_driver->GetHistogram(), std::vector<float>(256 * 4, 0.0f));
  // In this one-channel project the first average is reset to 0 and the other three to -1.
  EXPECT_EQ(m_driver->GetAverageIntensities(), glm::vec4(0.0f, -1.0f, -1.0f, -1.0f));
}

}  // namespace
