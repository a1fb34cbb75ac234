// OctreeDriver::Update on a settled view of 4,681 nodes (a 256^3 UINT16
// project in 16^3 bricks, K = 8, height 4, seen whole from outside and
// refined to its last level: a cut of 4,096 bricks), against the Python
// model of the same refinement (tests/foundation/voxels/scripts/
// octree_model.py) fed the same state and view, in the same run.
//
//   octreeupdate_bench --settled-updates DUMP RUNS
//       settles the view, writes the settled update to DUMP in the model's
//       JSON layout (so the comparison script can check it and time the
//       model on it), then times RUNS further updates of the settled view
//       and prints their seconds, one per line. compare_octreeupdate.py
//       drives this mode and prints the ratio.
//   octreeupdate_bench [Google Benchmark flags]
//       BM_SettledUpdate alone.
// Needs an OpenGL context (bricks are textures): run under
// xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "benchglcontext.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "foundation/voxels/octreemodeljson.h"
#include "projects/usercoordinateframetransformation.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

constexpr int k_height = 4;
constexpr int k_brickEdge = 16;
// A 60-degree view about 1,000 pixels wide: every brick of the last level
// stays under one voxel per pixel, so the whole tree is refined.
constexpr float k_pixelsPerRadian = 1000.0f;
constexpr float k_blockStop = 1.0f;
const glm::vec3 k_eye{2.6f, 1.6f, 3.2f};

Json::Value ColumnMajor(const glm::mat4& m) {
  Json::Value out(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.append(m[c][r]);
  return out;
}

// The whole configuration in memory from the defaults, as a host has it
// after loading: a variable missing from memory would send each read to the
// defaults file and a durable write of the user's configuration.
void LoadDefaultConfiguration() {
  VF::FileSystem::AddResourcesSearchPath(VF::Path(std::string(VOXMIRA_SOURCE_DIR) + "/resources"));
  ConfigManager::m_variables.Load(
      VF::FileSystem::OpenFile("DefaultVarConfig.xml", VF::IFile::FILE_READ, VF::Location::Resources));
  ConfigManager::m_variables.SetInt("maxLevel", 0);
  ConfigManager::m_variables.SetFloat("blockStop", k_blockStop);
  ConfigManager::m_variables.SetInt("fallbackVideoMemoryMB", 1024);
}

// A project, a driver and a camera with the view settled.
class SettledView {
 public:
  bool Make(std::string& error) {
    if (!BenchSupport::MakeGlContext()) {
      error = "no OpenGL context";
      return false;
    }
    LoadDefaultConfiguration();
    OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(k_brickEdge), k_height, 1).Close();
    m_project = OctreeTesting::OpenRecording(m_dir.Path() / "octree", "octree", m_backEnd);
    if (m_project.GetPyramidHeight() != k_height) {
      error = "the project did not open with its height";
      return false;
    }
    m_camera.SetFieldOfView(60.0f, 1.25f);
    m_camera.SetClipPlanes(0.01f, 100.0f);
    m_camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    m_camera.SetPixelsPerRadian(k_pixelsPerRadian);
    m_camera.SetEye(k_eye);
    m_camera.LookAt(glm::vec3(0.0f));
    m_camera.Update();
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, nullptr, nullptr, &m_core, false, nullptr);
    m_driver->SetUseFakeHeadPosition(true);
    m_driver->SetFakeHeadPosition(k_eye);
    OctreeDriverTestAccess access(*m_driver);
    for (int i = 0; i < 20000; ++i) {
      access.TakeView(m_camera, k_eye);
      m_driver->Update();
      if (access.Requests().empty() && access.MissingCount() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    error = "the view never settled";
    return false;
  }

  // One update as the frame loop runs it after a draw.
  void Update() {
    OctreeDriverTestAccess(*m_driver).TakeView(m_camera, k_eye);
    m_driver->Update();
  }

  std::uint64_t LoadedCount() { return OctreeDriverTestAccess(*m_driver).LoadedCount(); }

  // The next update in the model's JSON layout: the state before, the view,
  // and what the update did.
  Json::Value RecordUpdate() {
    OctreeDriverTestAccess access(*m_driver);
    Json::Value dump(Json::objectValue);
    Json::Value& project = dump["project"];
    project["k"] = m_project.GetTreeK();
    project["height"] = k_height;
    project["blockSize"] = OctreeTesting::Vec(glm::vec3(float(k_brickEdge)));
    project["absent"] = Json::Value(Json::arrayValue);
    project["modelMatrix"] = ColumnMajor(m_transformation.GetMatrix());
    project["rootMin"] = OctreeTesting::Vec(m_transformation.GetBoundingBox().first);
    project["rootMax"] = OctreeTesting::Vec(m_transformation.GetBoundingBox().second);

    Json::Value update(Json::objectValue);
    update["label"] = "settled";
    update["settled"] = true;
    update["before"] = OctreeTesting::DriverFlags(*m_driver);
    m_backEnd->TakeReads();
    Update();
    Json::Value& view = update["view"];
    view["clip"] = ColumnMajor(access.LodClipMatrix());
    view["head"] = OctreeTesting::Vec(k_eye);
    view["eye"] = OctreeTesting::Vec(k_eye);
    view["pixelsPerRadian"] = access.PixelsPerRadian();
    view["blockStop"] = k_blockStop;
    view["maxLevel"] = 0;
    view["cutPlanes"] = Json::Value(Json::arrayValue);
    view["cutPlaneCount"] = 0;
    view["useRoi"] = false;
    view["roiMin"] = OctreeTesting::Vec(glm::vec3(0.0f));
    view["roiMax"] = OctreeTesting::Vec(glm::vec3(0.0f));
    view["frame"] = 0;
    Json::Value after = OctreeTesting::DriverFlags(*m_driver);
    after["requests"] = OctreeTesting::RequestsJson(*m_driver);
    after["reads"] = OctreeTesting::ReadsJson(m_backEnd->TakeReads());
    update["after"] = after;
    dump["updates"] = Json::Value(Json::arrayValue);
    dump["updates"].append(update);
    return dump;
  }

  ~SettledView() {
    m_driver.reset();
    m_project.Close();
  }

 private:
  TestSupport::TempDir m_dir;
  std::shared_ptr<OctreeTesting::RecordingBackEnd> m_backEnd;
  ProjectIO::Project m_project;
  UserCoordinateFrameTransformation m_transformation;
  Core m_core;
  VF::Camera m_camera;
  std::unique_ptr<OctreeDriver> m_driver;
};

int SettledUpdates(const char* dumpPath, int runs) {
  SettledView view;
  std::string error;
  if (!view.Make(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  {
    std::ofstream out(dumpPath);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    out << Json::writeString(builder, view.RecordUpdate());
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", dumpPath);
      return 1;
    }
  }
  std::fprintf(stderr, "settled with %llu bricks loaded\n", static_cast<unsigned long long>(view.LoadedCount()));
  for (int i = 0; i < 5; ++i) view.Update();  // warm
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    view.Update();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.9f\n", elapsed.count());
  }
  return 0;
}

void BM_SettledUpdate(benchmark::State& state) {
  SettledView view;
  std::string error;
  if (!view.Make(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) view.Update();
  state.counters["loaded"] = double(view.LoadedCount());
}

BENCHMARK(BM_SettledUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--settled-updates") == 0) return SettledUpdates(argv[2], std::atoi(argv[3]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
