// Surfaces asked of the mesh manager by an opened voxel project: the mask
// program's uniforms read back with glGetUniform against a numpy model of
// how the render shows the creation channel (scripts/mesh_request_model.py),
// the creation region against the model's unit-cube box, the two passes of
// the intensity surface (8-bit intensities on the 16-bit scale), the
// refusal while the mesh manager's worker is busy or for a project that is
// not current, and the mask prompt's callback ("positiveMask" off in
// config.xml, read with xml.etree; no surface in a head-set mode).
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/meshes/meshcreationrequest.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "openedprojectgltest.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/meshmanagerprobe.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/vfshader.h"
#include "voxelprojecttestaccess.h"
#include "vrwidgets/vrselector.h"

// Puts the octree driver straight into the states that its histogram and counting passes would
// leave, so the tests can ask for surfaces without running those passes.
class OctreeDriverForcedTestAccess {
 public:
  static void SetIntensityList(OctreeDriver& driver, std::vector<std::uint16_t> list) {
    // The list and its flag belong together. CreateMeshByIntensity goes on to the surface when the
    // flag is set, and otherwise asks for the list.
    driver.m_intensityList = std::move(list);
    driver.m_isIntensityListReady = true;
  }
  // Masks of these ids in the volume, as the counting pass leaves them.
  static void SetMasks(OctreeDriver& driver, const std::vector<std::uint16_t>& ids) {
    // One entry per possible 16-bit id, so any id is a valid index. A volume above zero marks the
    // id as present, and assign wipes the ids of an earlier call.
    driver.m_maskedVolumes.assign(65536, 0.0f);
    for (const std::uint16_t id : ids) driver.m_maskedVolumes[id] = 1.0f;
  }
  static void ClearRequests(OctreeDriver& driver) {
    // Both fields are cleared so that the values seen after CreateMeshByIntensity can only have
    // been set by it.
    driver.m_createHistogram = false;
    driver.m_histogramMode = 0;
  }
};

namespace {

using TestSupport::ParseJson;

using TestSupport::CompactJson;

using TestSupport::ShellQuote;
using Render = RenderSchemes::Render;
using IntensityAccess = OctreeDriverForcedTestAccess;

// The refusal leaves no other trace than this log line, so the tests count its exact text.
const char* const k_waiting = "[[[[[[[[[[[[[[Waiting on previous tasks.]]]]]]]]]]]]]]";

std::string Script() {
  // The script's path is quoted because it may contain spaces. Callers append the subcommand and
  // its arguments.
  return std::string(VOXMIRA_PYTHON) + " " +
         ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/mesh_request_model.py");
}

template <typename T>
Json::Value Components(const T& value) {
  // A float has no length(), so the branch is chosen at compile time and the loop is not compiled
  // for it. For glm vectors length() gives the number of components, and a double holds each float
  // without loss.
  if constexpr (std::is_same_v<T, float>) {
    return Json::Value(static_cast<double>(value));
  } else {
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < T::length(); ++i) list.append(static_cast<double>(value[i]));
    return list;
  }
}

template <typename T>
Json::Value SliderJson(const Render::SliderUniform<T>& slider) {
  // The model knows nothing of the Render object, so the range, the logarithmic flag and the unit
  // go along with the value.
  Json::Value json;
  json["value"] = Components(slider.value);
  json["min"] = Components(slider.min);
  json["max"] = Components(slider.max);
  json["log"] = slider.logScale;
  json["unit"] = slider.unit;
  return json;
}

// Every slider a surface request reads, at a random place in its range.
template <typename T>
void Randomise(std::vector<Render::SliderUniform<T>>& sliders, std::mt19937& random, const char* type,
               Json::Value& out) {
  // The generator is passed by reference, so each call continues its sequence. A draw of 0.25 in a
  // range from 2 to 6 gives 2 + 0.25 x 4 = 3.
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (Render::SliderUniform<T>& slider : sliders) {
    if constexpr (std::is_same_v<T, float>) {
      slider.value = slider.min + unit(random) * (slider.max - slider.min);
    } else {
      // Components are drawn independently of each other. In a slider that holds a low and a high
      // value, the low one can therefore come out above the high one.
      for (int i = 0; i < T::length(); ++i) slider.value[i] = slider.min[i] + unit(random) * (slider.max[i] - slider.min[i]);
    }
    // The type in front keeps sliders of the same name but different types apart. The test below
    // replaces entries by the same keys, such as "vec2:Threshold".
    out[std::string(type) + ":" + slider.name] = SliderJson(slider);
  }
}

float UniformFloat(const VF::Shader& shader, const char* name) {
  // If the read fails, the value stays NaN, which equals nothing and lies near nothing, so the
  // comparison that follows fails too.
  float value = NAN;
  // The location is -1 for a misspelt name, and also for a uniform that the GLSL compiler dropped
  // because the shader does not use it. Reading by program number works without the program being
  // in use.
  const GLint location = glGetUniformLocation(shader.GetProgram(), name);
  EXPECT_NE(location, -1) << name;
  glGetUniformfv(shader.GetProgram(), location, &value);
  return value;
}
glm::vec2 UniformVec2(const VF::Shader& shader, const char* name) {
  glm::vec2 value(NAN);
  const GLint location = glGetUniformLocation(shader.GetProgram(), name);
  EXPECT_NE(location, -1) << name;
  // Two floats are written from the address of the first component, which works because the
  // components of a glm vector lie next to each other.
  glGetUniformfv(shader.GetProgram(), location, &value[0]);
  return value;
}
int UniformInt(const VF::Shader& shader, const char* name) {
  // A start value that no test sets, so a failed read is not mistaken for a switched-off flag of
  // 0.
  int value = -7;
  const GLint location = glGetUniformLocation(shader.GetProgram(), name);
  EXPECT_NE(location, -1) << name;
  glGetUniformiv(shader.GetProgram(), location, &value);
  return value;
}

void ExpectNear(double actual, const Json::Value& expected, const std::string& what) {
  const double wanted = expected.asDouble();
  // The tolerance has a fixed and a relative part. At 0 it is 0.000001, and at 1000 it grows to
  // about 0.01, as floats get coarser with size.
  EXPECT_NEAR(actual, wanted, 1e-6 + 1e-5 * std::fabs(wanted)) << what;
}

// A worker of the mesh manager kept busy until Release.
class BlockingImport {
 public:
  BlockingImport(MeshManager& meshes, const std::filesystem::path& folder) : m_meshes(meshes) {
    MeshManager::SetSurfaceReader(".hold", [this](MeshManager&, const VF::Path&) {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_condition.wait(lock, [this] { return m_released; });
      return true;
    });
    const std::filesystem::path file = folder / "surface.hold";
    TestSupport::WriteFileBytes(file, "held");
    m_meshes.ImportSurfacesAsync({VF::Path(file.string())});
  }
  ~BlockingImport() {
    Release();
    WaitUntilIdle();
    MeshManager::SetSurfaceReader(".hold", {});
  }
  void Release() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_condition.notify_all();
  }
  bool WaitUntilIdle() {
    for (int i = 0; i < 500 && m_meshes.IsIORunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !m_meshes.IsIORunning();
  }

 private:
  MeshManager& m_meshes;
  std::mutex m_mutex;
  std::condition_variable m_condition;
  bool m_released = false;
};

// The tests follow one pattern: keep the last request, call the project, and see by the pointer
// whether a new request has replaced it. Settle then has to run before the next call, which would
// otherwise be refused because tasks are pending.
class MeshRequestTest : public OpenedProjectGlTest {
 protected:
  // Opened with its first frame shown, as the first update leaves it.
  VoxelProject* Open(int channels = 1, ProjectIO::DataType type = ProjectIO::UINT8) {
    // The base class is named explicitly, since this method hides the one it calls and would
    // otherwise call itself.
    VoxelProject* project = OpenedProjectGlTest::Open(channels, type);
    project->LoadFrame(0, false);
    return project;
  }
  // A project whose volume holds masks 3, 9 and 300.
  VoxelProject* OpenWithMasks(int channels) {
    VoxelProject* project = Open(channels);
    // The id 300 does not fit in 8 bits. If ids were cut to a byte on the way, it would turn up as
    // 44 in the request's labels.
    IntensityAccess::SetMasks(*project->GetOctree(), {3, 9, 300});
    return project;
  }
  static MeshManager& MeshesOf(VoxelProject* project) { return *project->GetMeshManager(); }
  using Request = std::shared_ptr<const MeshCreationRequest>;
  // The manager's last surface request; a new one replaces it.
  static Request LastRequest(VoxelProject* project) { return MeshManagerProbe::Creation(MeshesOf(project)); }
  // Runs the request's rasters to their end, as the frames would.
  static void Settle(VoxelProject* project) {
    MeshManager& meshes = MeshesOf(project);
    // No frames run in these tests, so Update is called by hand. The sleep leaves time to work
    // done on other threads, and the bound of 5000 rounds turns a request that never ends into a
    // failure.
    for (int i = 0; i < 5000 && meshes.HasPendingTasks(); ++i) {
      meshes.Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // An ASSERT leaves only the function it stands in, so after a failure here the calling test
    // still goes on.
    ASSERT_FALSE(meshes.HasPendingTasks()) << "the request never ended";
  }
  // The lock is gone when this returns. The reference stays valid only as long as something else
  // keeps the renderer alive, and the renderer must exist when this is called.
  static VF::Shader& MaskShaderOf(VoxelProject* project) { return *project->GetDVR().lock()->GetMaskShader(); }

  // Switches the colour map of the current render's active variant.
  static void SetColorMap(Render& render, bool on) {
    ASSERT_FALSE(render.m_variants.empty());
    // Taken by reference, so the change reaches the render that CreateMesh reads.
    auto& options = render.m_variants[static_cast<std::size_t>(render.GetActiveVariant())].options;
    if (on) {
      Render::Option option;
      // The option's presence under this key is what switches the colour map on, and erasing it
      // switches the map off again. Both operations may be repeated without harm.
      option.name = option.defines = "COLORMAP";
      options["COLORMAP"] = option;
    } else {
      options.erase("COLORMAP");
    }
  }

  // The model's uniforms for each case.
  Json::Value Model(const Json::Value& cases) {
    // The cases travel through a file fed to the script's standard input, so their number is not
    // limited by the length of a command line. One run answers all of them, in the order given.
    const std::filesystem::path input = m_dir.Path() / "cases.json";
    TestSupport::WriteFileBytes(input, CompactJson(cases));
    std::string output;
    // A failed run is recorded but does not stop here, since this method returns a value. Callers
    // compare the number of answers before they index them.
    EXPECT_EQ(TestSupport::RunCommand(Script() + " uniforms < " + ShellQuote(input.string()) + " 2>&1", &output), 0)
        << output;
    return ParseJson(output);
  }

  // What the mask program holds.
  struct Read {
    std::string what;
    // The start values are ones that a real read does not give, so a field that was never filled
    // cannot pass a comparison by chance.
    int overlapMask = -1;
    int useColorMap = -1;
    int cullPaint = -1;
    glm::vec2 native{NAN};
    float contrast = NAN;
    float intensity = NAN;
    glm::vec2 threshold{NAN};
    glm::vec2 window{NAN};
  };
  static Read ReadUniforms(VoxelProject* project, const std::string& what, bool colormap) {
    const VF::Shader& shader = MaskShaderOf(project);
    Read read;
    read.what = what;
    read.overlapMask = UniformInt(shader, "u_overlapMask");
    read.useColorMap = UniformInt(shader, "u_useColorMap");
    read.cullPaint = UniformInt(shader, "u_cullPaint");
    read.native = UniformVec2(shader, "u_nativeThreshold");
    // These four are read for colour map cases only. In the other cases they stay NaN and must not
    // be compared.
    if (colormap) {
      read.contrast = UniformFloat(shader, "u_contrast");
      read.intensity = UniformFloat(shader, "u_intensity");
      read.threshold = UniformVec2(shader, "u_threshold");
      read.window = UniformVec2(shader, "u_window");
    }
    return read;
  }
  static void ExpectUniforms(const Read& read, const Json::Value& expected) {
    const std::string& what = read.what;
    EXPECT_EQ(read.overlapMask, expected["overlapMask"].asInt()) << what;
    EXPECT_EQ(read.useColorMap, expected["useColorMap"].asInt()) << what;
    EXPECT_EQ(read.cullPaint, expected["cullPaint"].asInt()) << what;
    ExpectNear(read.native.x, expected["nativeThreshold"][0], what + " native low");
    ExpectNear(read.native.y, expected["nativeThreshold"][1], what + " native high");
    // The script leaves "contrast" out when the colour map is off. Going on would compare the
    // unread NaN values against missing numbers and fail.
    if (!expected.isMember("contrast")) return;
    ExpectNear(read.contrast, expected["contrast"], what + " contrast");
    ExpectNear(read.intensity, expected["intensity"], what + " intensity");
    ExpectNear(read.threshold.x, expected["threshold"][0], what + " threshold low");
    ExpectNear(read.threshold.y, expected["threshold"][1], what + " threshold high");
    ExpectNear(read.window.x, expected["window"][0], what + " window low");
    ExpectNear(read.window.y, expected["window"][1], what + " window high");
  }
};

// For one to four channels, each channel is tried with and without the colour map in three random
// draws, which makes (1 + 2 + 3 + 4) x 2 x 3 = 60 cases. The uniforms are read right after each
// request, and the model judges them all in one run at the end.
TEST_F(MeshRequestTest, TheMaskProgramShowsTheCreationChannelAsTheRenderDoes) {
  // The fixed seed repeats the same slider values on every run, so a failing case can be found
  // again by its channel and draw.
  std::mt19937 random(76);
  Json::Value cases(Json::arrayValue);
  std::vector<Read> reads;
  for (int channels = 1; channels <= 4; ++channels) {
    VoxelProject* project = OpenWithMasks(channels);
    ASSERT_NE(project->GetDVR().lock(), nullptr);
    Render* render = project->GetRenderSchemes()->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    MeshManager& meshes = MeshesOf(project);
    for (int channel = 0; channel < channels; ++channel) {
      for (const bool colormap : {false, true}) {
        for (int draw = 0; draw < 3; ++draw) {
          Json::Value sliders(Json::objectValue);
          Randomise(render->GetFloatVect(), random, "float", sliders);
          Randomise(render->GetVect2(), random, "vec2", sliders);
          Randomise(render->GetVect3(), random, "vec3", sliders);
          Randomise(render->GetVect4(), random, "vec4", sliders);
          if (draw == 2) {
            // A channel range above the global one: the pair collapses
            // onto its high value.
            render->GetVec2Uniform("Threshold")->value = glm::vec2(0.6f, 0.9f);
            render->GetVec4Uniform("RGBA Window High")->value[channel] = 0.0f;
            // Randomise has already recorded the drawn values. Both entries are written again so
            // that the model works from the values the render now holds.
            sliders["vec2:Threshold"] = SliderJson(*render->GetVec2Uniform("Threshold"));
            sliders["vec4:RGBA Window High"] = SliderJson(*render->GetVec4Uniform("RGBA Window High"));
          }
          SetColorMap(*render, colormap);
          meshes.SetMeshCreationChannel(channel);
          // The native threshold is asked of the render after the sliders have changed, and is
          // handed to the model as an input. This test checks how it reaches the program, not how
          // it is worked out.
          const glm::vec2 native = render->GetNativeThreshold(channel, channels > 1);
          Json::Value c;
          c["channels"] = channels;
          c["channel"] = channel;
          c["colormap"] = colormap;
          c["native"].append(static_cast<double>(native.x));
          c["native"].append(static_cast<double>(native.y));
          c["sliders"] = sliders;
          cases.append(c);

          // Holding the old request keeps its address from being reused, so a different pointer
          // does mean a new request.
          const Request before = LastRequest(project);
          project->CreateMesh();
          const Request asked = LastRequest(project);
          ASSERT_TRUE(asked != nullptr && asked != before) << "no surface was asked for";
          const MeshCreationRequest& request = *asked;
          EXPECT_EQ(request.shader, &MaskShaderOf(project));
          EXPECT_EQ(request.meshes, project->GetMeshSetPtr().get());
          EXPECT_EQ(request.labels, std::vector<std::uint16_t>({3, 9, 300}));
          EXPECT_EQ(request.frame, project->GetCurrentFrameId());
          EXPECT_FALSE(request.bitFlagLabels);
          EXPECT_EQ(request.channel, channel);

          // What the program holds now, before the next case changes it.
          reads.push_back(ReadUniforms(project,
                                       "channels " + std::to_string(channels) + ", channel " +
                                           std::to_string(channel) + (colormap ? ", colour map" : ", no colour map") +
                                           ", draw " + std::to_string(draw),
                                       colormap));
          // This comes after the uniforms are read and before the next draw, whose CreateMesh
          // would be refused while this request still has tasks.
          Settle(project);
        }
      }
    }
    SetColorMap(*render, false);
  }
  const Json::Value expected = Model(cases);
  // Reads and cases were appended in step, one of each per draw. Equal sizes are required here
  // because the loop pairs them by index.
  ASSERT_EQ(expected.size(), reads.size());
  for (std::size_t i = 0; i < reads.size(); ++i) ExpectUniforms(reads[i], expected[static_cast<int>(i)]);
}

TEST_F(MeshRequestTest, ARenderWithoutTheSlidersShowsTheNeutralRangeWithOneWarning) {
  VoxelProject* project = OpenWithMasks(2);
  Render* render = project->GetRenderSchemes()->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  SetColorMap(*render, true);
  // A reference to the render's own list, so the slider really disappears from the render that
  // CreateMesh asks.
  auto& vec4 = render->GetVect4();
  std::erase_if(vec4, [](const Render::Vec4Uniform& s) { return s.name == "RGBA Window High"; });
  TestSupport::LogCapture log;
  project->CreateMesh();
  // Several sliders are looked up for one request, but the one missing slider gives a single
  // warning, and that warning names it.
  EXPECT_EQ(log.Count("has no slider"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("\"RGBA Window High\"")) << log.Text();
  const VF::Shader& shader = MaskShaderOf(project);
  // One missing slider makes the whole set neutral, not just the window that depended on it. The
  // values are constants and not results of arithmetic, so they are compared exactly.
  EXPECT_EQ(UniformFloat(shader, "u_contrast"), 1.0f);
  EXPECT_EQ(UniformFloat(shader, "u_intensity"), 1.0f);
  EXPECT_EQ(UniformVec2(shader, "u_threshold"), glm::vec2(0.0f, 1.0f));
  EXPECT_EQ(UniformVec2(shader, "u_window"), glm::vec2(0.0f, 1.0f));
  EXPECT_NE(LastRequest(project), nullptr) << "the surface is still asked for";
  Settle(project);
  SetColorMap(*render, false);
}

TEST_F(MeshRequestTest, TheCreationRegionIsTheShownBoxInTheUnitCube) {
  VoxelProject* project = OpenWithMasks(1);
  // The ROI manager measures in its project's box: the main project's.
  m_core.SetProject(project);
  ITransformation* transformation = project->GetTransformation();
  ASSERT_NE(transformation, nullptr);
  // The box measures 4 x 4 x 2. The corners of the first case lie a quarter and three quarters of
  // the way along each axis: on x, (-1 + 2) / 4 = 0.25 and (1 + 2) / 4 = 0.75.
  transformation->SetBoundingBox(glm::vec3(-2.0f, -1.0f, -0.5f), glm::vec3(2.0f, 3.0f, 1.5f));
  ROIManager* roi = project->GetROIManager();
  struct Case {
    glm::vec3 a, b;
    bool show;
  };
  // The second case gives its corners in reverse, larger values first, so the region must not
  // depend on which corner was set first. The third repeats the first with the box hidden, which
  // leaves the flag as the only difference.
  const Case cases[] = {{glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(1.0f, 2.0f, 1.0f), true},
                        {glm::vec3(1.5f, 2.5f, 1.0f), glm::vec3(-1.5f, -0.5f, -0.25f), true},
                        {glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(1.0f, 2.0f, 1.0f), false}};
  // Six decimals are written, which loses nothing for the corners used here, as they are all
  // multiples of a quarter.
  const auto text = [](const glm::vec3& v) {
    return std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z);
  };
  // The box is read back from the transformation, so the model measures in the box that the
  // project really uses.
  const auto [lo, hi] = transformation->GetBoundingBox();
  for (const Case& c : cases) {
    // The third argument shows or hides the box.
    roi->SetRoiBB(c.a, c.b, c.show);
    // The region is worked out inside CreateMesh. SetRoiBB alone would leave the manager with the
    // region of the previous case.
    project->CreateMesh();
    Settle(project);
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(Script() + " roi " + text(lo) + " " + text(hi) + " " + text(c.a) + " " +
                                          text(c.b) + " " + (c.show ? "1" : "0") + " 2>&1",
                                      &output),
              0)
        << output;
    const Json::Value expected = ParseJson(output);
    const auto region = MeshesOf(project).GetMeshCreationRegion();
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(region.first[axis], expected[0][axis].asDouble(), 1e-6) << text(c.a) << " axis " << axis;
      EXPECT_NEAR(region.second[axis], expected[1][axis].asDouble(), 1e-6) << text(c.b) << " axis " << axis;
    }
  }
  m_core.SetProject(nullptr);
}

TEST_F(MeshRequestTest, NoSurfaceIsAskedForWhileMeshTasksArePendingOrForAnotherProject) {
  VoxelProject* project = OpenWithMasks(1);
  MeshManager& meshes = MeshesOf(project);
  {
    // A mesh task queued or running (a load, a save, a push).
    meshes.AddPendingTasks(1);
    ASSERT_TRUE(meshes.HasPendingTasks());
    // With the list ready, CreateMeshByIntensity would go straight to the surface, so it is the
    // pending task alone that holds it back.
    IntensityAccess::SetIntensityList(*project->GetOctree(), {3, 4});
    TestSupport::LogCapture log;
    project->CreateMesh();
    project->CreateMeshByIntensity();
    // One message for each of the two refused calls.
    EXPECT_EQ(log.Count(k_waiting), 2u) << log.Text();
    EXPECT_EQ(LastRequest(project), nullptr);
    EXPECT_TRUE(project->GetOctree()->GetIsIntensityListReady()) << "the list waits for the next call";
    meshes.AddPendingTasks(-1);
    ASSERT_FALSE(meshes.HasPendingTasks());
  }
  project->CreateMesh();
  const Request asked = LastRequest(project);
  EXPECT_NE(asked, nullptr) << "asked once the tasks are done";
  Settle(project);

  // A project that is not current ignores both calls silently. The last request stays the one made
  // before, and no waiting message is logged, which tells this case apart from the busy one.
  project->SetIsCurrent(false);
  TestSupport::LogCapture log;
  project->CreateMesh();
  project->CreateMeshByIntensity();
  EXPECT_EQ(LastRequest(project), asked);
  EXPECT_FALSE(log.Has(k_waiting));
  project->SetIsCurrent(true);
}

// The same call is made twice. The first finds no list and asks the driver for a histogram; the
// second finds the list and turns it into labels.
TEST_F(MeshRequestTest, TheIntensitySurfaceFirstAsksForTheListThenForTheSurface) {
  for (const ProjectIO::DataType type : {ProjectIO::UINT8, ProjectIO::UINT16}) {
    SCOPED_TRACE(type == ProjectIO::UINT8 ? "8-bit" : "16-bit");
    VoxelProject* project = Open(1, type);
    OctreeDriver& driver = *project->GetOctree();
    MeshManager& meshes = MeshesOf(project);
    IntensityAccess::ClearRequests(driver);
    // The mark must outlast the first call, which only asks for the list, and be cleared by the
    // second, which asks for the surface.
    meshes.SetIntensityMeshRequested(true);

    project->CreateMeshByIntensity();
    EXPECT_TRUE(driver.GetCreateHistogram());
    EXPECT_EQ(driver.GetHistogramMode(), 3);
    // Each round opens a project of its own, so no request from the round before is in the way.
    EXPECT_EQ(LastRequest(project), nullptr);
    EXPECT_TRUE(meshes.GetIntensityMeshRequested());

    // The driver's list arrives (16-bit values of the histogram's bins).
    IntensityAccess::SetIntensityList(driver, {1, 200, 255});
    // With the ROI box hidden the region is expected to be the whole unit cube below.
    project->GetROIManager()->SetShowRoi(false);
    project->CreateMeshByIntensity();
    const Request asked = LastRequest(project);
    ASSERT_NE(asked, nullptr);
    const MeshCreationRequest& request = *asked;
    // 8-bit values are multiplied by 256 and not stretched to the full range: 1 becomes 256, 200
    // becomes 51200, and 255 becomes 65280, not 65535. 16-bit values pass unchanged.
    const std::vector<std::uint16_t> wanted =
        type == ProjectIO::UINT8 ? std::vector<std::uint16_t>{256, 51200, 65280} : std::vector<std::uint16_t>{1, 200, 255};
    EXPECT_EQ(request.labels, wanted);
    EXPECT_EQ(request.frame, project->GetCurrentFrameId());
    EXPECT_FALSE(request.bitFlagLabels);
    // The list is used up by the request, so the next intensity surface starts by asking for a new
    // one.
    EXPECT_FALSE(driver.GetIsIntensityListReady());
    EXPECT_FALSE(meshes.GetIntensityMeshRequested());
    EXPECT_EQ(meshes.GetMeshCreationRegion(), std::make_pair(glm::vec3(0.0f), glm::vec3(1.0f)));
    const VF::Shader& shader = MaskShaderOf(project);
    // An intensity surface ignores how the render shows the volume: no overlap mask, no colour
    // map, the full native range and no culling by paint.
    EXPECT_EQ(UniformInt(shader, "u_overlapMask"), 0);
    EXPECT_EQ(UniformInt(shader, "u_useColorMap"), 0);
    EXPECT_EQ(UniformVec2(shader, "u_nativeThreshold"), glm::vec2(0.0f, 1.0f));
    EXPECT_EQ(UniformInt(shader, "u_cullPaint"), 0);
    Settle(project);
  }
}

TEST_F(MeshRequestTest, AVolumeWithoutMasksIsToldAndNothingIsAsked) {
  // Opened without SetMasks, so the driver has no id with a volume above zero and there is nothing
  // to take labels from.
  VoxelProject* project = Open(1);
  TestSupport::LogCapture log;
  project->CreateMesh();
  EXPECT_EQ(log.Count("The volume holds no mask to make a surface of."), 1u) << log.Text();
  EXPECT_EQ(LastRequest(project), nullptr);
}

TEST_F(MeshRequestTest, TheMaskPromptTurnsThePositiveMaskOffAndAsksOnlyOnTheDesktop) {
  TestSupport::SettingsScope settings;
  settings.SetBool("positiveMask", true);
  VoxelProject* project = OpenWithMasks(1);
  MeshManager& meshes = MeshesOf(project);
  int changes = 0;
  // The callback refers to a local variable, so it has to be replaced before the test ends. The
  // last line does that.
  ConfigManager::SetVariableChangedCallback([&changes] { ++changes; });
  VRSelector* selector = m_core.GetVRSelector();
  ASSERT_NE(selector, nullptr);
  const std::int32_t state = selector->GetCurrentState();
  const std::string config = VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData).string();
  // The command prints the value of every "positiveMask" entry as a list. The expected "['False']"
  // therefore also shows that the setting is stored exactly once.
  const std::string read = std::string(VOXMIRA_PYTHON) +
                           " -c 'import sys, xml.etree.ElementTree as E; "
                           "print([b.get(\"value\") for b in E.parse(sys.argv[1]).getroot().iter(\"bool\") "
                           "if b.get(\"name\") == \"positiveMask\"])' " +
                           ShellQuote(config);
  struct Case {
    std::int32_t vrState;
    std::size_t requests;
  };
  // The setting must be turned off in all three states, but only state 0 leads to a surface
  // request.
  for (const Case c : {Case{0, 1}, Case{2, 0}, Case{3, 0}}) {
    SCOPED_TRACE("head-set state " + std::to_string(c.vrState));
    selector->SetState(c.vrState);
    ConfigManager::SetBoolVariable("positiveMask", true);
    // Reset after the setting was put back to true, because that change may itself have called the
    // callback.
    changes = 0;
    const Request before = LastRequest(project);
    VoxelProjectTestAccess(*project).CreateMeshCallBack();
    EXPECT_FALSE(ConfigManager::GetBoolVariable("positiveMask"));
    EXPECT_GE(changes, 1);
    std::string stored;
    // The file is read by a separate process straight after the callback, so the new value must
    // already be on disk and not just in memory.
    ASSERT_EQ(TestSupport::RunCommand(read + " 2>&1", &stored), 0) << stored;
    EXPECT_EQ(stored, "['False']\n") << config;
    EXPECT_EQ(LastRequest(project) != before, c.requests == 1);
    // In the rounds without a request nothing is pending, and this returns at once.
    Settle(project);
  }
  selector->SetState(state);
  ConfigManager::SetVariableChangedCallback({});
}

}  // namespace
