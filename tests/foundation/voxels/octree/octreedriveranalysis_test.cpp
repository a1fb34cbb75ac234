// The analysis passes on a real GL context over the bricks of a draw list:
// histograms of one and three channels (256 and 65,536 bins), channel
// colocalisation, mask counting over mask bricks from a Python-written mask
// file, and the order and lifetime of requests. Expectations come from
// scripts/analysis_oracle.py (numpy models of docs/analysispasses.md) over
// the bricks' raw data.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "core/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "maskscriptrun.h"
#include "octreedriveranalysisaccess.h"
#include "octreedrivertestaccess.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "raycaster/raycaster.h"
#include "support/logcapture.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

using MaskScripts::ParseLines;
using MaskScripts::RunScript;
using Render = RenderSchemes::Render;

// Each test calls Open to build a fresh octree project of a root and eight children, queues
// requests through the driver's setters, then calls RunAnalysisPasses and compares the driver's
// results with the script's output. Open gives both sides the same samples: it uploads the child
// bricks to the driver and writes them to raw files whose quoted paths collect in m_raws. A
// request stays pending until a run can serve it, and a run serves one pass, so a test with two
// requests calls RunAnalysisPasses twice. Tests that open several projects drop the driver, the
// core's current project and the voxel project, in that order, before the next Open.
constexpr int k_edge = 16;
// Height 1: the root and its eight children, each child's voxel 1/16 of a
// local unit on every axis.
constexpr float k_childVoxelVolume = (1.0f / 16) * (1.0f / 16) * (1.0f / 16);
// Node 0, the root, is left out: the children alone cover the volume, and they share one voxel
// size, so a single voxel volume serves the whole list.
const std::vector<int> k_children = {1, 2, 3, 4, 5, 6, 7, 8};

// Holds everything the driver is given pointers to, so that these objects outlive it, together
// with the files that the Python models read.
class AnalysisPassTest : public MaskScripts::MaskGlTest {
 protected:
  // The order matters. The driver was initialised with pointers to the schemes, the renderer, the
  // core and the voxel project's ROI manager, so it goes first. The core must let go of the voxel
  // project before that is destroyed. The list of scheme renders is shared beyond this fixture and
  // is emptied so that the next test starts without this one's entry.
  void TearDown() override {
    m_driver.reset();
    m_core.SetCurrentProject(nullptr);
    m_voxelProject.reset();
    GetSchemeRenders().clear();
    MaskGlTest::TearDown();
  }

  // Leaves a driver ready to run passes: a project converted, closed and reopened, a mask file,
  // one render with a "Threshold" slider, and random data in the eight children. The root gets no
  // data on the driver, which the profile test relies on. Channels must lie in 1 to 4, because the
  // value minus one indexes the table of raster types.
  void Open(int channels, glm::vec2 threshold = glm::vec2(0.0f, 1.0f)) {
    m_channels = channels;
    // A new folder per call, p0, p1 and so on, keeps a test that opens twice from writing over its
    // earlier project.
    m_folder = m_dir.Path() / ("p" + std::to_string(m_runs++));
    std::filesystem::create_directories(m_folder);
    ProjectIO::Project project = ProjectIO::CreateProject(m_folder, "analysis");
    // Two bricks of 16 along each axis give 32 voxels, which is what makes the tree one root with
    // eight children.
    project.SetUnpaddedImageDimensions(glm::ivec3(2 * k_edge));
    project.Init(ProjectIO::UINT16, static_cast<ProjectIO::Channels>(channels), glm::ivec3(k_edge), 1, 1);
    const Raster::DataType types[] = {Raster::R16, Raster::RG16, Raster::RGB16, Raster::RGBA16};
    for (int node = 0; node < 9; ++node) {
      Raster brick = Raster::ConstructEmpty(types[channels - 1], glm::ivec3(k_edge));
      // The size is read here because the next statement moves the brick away.
      MemoryReservation reservation = project.GetReserver().MakeReservation(brick.GetDataSize());
      project.AddBlock(std::move(brick), 0, node, std::move(reservation), true);
    }
    project.FinilizeConversion();
    project.Close();
    // Closing and opening again means the driver works on what was stored on disk, not on the
    // state left over from the conversion.
    m_project = ProjectIO::OpenProject(m_folder / "analysis");
    m_vxk = std::string(m_project.GetPathToVxkFile());
    RunScript("mask_downsample_oracle.py", "write " + TestSupport::ShellQuote(m_vxk) +
                                               " 16 16 16 1 1 8 0:0 0:1 0:2 0:3 0:4 0:5 0:6 0:7 0:8");
    // Replaces whatever the shared list held with a single render, before RenderSchemes is
    // constructed, so the current render is this one and carries just the sliders that a test
    // adds.
    GetSchemeRenders().assign(1, Render("analysis test", "", "", ""));
    m_schemes = std::make_unique<RenderSchemes>();
    // The default range of 0 to 1 spans the slider fully; the colocalisation and culling tests
    // pass a narrower one.
    Render::Vec2Uniform slider;
    slider.name = "Threshold";
    slider.uniform = "u_threshold";
    slider.value = threshold;
    slider.max = glm::vec2(1.0f);
    m_schemes->GetCurrentRender()->GetVect2().push_back(slider);
    m_voxelProject = std::make_unique<VoxelProject>(&m_core);
    m_core.SetCurrentProject(m_voxelProject.get());
    m_renderer.Init(4, 4);
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, &m_core, false,
                   m_voxelProject->GetROIManager());
    // OpenGL may hold several error flags and returns one per call, so the loop drains those
    // raised during setup. Otherwise a later check would blame them on the test.
    while (glGetError() != GL_NO_ERROR) {
    }
    // A fixed seed per channel count makes the bricks the same in each run, for example 4301 for
    // one channel.
    std::mt19937 random(4300 + channels);
    std::uniform_int_distribution<int> value(0, 65535);
    OctreeDriverMaskEditTestAccess access(*m_driver);
    m_raws.clear();
    for (const int node : k_children) {
      Raster data = Raster::ConstructEmpty(types[channels - 1], glm::ivec3(k_edge));
      auto* samples = reinterpret_cast<std::uint16_t*>(data.GetData());
      // Brick-dependent ranges, so that the histogram has a shape.
      const int top = 4000 + 7000 * node;
      // The size is in bytes and a sample takes two, hence the division. The modulo keeps samples
      // below top: node 1 holds 0 to 10,999 and node 8 holds 0 to 59,999.
      for (std::size_t i = 0; i < data.GetDataSize() / 2; ++i)
        samples[i] = static_cast<std::uint16_t>(value(random) % top);
      // The file is written before the upload below, which moves the raster away. The stream is a
      // temporary that closes at the end of its statement, so the data is on disk before a script
      // starts.
      const std::string path = (m_folder / ("brick" + std::to_string(node) + ".raw")).string();
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(data.GetData()), static_cast<std::streamsize>(data.GetDataSize()));
      // Each path brings its own leading space, so m_raws can be appended straight to an argument
      // string.
      m_raws += " " + TestSupport::ShellQuote(path);
      access.UploadData(node, std::move(data));
    }
    // The analysis passes work on the bricks of the draw list, so it is filled last, once the
    // children have their data.
    access.SetDrawList(k_children);
  }

  // Must build the same name as the write in Open, since the culling and profile tests hand single
  // bricks to the script by node.
  std::string RawOf(int node) const { return (m_folder / ("brick" + std::to_string(node) + ".raw")).string(); }

  TestSupport::TempDir m_dir;
  std::filesystem::path m_folder;
  int m_runs = 0;
  int m_channels = 1;
  ProjectIO::Project m_project;
  std::string m_vxk;
  // The quoted paths of the child bricks in the order of k_children, rebuilt by each Open.
  std::string m_raws;
  // Shared with the driver; the profile test reads its bounding box to tell the script where the
  // volume lies.
  UserCoordinateFrameTransformation m_transformation;
  TestSupport::SessionCore m_core;
  std::unique_ptr<RenderSchemes> m_schemes;
  std::unique_ptr<VoxelProject> m_voxelProject;
  DenseVoxelRenderer m_renderer;
  // Declared last, so it is also destroyed first if TearDown does not run to its end.
  std::unique_ptr<OctreeDriver> m_driver;
};

// Nine significant digits carry a float through text without loss. Here 1/4096 prints as
// 0.000244140625, which is exact, so script and driver multiply by the same volume.
std::string Volume() {
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(k_childVoxelVolume));
  return text;
}

// Reads back a value that the pass left in the linked program. A name that is not an active
// uniform has location -1; that fails the test, skips the query and returns 0.
unsigned ProgramUint(VF::Shader* program, const char* name) {
  GLuint value = 0;
  const GLint location = glGetUniformLocation(program->GetProgram(), name);
  EXPECT_GE(location, 0) << name;
  if (location >= 0) glGetUniformuiv(program->GetProgram(), location, &value);
  return value;
}

TEST_F(AnalysisPassTest, HistogramsOfOneAndThreeChannelsMatchNumpy) {
  for (const int channels : {1, 3}) {
    SCOPED_TRACE(channels);
    // Open replaces the project and the schemes that the previous driver points to, so the old
    // objects are taken down first. On the first round there is nothing to drop.
    m_driver.reset();
    m_core.SetCurrentProject(nullptr);
    m_voxelProject.reset();
    Open(channels);
    m_driver->SetCreateHistogram(true, 0, false);
    m_driver->RunAnalysisPasses();
    // One block of 256 bins per channel and brick: 2,048 for one channel over eight bricks, 6,144
    // for three.
    EXPECT_EQ(ProgramUint(m_renderer.GetHistogramShader(), "u_offset"), 256u * channels * k_children.size());
    const Json::Value expected = ParseLines(RunScript(
        "analysis_oracle.py", "histogram " + std::to_string(channels) + " 0 " + Volume() +
                                  // Without "COLORRGB" only channel 0 carries the brightness.
                                  (channels == 1 ? " 1" : " 1,0,0") + m_raws))[0];
    ASSERT_TRUE(m_driver->GetIsHistogramReady());
    const std::vector<float> histogram = m_driver->GetHistogram();
    // The layout has four values per bin whatever the channel count, so bin b, channel c sits at b
    // * 4 + c.
    ASSERT_EQ(histogram.size(), 256u * 4);
    float largest = 0.0f;
    for (int b = 0; b < 256; ++b)
      for (int c = 0; c < 4; ++c) {
        ASSERT_NEAR(histogram[static_cast<std::size_t>(b) * 4 + c], expected["histogram"][b][c].asDouble(), 2e-5)
            << "bin " << b << " channel " << c;
        largest = std::max(largest, histogram[static_cast<std::size_t>(b) * 4 + c]);
      }
    EXPECT_GT(largest, 0.05f) << "a histogram of zeros proves nothing";
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(m_driver->GetAverageIntensities()[c], expected["averages"][c].asDouble(), 1e-3) << c;
    EXPECT_NEAR(m_driver->GetPorosity(), expected["porosity"].asDouble(), 1e-6);
    m_driver.reset();
  }
}

TEST_F(AnalysisPassTest, IntensityListHoldsTheRawValuesPresentButZero) {
  Open(1);
  // The 3 here has to agree with the 3 in the script's arguments below; the other tests pass 0.
  m_driver->SetCreateHistogram(true, 3, false);
  m_driver->RunAnalysisPasses();
  const Json::Value expected = ParseLines(
      RunScript("analysis_oracle.py", "histogram 1 3 " + Volume() + " 1" + m_raws))[0];
  std::vector<std::uint16_t> wanted;
  for (const Json::Value& v : expected["intensities"]) wanted.push_back(static_cast<std::uint16_t>(v.asInt()));
  EXPECT_FALSE(wanted.empty());
  // Comparing whole vectors checks the order and the absence of duplicates along with the values.
  EXPECT_EQ(m_driver->GetIntensityList(), wanted);
  EXPECT_TRUE(m_driver->GetIsIntensityListReady());
  const auto& calls = m_voxelProject->GetCalls();
  // The project must be told once that the list is ready, neither skipped nor repeated.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), VoxelProject::Call::CreateMeshByIntensity), 1);
}

TEST_F(AnalysisPassTest, ColocalisationRunsOnTheDrawAfterTheHistogramAndMatchesNumpy) {
  Open(2, glm::vec2(0.3f, 1.0f));
  // The mask tool's channels: the first against the second.
  m_voxelProject->GetROIManager()->SetColocChannels(0, 0);
  // Slot 1 takes channel 1. The "0 1" in the script's arguments names the same pair, and "0.3 0.3"
  // repeats the lower threshold passed to Open for both channels.
  m_voxelProject->GetROIManager()->SetColocChannels(1, 1);
  m_driver->SetCreateHistogram(true, 0, false);
  // Both requests are pending before the first run, which shows that the histogram goes first and
  // that colocalisation survives to the second run.
  m_driver->SetCalculateColoc(true);
  m_driver->RunAnalysisPasses();
  EXPECT_TRUE(m_driver->GetIsHistogramReady());
  EXPECT_FALSE(m_driver->GetIsColocReady()) << "one pass per draw";
  m_driver->RunAnalysisPasses();
  ASSERT_TRUE(m_driver->GetIsColocReady());
  const Json::Value expected = ParseLines(RunScript(
      "analysis_oracle.py", "coloc 2 0 1 0.3 0.3 " + Volume() + m_raws))[0];
  const std::vector<float> coefficients = m_driver->GetColocCoeff();
  ASSERT_EQ(coefficients.size(), 2u);
  EXPECT_NEAR(coefficients[0], expected[0].asDouble(), 1e-5);
  EXPECT_NEAR(coefficients[1], expected[1].asDouble(), 1e-5);
  // Bounds away from 0 and 1 keep the comparison from passing on data where the channels overlap
  // nowhere or everywhere.
  EXPECT_GT(coefficients[0], 0.05f);
  EXPECT_LT(coefficients[0], 0.95f) << "a known partial overlap";
}

TEST_F(AnalysisPassTest, CountingGivesTheMaskedVolumePerIdAsNumpyUnique) {
  Open(1);
  m_renderer.SetMaskOctreePreview(true);
  // Counting reads mask bricks as well as image bricks, so the masks of the eight drawn nodes are
  // loaded before the request.
  for (const int node : k_children) m_driver->LoadMaskBrick(node);
  m_driver->SetCountVolume(true);
  m_driver->RunAnalysisPasses();
  OctreeDriverMaskEditTestAccess access(*m_driver);
  EXPECT_FALSE(access.CountRequested());
  std::string nodes;
  for (const int node : k_children) nodes += " " + std::to_string(node);
  const Json::Value expected = ParseLines(RunScript(
      "analysis_oracle.py", "count " + TestSupport::ShellQuote(m_vxk) + " 16 16 16 1 1 8 " +
                                Volume() + nodes))[0];
  std::vector<std::uint16_t> tags;
  for (const std::string& id : expected.getMemberNames()) {
    EXPECT_NEAR(access.MaskedVolume(std::stoi(id)), expected[id].asDouble(), 1e-6) << "id " << id;
    // Id 0 has its volume compared like the others but is not expected among the masked tags.
    if (id != "0") tags.push_back(static_cast<std::uint16_t>(std::stoi(id)));
  }
  // The ids come from JSON keys, which order as text, so "10" stands before "9". Sorting as
  // numbers gives the order in which GetMaskedTags is expected to return them.
  std::sort(tags.begin(), tags.end());
  EXPECT_GT(tags.size(), 3u);
  EXPECT_EQ(m_driver->GetMaskedTags(), tags);
  const auto& calls = m_voxelProject->GetCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), VoxelProject::Call::CreateStackForMaskMVD), 1);
}

TEST_F(AnalysisPassTest, ARequestWaitsWhileNothingIsDrawn) {
  Open(1);
  OctreeDriverMaskEditTestAccess access(*m_driver);
  // With an empty list, a run must leave both requests pending instead of marking them done with
  // empty results.
  access.SetDrawList({});
  m_driver->SetCreateHistogram(true, 0, false);
  m_driver->SetCountVolume(true);
  m_driver->RunAnalysisPasses();
  EXPECT_TRUE(m_driver->GetCreateHistogram());
  EXPECT_FALSE(m_driver->GetIsHistogramReady());
  EXPECT_TRUE(access.CountRequested());
  // Once bricks are drawn the same requests are served without being made again, the histogram
  // first.
  access.SetDrawList(k_children);
  m_driver->RunAnalysisPasses();
  EXPECT_TRUE(m_driver->GetIsHistogramReady());
  EXPECT_TRUE(access.CountRequested()) << "counting waits for the next draw";
}

// A list whose counters do not fit one storage buffer runs in batches that
// do; the sums are those of one pass.
TEST_F(AnalysisPassTest, ALongListRunsInBatchesWithTheSameResult) {
  Open(1);
  m_renderer.SetMaskOctreePreview(true);
  for (const int node : k_children) m_driver->LoadMaskBrick(node);
  OctreeDriverMaskEditTestAccess access(*m_driver);
  m_driver->SetCreateHistogram(true, 0, false);
  m_driver->RunAnalysisPasses();
  // The reference results are taken before a limit is set, while the driver still uses its normal
  // buffer size.
  const std::vector<float> whole = m_driver->GetHistogram();
  const float porosity = m_driver->GetPorosity();
  m_driver->SetCountVolume(true);
  m_driver->RunAnalysisPasses();
  std::vector<float> volumes;
  for (int id = 0; id < 65536; ++id) volumes.push_back(access.MaskedVolume(id));

  // Three items of 257 counters, then two of 65,536, per buffer.
  access.LimitStorageBlock(3 * 257 * 4 + 100);
  // The limit is 3,184 bytes. Three items take 3,084 and a fourth would need 4,112, so eight
  // bricks run as 3, 3 and 2. The spare 100 bytes cover a limit that is not a multiple of the item
  // size.
  m_driver->SetCreateHistogram(true, 0, false);
  m_driver->RunAnalysisPasses();
  // Exact equality, with no tolerance: splitting the list must not change the result even in the
  // last bit.
  EXPECT_EQ(m_driver->GetHistogram(), whole);
  EXPECT_EQ(m_driver->GetPorosity(), porosity);
  // 524,288 bytes hold exactly two items, so the eight bricks take four batches. This covers the
  // case where the items fill the buffer with nothing left over.
  access.LimitStorageBlock(2 * 65536 * 4);
  m_driver->SetCountVolume(true);
  m_driver->RunAnalysisPasses();
  for (int id = 0; id < 65536; ++id) ASSERT_EQ(access.MaskedVolume(id), volumes[static_cast<std::size_t>(id)]) << id;
  EXPECT_FALSE(m_driver->GetMaskedTags().empty());
}

TEST_F(AnalysisPassTest, SlidersThatAreNotFiniteGiveFiniteUniforms) {
  Open(1);
  Render* render = m_schemes->GetCurrentRender();
  for (const char* name : {"Brightness", "Contrast"}) {
    Render::FloatUniform slider;
    slider.name = name;
    slider.uniform = std::string("u_") + name;
    slider.value = std::nanf("");
    slider.max = 1.0f;
    render->GetFloatVect().push_back(slider);
  }
  // Replaces the slider value that Open set, so both ends of the threshold are unusable: infinity
  // below, not a number above.
  render->GetVec2Uniform("Threshold")->value = glm::vec2(std::numeric_limits<float>::infinity(), std::nanf(""));
  m_driver->SetCreateHistogram(true, 0, false);
  m_driver->RunAnalysisPasses();
  EXPECT_TRUE(m_driver->GetIsHistogramReady());
  // Uniform values stay in the program after the pass has run, so they can be read back here.
  const GLuint program = m_renderer.GetHistogramShader()->GetProgram();
  for (const char* name : {"u_intensity", "u_contrast", "u_threshold_low", "u_threshold_high"}) {
    // OpenGL writes as many floats as the uniform has components. Four is enough for a scalar or a
    // vector, and the untouched entries stay 0.
    float value[4] = {0, 0, 0, 0};
    glGetUniformfv(program, glGetUniformLocation(program, name), value);
    for (const float v : value) EXPECT_TRUE(std::isfinite(v)) << name;
  }
  for (const float v : m_driver->GetHistogram()) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(AnalysisPassTest, CullingClearsTheCurrentIdOutsideTheNativeThresholdAsNumpy) {
  Open(1, glm::vec2(0.25f, 0.7f));
  m_renderer.SetMaskOctreePreview(true);
  for (const int node : k_children) m_driver->LoadMaskBrick(node);
  // Id 7 appears again in the script's arguments; both sides must cull the same id.
  m_driver->SetMaskID(7);
  m_driver->SetCullMask(true);
  m_driver->RunAnalysisPasses();
  VF::Shader* program = m_renderer.GetMaskShader();
  float range[2] = {0.0f, 0.0f};
  // The script is given the range the pass used instead of deriving its own, so the test compares
  // the culling itself and not the conversion of the 0.25 to 0.7 slider.
  glGetUniformfv(program->GetProgram(), glGetUniformLocation(program->GetProgram(), "u_nativeThreshold"), range);
  EXPECT_LT(range[0], range[1]) << "a native threshold that culls everything or nothing shows little";
  std::string arguments = "cull " + TestSupport::ShellQuote(m_vxk) + " 16 16 16 1 1 8 7 " + std::to_string(range[0]) +
                          " " + std::to_string(range[1]);
  OctreeDriverMaskEditTestAccess access(*m_driver);
  for (const int node : k_children) {
    const std::string after = (m_folder / ("mask" + std::to_string(node) + ".raw")).string();
    // Reads the culled mask back from the driver into a file. The script compares it with the mask
    // file from Open, which holds the state before culling, and with the brick's raw data.
    MaskScripts::WriteMaskBrick(m_driver->GetMaskOctreeVoxelGrid(node), k_edge, after);
    arguments += " " + std::to_string(node) + ":" + TestSupport::ShellQuote(RawOf(node)) + ":" + TestSupport::ShellQuote(after);
    EXPECT_TRUE(access.QueuedForSaving(node)) << "node " << node;
  }
  int cleared = 0;
  for (const Json::Value& result : ParseLines(RunScript("analysis_oracle.py", arguments))) {
    EXPECT_TRUE(result["equal"].asBool()) << result;
    cleared += result["cleared"].asInt();
  }
  // Without this, a pass that changes nothing could agree with a model that clears nothing.
  EXPECT_GT(cleared, 0);
}

// A caster placement; the name appears in the trace of a failing case.
struct ProfileCase {
  const char* name;
  glm::mat4 transform;
};

// Checks in two stages: first the interval count, the grid and the widened transform, then the
// profiles cast with them. Each stage has its own call to the script.
TEST_F(AnalysisPassTest, IntensityAgainstDistanceMatchesTheModelAndWaitsForTheRoot) {
  const ProfileCase cases[] = {
      {"unit box", glm::mat4(1.0f)},
      {"turned and shifted",
       glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.5f, 2.0f)) *
           glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0.0f, 1.0f, 0.0f)) *
           glm::scale(glm::mat4(1.0f), glm::vec3(7.0f, 8.0f, 6.0f))},
      {"long axis: steps capped", glm::scale(glm::mat4(1.0f), glm::vec3(3.0f, 90.0f, 3.0f))},
      {"grid too wide to widen", glm::scale(glm::mat4(1.0f), glm::vec3(156.25f, 1.0f, 3.0f))},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    m_driver.reset();
    m_core.SetCurrentProject(nullptr);
    m_voxelProject.reset();
    Open(1);
    RayCaster* caster = m_voxelProject->GetRayCaster();
    ASSERT_NE(caster, nullptr);
    // The placement is set before the run because the pass takes the grid and the step count from
    // it.
    caster->SetTransform(c.transform);
    OctreeDriverMaskEditTestAccess access(*m_driver);
    m_driver->SetGetIntenVsDis(true);
    m_driver->RunAnalysisPasses();
    EXPECT_TRUE(access.ProfilesRequested()) << "the root holds no data yet";
    // Open uploads nodes 1 to 8 only. An empty raster is enough to let the request proceed, and
    // "rootData" tells the script that the root is now present.
    access.UploadData(0, Raster::ConstructEmpty(Raster::R16, glm::ivec3(k_edge)));
    m_driver->RunAnalysisPasses();
    EXPECT_FALSE(access.ProfilesRequested());
    ASSERT_TRUE(caster->IsResultsReady());

    Json::Value input;
    // Sixteen floats in glm's column-major order; the transforms compared and sent below use the
    // same order.
    const float* m = glm::value_ptr(c.transform);
    for (int i = 0; i < 16; ++i) input["transform"].append(m[i]);
    const glm::vec3 voxel = m_project.GetVoxelSize();
    for (int a = 0; a < 3; ++a) input["voxel"].append(voxel[a]);
    input["median"] = m_project.GetMedianFilterSize();
    input["height"] = 1;
    input["depth"] = 1;
    input["k"] = 8;
    input["rootData"] = true;
    Json::StreamWriterBuilder writer;
    // Without indentation the writer emits a single line, which fits into one quoted shell
    // argument.
    writer["indentation"] = "";
    const Json::Value expected = ParseLines(RunScript(
        "analysis_oracle.py", "intervals " + TestSupport::ShellQuote(Json::writeString(writer, input))))[0];
    EXPECT_EQ(m_driver->GetDisIntervalCount(), expected["intervals"].asInt());
    EXPECT_LE(m_driver->GetDisIntervalCount(), 512);
    EXPECT_EQ(caster->GetGridSize(), glm::vec2(expected["plane"][0].asFloat(), expected["plane"][1].asFloat()));
    EXPECT_EQ(caster->IsCropPending(), expected["widened"].asBool());
    // Read after the run, since the pass may have widened the caster. The profiles belong to this
    // transform, so it goes to the script below in place of the case's own.
    const glm::mat4 widened = caster->GetTransform();
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(glm::value_ptr(widened)[i], expected["transform"][i].asDouble(), 1e-4) << "element " << i;

    const int w = static_cast<int>(caster->GetGridSize().x);
    const int h = static_cast<int>(caster->GetGridSize().y);
    const int n = m_driver->GetDisIntervalCount();
    EXPECT_EQ(caster->GetStepCount(), n);
    // One row per ray of the grid; the script is told w, h and n so that it can cut the flat file
    // up again.
    ASSERT_EQ(caster->GetRayProfiles().size(), static_cast<std::size_t>(w) * h);
    const std::string out = (m_folder / "profiles.f32").string();
    {
      // The enclosing block closes the stream, and so flushes it, before the script opens the
      // file.
      std::ofstream file(out, std::ios::binary);
      // The three tables are written back to back in this order, each ray by ray, with four bytes
      // per float.
      const std::vector<std::vector<float>>* tables[] = {&caster->GetRayProfiles(), &caster->GetRaySecondValues(),
                                                         &caster->GetRaySampleCounts()};
      for (const auto* table : tables)
        for (const auto& row : *table)
          file.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * 4));
    }
    Json::Value placement;
    for (int i = 0; i < 16; ++i) placement["transform"].append(glm::value_ptr(widened)[i]);
    const auto box = m_transformation.GetBoundingBox();
    for (int a = 0; a < 3; ++a) {
      placement["volumeMin"].append(box.first[a]);
      placement["extent"].append(box.second[a] - box.first[a]);
    }
    std::string arguments = "profiles " + TestSupport::ShellQuote(Json::writeString(writer, placement)) + " " +
                            std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(n) + " 1 8 " +
                            TestSupport::ShellQuote(out);
    for (const int node : k_children) {
      // Child indices start at 0 while node 0 is the root, hence node - 1. The box comes out in -1
      // to 1 and the script takes 0 to 1, so a side from -1 to 0 becomes 0 to 0.5.
      OctreeBox child = OctreeDriver::GetChildBox(OctreeBox{glm::vec3(-1.0f), glm::vec3(1.0f)}, node - 1, 8);
      const glm::vec3 lo = (child.min + 1.0f) / 2.0f;
      const glm::vec3 hi = (child.max + 1.0f) / 2.0f;
      char text[128];
      std::snprintf(text, sizeof(text), "%g,%g,%g,%g,%g,%g", lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
      arguments += " " + std::to_string(node) + ":1:" + text + ":" + TestSupport::ShellQuote(RawOf(node));
    }
    const Json::Value result = ParseLines(RunScript("analysis_oracle.py", arguments))[0];
    EXPECT_TRUE(result["equal"].asBool()) << result;
    EXPECT_TRUE(result["totals"].asBool()) << result;
    // At least one interval must hold samples, or empty tables would match an empty model.
    EXPECT_GT(result["filled"].asInt(), 0) << result;
  }
}

// A cast over the storage buffer limit cannot run: it ends its request and
// the caster's measurement instead of waiting for ever.
TEST_F(AnalysisPassTest, ACastTheStorageLimitRefusesEndsTheRequestAndResetsTheCaster) {
  Open(1);
  RayCaster* caster = m_voxelProject->GetRayCaster();
  ASSERT_NE(caster, nullptr);
  // 240 rays widened to 264, 512 steps: 428 MB of counters.
  caster->SetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(150.0f, 90.0f, 3.0f)));
  // Puts the caster into a running measurement, so that the refused cast has something to end.
  caster->SetMeasurementPending(true);
  OctreeDriverMaskEditTestAccess access(*m_driver);
  // With data in the root the request no longer has a reason to wait, which leaves the buffer
  // limit as the cause of its end.
  access.UploadData(0, Raster::ConstructEmpty(Raster::R16, glm::ivec3(k_edge)));
  // Has to exist before the run to catch the message logged during it.
  TestSupport::LogCapture log;
  m_driver->SetGetIntenVsDis(true);
  m_driver->RunAnalysisPasses();
  EXPECT_FALSE(access.ProfilesRequested());
  EXPECT_TRUE(log.Has("above the storage buffer limit")) << log.Text();
  // A transform of zeros is the mark of a reset caster; the placement set above must not survive.
  EXPECT_EQ(caster->GetTransform(), glm::mat4(0.0f)) << "the caster is reset";
  EXPECT_FALSE(caster->IsResultsReady());
}

}  // namespace
