// The octree driver's choice of bricks against an independent Python model
// of the refinement (scripts/octree_model.py). Along a scripted camera path
// each update's state before, its view and what it did (requests in order,
// leaf and empty bits, loaded flags, the reads the store saw) are dumped to
// JSON; the model replays every update from the same state and compares,
// checks that a settled cut is the model's fixpoint and that the outlined
// bricks are the cut. The store's own answer to "does this block exist" is
// always yes, so the recording store answers it from the blocks left out.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfcamera.h"
#include "support/testproject.h"
#include "support/sessioncore.h"
#include "foundation/roimanager/roimanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "octreedrivertestaccess.h"
#include "octreemodeljson.h"
#include "projects/baseproject.h"
#include "projects/usercoordinateframetransformation.h"
#include "support/glcontext.h"
#include "support/linestrips.h"
#include "support/testfiles.h"

namespace {

constexpr int k_height = 3;  // 128^3 in 16^3 bricks: 585 nodes
const std::vector<int> k_absent = {2, 20, 100, 300};

Json::Value ColumnMajor(const glm::mat4& m) {
  Json::Value out(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.append(m[c][r]);
  return out;
}

struct PathPoint {
  glm::vec3 eye;
  glm::vec3 target;
};

// From outside, into the volume (the head inside bricks), and out the far side.
const std::vector<PathPoint> k_path = {
    {{3.0f, 0.6f, 3.5f}, {0.0f, 0.0f, 0.0f}},    {{2.0f, 0.5f, 2.2f}, {0.0f, 0.0f, 0.0f}},
    {{1.3f, 0.4f, 1.5f}, {0.1f, 0.0f, 0.0f}},    {{0.9f, 0.3f, 0.8f}, {0.0f, -0.2f, 0.0f}},
    {{0.5f, 0.2f, 0.3f}, {-1.0f, -0.5f, -1.0f}}, {{0.2f, 0.1f, -0.2f}, {-2.0f, 0.0f, -1.0f}},
    {{-0.4f, 0.3f, -0.6f}, {1.0f, 0.0f, 1.0f}},  {{-1.5f, -0.8f, -2.0f}, {0.0f, 0.0f, 0.0f}},
    {{-3.0f, 1.0f, -2.5f}, {0.2f, 0.0f, 0.0f}},
};

struct Scenario {
  const char* name;
  int maxLevel;
  float blockStop;
  std::vector<glm::vec4> planes;
  int planeCount;
  int frameChangeAt;  // step of SetFrame(1), -1 for none
  int roiAt;          // step whose update alone uses the ROI, -1 for none
};

class OctreeStreamTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    m_savedFallback = ConfigManager::m_variables.GetInt("fallbackVideoMemoryMB");
    m_savedMaxLevel = ConfigManager::m_variables.GetInt("maxLevel");
    m_savedBlockStop = ConfigManager::m_variables.GetFloat("blockStop");
    m_savedOutline = ConfigManager::m_variables.GetBool("showSubBoundBoxs");
    ConfigManager::m_variables.SetBool("showSubBoundBoxs", false);
    ConfigManager::m_variables.SetInt("fallbackVideoMemoryMB", 64);
    m_transformation.SetLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, -0.2f, 0.05f)) *
                                    glm::scale(glm::mat4(1.0f), glm::vec3(1.5f)));
    m_camera.SetFieldOfView(60.0f, 1.25f);
    m_camera.SetClipPlanes(0.01f, 100.0f);
    m_camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    m_camera.SetPixelsPerRadian(60.0f);
    ProjectIO::Project written = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(16), k_height, 2, k_absent);
    written.Close();
  }
  void TearDown() override {
    m_driver.reset();
    m_project.Close();
    ConfigManager::m_variables.SetInt("fallbackVideoMemoryMB", m_savedFallback);
    ConfigManager::m_variables.SetInt("maxLevel", m_savedMaxLevel);
    ConfigManager::m_variables.SetFloat("blockStop", m_savedBlockStop);
    ConfigManager::m_variables.SetBool("showSubBoundBoxs", m_savedOutline);
    GlTest::TearDown();
  }

  // A fresh store (nothing cached) and a fresh driver.
  void Open(DenseVoxelRenderer* renderer = nullptr, ROIManager* roiManager = nullptr) {
    m_driver.reset();
    m_project.Close();
    m_project = OctreeTesting::OpenRecording(m_dir.Path() / "octree", "octree", m_backEnd);
    m_backEnd->SetAbsent(k_absent);
    ASSERT_EQ(m_project.GetPyramidHeight(), k_height);
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, nullptr, renderer, &m_core, false, roiManager);
    m_driver->SetUseFakeHeadPosition(true);
    m_dump = Json::Value(Json::objectValue);
    Json::Value& project = m_dump["project"];
    project["k"] = m_project.GetTreeK();
    project["height"] = k_height;
    project["blockSize"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < 3; ++i) project["blockSize"].append(16);
    project["absent"] = Json::Value(Json::arrayValue);
    for (int node : k_absent) project["absent"].append(node);
    project["modelMatrix"] = ColumnMajor(m_transformation.GetMatrix());
    project["rootMin"] = OctreeTesting::Vec(m_transformation.GetBoundingBox().first);
    project["rootMax"] = OctreeTesting::Vec(m_transformation.GetBoundingBox().second);
    m_dump["updates"] = Json::Value(Json::arrayValue);
  }

  void Look(const PathPoint& point) {
    m_camera.SetEye(point.eye);
    m_camera.LookAt(point.target);
    m_camera.Update();
    m_driver->SetFakeHeadPosition(point.eye);
  }

  // One update, recorded. `useRoi` says whether the driver was given a ROI
  // for this update (it forgets it after the traversal).
  Json::Value& Step(const std::string& label, const Scenario& scenario, int frame, bool useRoi) {
    OctreeDriverTestAccess access(*m_driver);
    Json::Value update(Json::objectValue);
    update["label"] = label;
    update["before"] = OctreeTesting::DriverFlags(*m_driver);
    m_backEnd->TakeReads();
    access.TakeView(m_camera, m_camera.GetEye());
    m_driver->Update();

    Json::Value& view = update["view"];
    view["clip"] = ColumnMajor(access.LodClipMatrix());
    view["head"] = OctreeTesting::Vec(m_camera.GetEye());
    view["eye"] = OctreeTesting::Vec(m_camera.GetEye());
    view["pixelsPerRadian"] = access.PixelsPerRadian();
    view["blockStop"] = scenario.blockStop;
    view["maxLevel"] = scenario.maxLevel;
    view["cutPlanes"] = Json::Value(Json::arrayValue);
    for (const glm::vec4& plane : scenario.planes) {
      Json::Value p(Json::arrayValue);
      for (int i = 0; i < 4; ++i) p.append(plane[i]);
      view["cutPlanes"].append(p);
    }
    view["cutPlaneCount"] = scenario.planeCount;
    view["useRoi"] = useRoi;
    view["roiMin"] = OctreeTesting::Vec(m_roiMin);
    view["roiMax"] = OctreeTesting::Vec(m_roiMax);
    view["frame"] = frame;

    Json::Value after = OctreeTesting::DriverFlags(*m_driver);
    after["requests"] = OctreeTesting::RequestsJson(*m_driver);
    after["reads"] = OctreeTesting::ReadsJson(m_backEnd->TakeReads());
    if (m_outlines != nullptr) {
      // The outlines as drawn: the front renderer's line strips.
      after["outlines"] = Json::Value(Json::arrayValue);
      for (const TestSupport::LineStrip& strip : TestSupport::LineStrips(*m_outlines)) {
        Json::Value s(Json::objectValue);
        s["positions"] = Json::Value(Json::arrayValue);
        s["sizes"] = Json::Value(Json::arrayValue);
        s["colours"] = Json::Value(Json::arrayValue);
        for (const GeometryVertex& v : strip) {
          s["positions"].append(OctreeTesting::Vec(v.position));
          s["sizes"].append(v.size);
          Json::Value c(Json::arrayValue);
          for (std::uint8_t component : v.colour) c.append(component);
          s["colours"].append(c);
        }
        after["outlines"].append(s);
      }
      m_outlines->Clear(false);
    }
    update["after"] = after;
    update["missing"] = access.MissingCount();
    return m_dump["updates"].append(update);
  }

  // Updates until one requested nothing and missed nothing; that update is
  // marked settled.
  void Settle(const Scenario& scenario, int frame) {
    OctreeDriverTestAccess access(*m_driver);
    for (int i = 0; i < 400; ++i) {
      Json::Value& update = Step("settling", scenario, frame, false);
      if (access.Requests().empty() && access.MissingCount() == 0) {
        update["settled"] = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    FAIL() << "the view never settled";
  }

  void ExpectModelAgrees(const std::string& name) {
    const std::filesystem::path file = m_dir.Path() / (name + ".json");
    {
      std::ofstream out(file);
      Json::StreamWriterBuilder builder;
      builder["indentation"] = "";
      out << Json::writeString(builder, m_dump);
    }
    const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/octree_model.py") +
                                " compare " + TestSupport::ShellQuote(file.string()) + " 2>&1";
    std::string output;
    const int status = TestSupport::RunCommand(command, &output);
    EXPECT_EQ(status, 0) << output;
    Json::Value result;
    Json::CharReaderBuilder reader;
    std::string errors;
    std::istringstream stream(output);
    ASSERT_TRUE(Json::parseFromStream(reader, stream, &result, &errors)) << output;
    EXPECT_TRUE(result["ok"].asBool()) << output;
  }

  void RunScenario(const Scenario& scenario) {
    SCOPED_TRACE(scenario.name);
    ConfigManager::m_variables.SetInt("maxLevel", scenario.maxLevel);
    ConfigManager::m_variables.SetFloat("blockStop", scenario.blockStop);
    Open();
    OctreeDriverTestAccess(*m_driver).SetCutPlanes(scenario.planes, scenario.planeCount);
    int frame = 0;
    int step = 0;
    for (const PathPoint& point : k_path) {
      Look(point);
      for (int repeat = 0; repeat < 3; ++repeat, ++step) {
        if (step == scenario.frameChangeAt) {
          m_driver->SetFrame(1);
          frame = 1;
        }
        const bool useRoi = step == scenario.roiAt;
        if (useRoi) m_driver->SetRoi(m_roiMin, m_roiMax);
        Step("step " + std::to_string(step), scenario, frame, useRoi);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    }
    Settle(scenario, frame);
    // Settled again at a view inside the volume.
    Look(k_path[4]);
    Settle(scenario, frame);
    ExpectModelAgrees(scenario.name);
  }

  TestSupport::TempDir m_dir;
  std::shared_ptr<OctreeTesting::RecordingBackEnd> m_backEnd;
  ProjectIO::Project m_project;
  UserCoordinateFrameTransformation m_transformation;
  TestSupport::SessionCore m_core;
  VF::Camera m_camera;
  std::unique_ptr<OctreeDriver> m_driver;
  Json::Value m_dump;
  GeometryRenderer* m_outlines = nullptr;  // the front renderer, when outlines are on
  glm::vec3 m_roiMin{-0.2f, -0.6f, -0.3f};
  glm::vec3 m_roiMax{0.6f, 0.1f, 0.7f};
  int m_savedFallback = 0;
  int m_savedMaxLevel = 0;
  float m_savedBlockStop = 0.0f;
  bool m_savedOutline = false;
};

TEST_F(OctreeStreamTest, EveryUpdateAlongACameraPathMatchesTheModel) {
  const std::vector<Scenario> scenarios = {
      {"maxLevel0_noLimit", 0, 1.0f, {}, 0, -1, -1},
      {"maxLevel1_rootOnly", 1, 1.0f, {}, 0, -1, -1},
      {"maxLevel3_twoLevelsBelowRoot", 3, 1.0f, {}, 0, -1, -1},
      {"blockStop_coarse", 0, 0.4f, {}, 0, -1, -1},
      {"blockStop_fine", 0, 3.0f, {}, 0, -1, -1},
  };
  for (const Scenario& scenario : scenarios) RunScenario(scenario);
}

TEST_F(OctreeStreamTest, CutPlanesMatchTheModelAndAZeroPlaneEndsTheList) {
  const std::vector<Scenario> scenarios = {
      {"twoPlanes", 0, 1.0f, {{1.0f, 0.0f, 0.0f, 0.1f}, {0.0f, -1.0f, 0.0f, 0.3f}}, 2, -1, -1},
      // The third plane would cut everything away, but the zero plane ends
      // the list first.
      {"zeroPlaneEndsTheList", 0, 1.0f, {{1.0f, 0.0f, 0.0f, 0.1f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, -5.0f}}, 3, -1, -1},
  };
  for (const Scenario& scenario : scenarios) RunScenario(scenario);
}

TEST_F(OctreeStreamTest, AFrameChangeAndAOneUpdateRoiMatchTheModel) {
  const std::vector<Scenario> scenarios = {
      {"frameChange", 0, 1.0f, {}, 0, 10, -1},
      {"roiForOneUpdate", 0, 1.0f, {}, 0, -1, 12},
  };
  for (const Scenario& scenario : scenarios) RunScenario(scenario);
}

TEST_F(OctreeStreamTest, AnAbsentBlockIsMarkedEmptyAndNotReadInTheNextFrame) {
  const Scenario scenario{"absent", 0, 1.0f, {}, 0, -1, -1};
  ConfigManager::m_variables.SetInt("maxLevel", 0);
  ConfigManager::m_variables.SetFloat("blockStop", 1.0f);
  Open();
  Look({{0.6f, 0.6f, 0.6f}, {-1.0f, -1.0f, -1.0f}});
  Settle(scenario, 0);
  OctreeDriverTestAccess access(*m_driver);
  ASSERT_TRUE(access.Empty(2));
  m_driver->SetFrame(1);
  m_backEnd->TakeReads();
  for (int i = 0; i < 20; ++i) {
    m_driver->Update();
    for (const auto& [frame, node] : m_backEnd->TakeReads()) {
      EXPECT_EQ(frame, 1);
      EXPECT_NE(node, 2) << "an empty node was read again";
    }
  }
}

// Damaged records of three children of the root: each read fails once, is
// reported with the file, frame and path, and is never asked for again. A
// failed brick is not missing (it will never arrive), so the view settles;
// the root stays drawn in place of its children rather than leaving a hole.
TEST_F(OctreeStreamTest, ABrickThatCannotBeReadIsReportedAndNeverAskedForAgain) {
  struct Damage {
    int node;
    const char* kind;    // volume_oracle.py's damage, or "size": the raster size in the body changed
    const char* reason;  // in the store's line for the block
  };
  const Damage damages[] = {
      {3, "lz4", "decompress"}, {5, "start", "BlockStart marker not found"}, {6, "size", "were expected"}};
  // Every block present: two levels, nine bricks.
  OctreeTesting::WriteProject(m_dir.Path() / "whole", glm::ivec3(16), 1, 1).Close();
  const std::filesystem::path vxg = m_dir.Path() / "whole" / "octree" / "octree.vxg";
  const std::string oracle = std::string(VOXMIRA_PYTHON) + " " +
                             TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                     "/../../../projectfileio/scripts/volume_oracle.py");
  std::string listing;
  ASSERT_EQ(TestSupport::RunCommand(oracle + " records " + TestSupport::ShellQuote(vxg.string()), &listing), 0)
      << listing;
  for (const Damage& damage : damages) {
    // Lines: entry, frame, path, offset, c, u.
    std::istringstream lines(listing);
    long long entry = 0, frame = -1, path = -1, offset = -1, c = 0, u = 0;
    while (lines >> entry >> frame >> path >> offset >> c >> u && !(frame == 0 && path == damage.node)) {
    }
    ASSERT_TRUE(frame == 0 && path == damage.node) << listing;
    if (std::string(damage.kind) == "size") {
      // After the record's marker and header (20 bytes) and the body's
      // compressed size.
      std::string bytes = TestSupport::ReadFileBytes(vxg);
      const std::int32_t changed = static_cast<std::int32_t>(u) + 2;
      std::memcpy(&bytes[static_cast<std::size_t>(offset) + 24], &changed, sizeof changed);
      TestSupport::WriteFileBytes(vxg, bytes);
      continue;
    }
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(oracle + " corrupt " + TestSupport::ShellQuote(vxg.string()) + " " +
                                          std::to_string(offset) + " " + damage.kind + " 2>&1",
                                      &output),
              0)
        << output;
  }

  const Scenario scenario{"unreadable", 0, 1.0f, {}, 0, -1, -1};
  ConfigManager::m_variables.SetInt("maxLevel", 0);
  ConfigManager::m_variables.SetFloat("blockStop", 1.0f);
  m_project = OctreeTesting::OpenRecording(vxg.parent_path(), "octree", m_backEnd);
  ASSERT_EQ(m_project.GetStatus(), ProjectIO::PS_VALID);
  m_driver = std::make_unique<OctreeDriver>();
  m_driver->Init(m_project, &m_transformation, nullptr, nullptr, &m_core, false, nullptr);
  m_driver->SetUseFakeHeadPosition(true);
  m_dump["updates"] = Json::Value(Json::arrayValue);
  Look({{0.6f, 0.6f, 0.6f}, {-1.0f, -1.0f, -1.0f}});
  Settle(scenario, 0);
  OctreeDriverTestAccess access(*m_driver);

  const std::string first = m_driver->GetReadFailure();
  EXPECT_NE(first.find(vxg.string()), std::string::npos) << first;
  EXPECT_NE(first.find("frame 0"), std::string::npos) << first;
  EXPECT_TRUE(first.find("path 3 ") != std::string::npos || first.find("path 5 ") != std::string::npos ||
              first.find("path 6 ") != std::string::npos)
      << first;
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.kind);
    const std::string line = m_project.GetBlockReadFailure(0, damage.node);
    EXPECT_NE(line.find("path " + std::to_string(damage.node) + " of frame 0"), std::string::npos) << line;
    EXPECT_NE(line.find(vxg.string()), std::string::npos) << line;
    EXPECT_NE(line.find(damage.reason), std::string::npos) << line;
    EXPECT_FALSE(access.Loaded(damage.node));
  }
  EXPECT_EQ(m_project.GetBlockReadFailure(0, 4), "");
  // Healthy siblings arrived; the root is drawn in place of its children.
  EXPECT_TRUE(access.Loaded(1));
  EXPECT_TRUE(access.Loaded(4));
  EXPECT_EQ(access.CollectDrawNodes(), std::vector<int>{0});

  m_backEnd->TakeReads();
  for (int i = 0; i < 20; ++i) {
    access.TakeView(m_camera, m_camera.GetEye());
    m_driver->Update();
    EXPECT_EQ(access.MissingCount(), 0);
    for (const auto& [frame, node] : m_backEnd->TakeReads()) {
      EXPECT_NE(node, 3) << "a failed brick was asked for again";
      EXPECT_NE(node, 5) << "a failed brick was asked for again";
      EXPECT_NE(node, 6) << "a failed brick was asked for again";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(m_driver->GetReadFailure(), first);
  EXPECT_EQ(access.CollectDrawNodes(), std::vector<int>{0});
}

TEST_F(OctreeStreamTest, OutlinedBricksAreTheModelsCutWithTheirColours) {
  GeometryRenderer front;
  TestSupport::TestProject owner;
  owner.SetGrFront(&front);
  m_core.SetProject(&owner);
  m_outlines = &front;
  ConfigManager::m_variables.SetBool("showSubBoundBoxs", true);
  const Scenario scenario{"outlines", 0, 1.0f, {}, 0, -1, -1};
  ConfigManager::m_variables.SetInt("maxLevel", 0);
  ConfigManager::m_variables.SetFloat("blockStop", 1.0f);
  Open();
  for (const PathPoint& point : {k_path[2], k_path[4], k_path[6]}) {
    Look(point);
    Step("outlined", scenario, 0, false);
    Settle(scenario, 0);
  }
  ExpectModelAgrees(scenario.name);
  m_core.SetProject(nullptr);
}

TEST_F(OctreeStreamTest, AMaskAppendThroughTheRoiManagerLandsInTheDriversMaskFile) {
  ROIManager roiManager;
  TestSupport::TestProject owner;
  owner.SetROIManager(&roiManager);
  m_core.SetProject(&owner);
  DenseVoxelRenderer renderer;
  Open(&renderer, &roiManager);
  const MaskOctreeFile& file = m_driver->GetMaskOctreeFile();
  ASSERT_FALSE(file.GetMaskOctreePath().empty());
  m_driver->AppendMaskBlock(1, 37);
  roiManager.WaitForMaskAppends();
  EXPECT_NE(m_driver->GetOctreeBlockEntryOffset(1, 37), 0u);

  const std::string command =
      std::string(VOXMIRA_PYTHON) + " " +
      TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/vxk_oracle.py") + " check " +
      TestSupport::ShellQuote(file.GetMaskOctreePath().string()) + " 16 16 16 2 " + std::to_string(k_height) + " 8";
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  Json::Value result;
  Json::CharReaderBuilder reader;
  std::string errors;
  std::istringstream stream(output);
  ASSERT_TRUE(Json::parseFromStream(reader, stream, &result, &errors)) << output;
  ASSERT_TRUE(result["ok"].asBool()) << output;
  ASSERT_EQ(result["records"].size(), 1u) << output;
  EXPECT_EQ(result["records"][0]["frame"].asInt(), 1);
  EXPECT_EQ(result["records"][0]["node"].asInt(), 37);
  EXPECT_TRUE(result["records"][0]["zero"].asBool());

  // The driver goes first (as in a project): it takes its file back from the
  // ROI manager, whose later appends then land nowhere.
  const std::filesystem::path path = file.GetMaskOctreePath();
  const auto sizeBefore = std::filesystem::file_size(path);
  m_driver.reset();
  roiManager.AppendMaskBlock(0, 3, sizeBefore, 4096);
  roiManager.WaitForMaskAppends();
  EXPECT_EQ(std::filesystem::file_size(path), sizeBefore);
  m_core.SetProject(nullptr);
}

// One manager handed to two drivers writes into the file of the one that
// took it last: the other going leaves that so, and only the one whose file
// it is takes it back.
TEST_F(OctreeStreamTest, OnlyTheDriverWhoseFileTheRoiManagerWritesIntoTakesItBack) {
  ROIManager roiManager;
  DenseVoxelRenderer renderer;
  Open(&renderer, &roiManager);
  EXPECT_EQ(roiManager.GetMaskOctreeFile(), &m_driver->GetMaskOctreeFile());
  auto later = std::make_unique<OctreeDriver>();
  later->Init(m_project, &m_transformation, nullptr, &renderer, &m_core, false, &roiManager);
  EXPECT_EQ(roiManager.GetMaskOctreeFile(), &later->GetMaskOctreeFile());
  m_driver.reset();
  EXPECT_EQ(roiManager.GetMaskOctreeFile(), &later->GetMaskOctreeFile());
  later.reset();
  EXPECT_EQ(roiManager.GetMaskOctreeFile(), nullptr);
}

}  // namespace
