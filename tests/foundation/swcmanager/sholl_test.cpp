// Sholl analysis: the sphere count and the CSV report, checked by Python
// (scripts/sholl_oracle.py: a numpy float32 port of the counting, a plain
// geometric count, the origin's component by networkx) reading the file
// the engine wrote, byte for byte.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "capture/callbackcapturereceiver.h"
#include "capture/capturemanager.h"
#include "capture/offscreenrenderer.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/swcparser.h"
#include "projectfileio/coordinateframe.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/scriptoracle.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace fs = std::filesystem;

namespace {

// Every test writes into a known-folder root of its own.
class ShollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* saved = std::getenv("VOXMIRA_HOME_ROOT");
    if (saved != nullptr) m_saved = saved;
    setenv("VOXMIRA_HOME_ROOT", m_home.Path().c_str(), 1);
  }
  void TearDown() override {
    if (m_saved) {
      setenv("VOXMIRA_HOME_ROOT", m_saved->c_str(), 1);
    } else {
      unsetenv("VOXMIRA_HOME_ROOT");
    }
  }
  fs::path Folder() const { return m_home.Path() / "Documents" / "Voxmira"; }
  // The reports in the Documents folder, by name.
  std::vector<fs::path> Reports() const {
    std::vector<fs::path> found;
    if (!fs::is_directory(Folder())) return found;
    for (const auto& entry : fs::directory_iterator(Folder()))
      if (entry.path().extension() == ".csv") found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
  }
  void RemoveReports() {
    for (const fs::path& p : Reports()) fs::remove(p);
  }

  TestSupport::TempDir m_home;
  std::optional<std::string> m_saved;
};

struct Skeleton {
  std::vector<SWCP::Vertex> vertices;
  std::vector<SWCP::Edge> edges;  // (parent, child)
};

SWCP::Graph ToGraph(const Skeleton& s) {
  SWCP::Graph graph;
  graph.vertices = s.vertices;
  graph.edges = s.edges;
  return graph;
}

Json::Value OracleCase(const Skeleton& s, std::optional<std::int64_t> origin, float spacing, const std::string& unit,
                       const std::optional<fs::path>& report) {
  Json::Value c(Json::objectValue);
  c["vertices"] = Json::Value(Json::arrayValue);
  for (const SWCP::Vertex& v : s.vertices) {
    Json::Value row(Json::arrayValue);
    row.append(Json::Int64(v.id));
    row.append(v.x);
    row.append(v.y);
    row.append(v.z);
    c["vertices"].append(row);
  }
  c["edges"] = Json::Value(Json::arrayValue);
  for (const SWCP::Edge& e : s.edges) {
    Json::Value row(Json::arrayValue);
    row.append(Json::Int64(e.idParent));
    row.append(Json::Int64(e.idChild));
    c["edges"].append(row);
  }
  c["origin"] = origin ? Json::Value(Json::Int64(*origin)) : Json::Value();
  // JSON has no NaN: the spacing goes as text, which Python's float reads.
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(spacing));
  c["spacing"] = text;
  c["unit"] = unit;
  c["report"] = report ? Json::Value(report->string()) : Json::Value();
  return c;
}

// A chain along x from the origin at 0 (id 0): vertices at the distances
// given, each the child of the one before.
Skeleton Chain(const std::vector<double>& distances) {
  Skeleton s;
  s.vertices.emplace_back(0, 1, 0.0, 0.0, 0.0, 1.0f);
  for (std::size_t i = 0; i < distances.size(); ++i) {
    s.vertices.emplace_back(static_cast<std::int64_t>(i + 1), 3, distances[i], 0.0, 0.0, 1.0f);
    s.edges.emplace_back(static_cast<std::int64_t>(i), static_cast<std::int64_t>(i + 1));
  }
  return s;
}

// A random forest: `trees` trees of `size` vertices, each vertex joined to
// an earlier one of its tree, positions scattered around the tree's root.
Skeleton Forest(std::uint32_t seed, int trees, int size) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> step(-30.0, 30.0);
  Skeleton s;
  std::int64_t id = 5;
  for (int t = 0; t < trees; ++t) {
    const std::int64_t first = id;
    for (int i = 0; i < size; ++i, ++id) {
      double x = 100.0 * t, y = 0.0, z = 0.0;
      if (i > 0) {
        const std::int64_t parent = first + static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(i));
        const SWCP::Vertex& p = s.vertices[static_cast<std::size_t>(parent - 5)];
        x = p.x + step(random);
        y = p.y + step(random);
        z = p.z + step(random);
        s.edges.emplace_back(parent, id);
      }
      s.vertices.emplace_back(id, 3, x, y, z, 1.0f);
    }
  }
  return s;
}

struct Case {
  const char* name;
  Skeleton skeleton;
  std::int64_t origin;
  float spacing;
  std::string unit;
};

TEST_F(ShollTest, CountsAndReportsMatchTheNumpyPortAndTheGeometricCount) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Case> cases = {
      // Ends at 5 and 25 with spacing 10 cross spheres 1 and 2; an end on
      // sphere 2 (20) is inside it, so 20 to 25 crosses sphere 2 once.
      {"ends at 5 and 25, and one on sphere 2", Chain({5.0, 25.0, 20.0, 25.0}), 0, 10.0f, "um"},
      {"125 spheres kept", Chain({1250.0}), 0, 10.0f, "um"},
      {"126 spheres switch the analysis off", Chain({1251.0}), 0, 10.0f, "um"},
      {"spacing 0", Chain({5.0, 25.0}), 0, 0.0f, "nm"},
      {"spacing NaN", Chain({5.0, 25.0}), 0, nan, "um"},
      {"negative spacing", Chain({5.0, 25.0}), 0, -10.0f, "um"},
      {"spacing 1e30", Chain({5.0, 25.0}), 0, 1e30f, "um"},
      {"an empty unit", Chain({5.0, 25.0, 31.5}), 0, 7.5f, ""},
      {"the origin inside a chain", Chain({3.0, 9.0, 17.0, 33.0}), 2, 4.0f, "px"},
      {"a random forest, origin in the second tree", Forest(7, 3, 200), 5 + 200 + 13, 6.5f, "um"},
      {"a random forest, origin at a root", Forest(11, 4, 120), 5 + 120, 3.25f, "mm"},
  };
  // A single-vertex component beside a chain.
  Skeleton lone = Chain({5.0, 25.0});
  lone.vertices.emplace_back(99, 1, 40.0, 40.0, 40.0, 1.0f);
  cases.push_back({"a single-vertex component", lone, 99, 10.0f, "um"});

  Json::Value oracleCases(Json::arrayValue);
  std::vector<std::int32_t> counts;
  std::vector<float> spacings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveReports();
    SWCManager manager(false);
    SWCManagerProbe probe(manager);
    probe.Load(ToGraph(c.skeleton));
    manager.SetShollOrigin(c.origin);
    manager.SetShollRadius(c.spacing);
    counts.push_back(probe.ShollSphereCount());
    spacings.push_back(probe.ShollRadius());
    const std::string before = VF::FileSystem::GenDateTimeSecStr();
    manager.ComputeShollAnalysis(c.unit, nullptr);
    const std::string after = VF::FileSystem::GenDateTimeSecStr();
    const std::vector<fs::path> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    // "sholl_" + the local date and time of the call.
    const std::string name = reports[0].filename().string();
    ASSERT_TRUE(std::regex_match(name, std::regex(R"(sholl_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.csv)"))) << name;
    const std::string stamp = name.substr(6, 19);
    EXPECT_TRUE(before <= stamp && stamp <= after) << stamp;
    // Kept aside, so that the oracle reads each case's own file.
    const fs::path kept = m_home.Path() / (std::to_string(oracleCases.size()) + ".csv");
    fs::rename(reports[0], kept);
    oracleCases.append(OracleCase(c.skeleton, c.origin, c.spacing, c.unit, kept));
  }
  const Json::Value answers = TestSupport::RunCaseOracle("sholl_oracle.py", oracleCases);
  ASSERT_EQ(answers.size(), cases.size());
  for (Json::ArrayIndex i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(counts[i], answers[i]["count"].asInt());
    const double spacing = std::strtod(answers[i]["spacing"].asCString(), nullptr);
    if (std::isnan(spacing)) {
      EXPECT_TRUE(std::isnan(spacings[i]));
    } else {
      EXPECT_EQ(spacings[i], static_cast<float>(spacing));
    }
    for (const Json::Value& problem : answers[i]["problems"]) ADD_FAILURE() << problem.asString();
  }
  // The cases that say so in their names.
  EXPECT_EQ(counts[1], 125);
  EXPECT_EQ(counts[2], 0);
  EXPECT_EQ(spacings[2], 0.0f);
  EXPECT_EQ(counts[0], 3);
  EXPECT_EQ(answers[0]["report"].asString(),
            "# Dendrite Length: 35.000000um\r\n# Total Intersections: 4\r\n"
            "Sphere Number, Radius (um), Intersection Count\r\n1, 10.00, 1\r\n2, 20.00, 3\r\n3, 30.00, 0\r\n");
}

TEST_F(ShollTest, AnOriginWithoutAComponentWritesNothingAndCountsNoSphere) {
  const Skeleton skeleton = Chain({5.0, 25.0});
  {
    // Never set: vertex 0 exists, but it is not the origin.
    SWCManager manager(false);
    SWCManagerProbe probe(manager);
    probe.Load(ToGraph(skeleton));
    manager.SetShollRadius(10.0f);
    EXPECT_EQ(probe.ShollSphereCount(), 0);
    EXPECT_EQ(manager.GetShollOrigin().radius, 0.0f);
    manager.ComputeShollAnalysis("um", nullptr);
    EXPECT_TRUE(Reports().empty());
  }
  {
    SWCManager manager(false);
    SWCManagerProbe probe(manager);
    probe.Load(ToGraph(skeleton));
    manager.SetShollOrigin(1);
    manager.SetShollRadius(10.0f);
    EXPECT_EQ(probe.ShollSphereCount(), 2);
    EXPECT_EQ(manager.GetShollOrigin().x, 5.0);
    EXPECT_EQ(manager.GetShollOrigin().radius, 1.0f);
    manager.DeletePoint(1);
    EXPECT_EQ(manager.GetShollOrigin().radius, 0.0f);
    manager.ComputeShollAnalysis("um", nullptr);
    EXPECT_TRUE(Reports().empty());
    manager.SetShollRadius(10.0f);
    EXPECT_EQ(probe.ShollSphereCount(), 0);
  }
}

TEST_F(ShollTest, ASecondReportInTheSameSecondReplacesTheFirst) {
  SWCManager manager(false);
  SWCManagerProbe probe(manager);
  probe.Load(ToGraph(Chain({5.0, 25.0, 45.0})));
  manager.SetShollOrigin(0);
  manager.SetShollRadius(10.0f);
  // Retried until both calls fall in one second.
  for (int attempt = 0; attempt < 5; ++attempt) {
    RemoveReports();
    const std::string before = VF::FileSystem::GenDateTimeSecStr();
    manager.ComputeShollAnalysis("um", nullptr);
    manager.SetShollRadius(20.0f);
    manager.ComputeShollAnalysis("um", nullptr);
    manager.SetShollRadius(10.0f);
    if (VF::FileSystem::GenDateTimeSecStr() != before) continue;
    const std::vector<fs::path> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = TestSupport::ReadFileBytes(reports[0]);
    EXPECT_NE(text.find("Radius (um)"), std::string::npos);
    EXPECT_NE(text.find("1, 20.00, 1\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("3, 30.00"), std::string::npos) << text;
    return;
  }
  FAIL() << "no two calls fell in one second";
}

TEST_F(ShollTest, AReportThatCannotBeCreatedIsOneLineNamingThePathAndTheReason) {
  SWCManager manager(false);
  SWCManagerProbe probe(manager);
  probe.Load(ToGraph(Chain({5.0, 25.0})));
  manager.SetShollOrigin(0);
  manager.SetShollRadius(10.0f);
  // The product folder is a file: nothing can be created below it.
  fs::create_directories(Folder().parent_path());
  TestSupport::WriteFileBytes(Folder(), "not a folder");
  TestSupport::LogCapture log;
  manager.ComputeShollAnalysis("um", nullptr);
  const std::string text = log.Text();
  EXPECT_EQ(log.Count("E: "), 1u) << text;
  EXPECT_NE(text.find("Sholl report"), std::string::npos) << text;
  EXPECT_NE(text.find((Folder() / "sholl_").string()), std::string::npos) << text;
  EXPECT_EQ(TestSupport::ReadFileBytes(Folder()), "not a folder");
}

TEST_F(ShollTest, AReportWhoseNameIsAFolderIsOneLineAndWritesNothing) {
  SWCManager manager(false);
  SWCManagerProbe probe(manager);
  probe.Load(ToGraph(Chain({5.0, 25.0})));
  manager.SetShollOrigin(0);
  manager.SetShollRadius(10.0f);
  // Folders under the names of this second and the next few.
  const std::time_t now = std::time(nullptr);
  for (int ahead = 0; ahead < 5; ++ahead) {
    const std::time_t when = now + ahead;
    std::tm local{};
    localtime_r(&when, &local);
    fs::create_directories(Folder() / ("sholl_" + VF::FormatDateTimeSec(local) + ".csv"));
  }
  TestSupport::LogCapture log;
  manager.ComputeShollAnalysis("um", nullptr);
  const std::string text = log.Text();
  EXPECT_EQ(log.Count("E: "), 1u) << text;
  EXPECT_NE(text.find("Sholl report " + (Folder() / "sholl_").string()), std::string::npos) << text;
  EXPECT_NE(text.find("it is a folder"), std::string::npos) << text;
  for (const auto& entry : fs::directory_iterator(Folder())) EXPECT_TRUE(entry.is_directory()) << entry.path();
}

// The view as the application would render it for the capture manager: a
// fixed picture of the size asked for, counted.
class FixedView : public OffScreenRenderer {
 public:
  Raster OffScreenRender(glm::ivec2 size, bool alpha, float fieldOfView, bool anaglyph) override {
    ++renders;
    asked = size;
    askedAlpha = alpha;
    askedFieldOfView = fieldOfView;
    askedAnaglyph = anaglyph;
    Raster r = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(size.x, size.y, 1));
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) {
        std::uint8_t* p = r.GetScanLinePtr(y, 0) + 3 * x;
        p[0] = static_cast<std::uint8_t>(x / 4);
        p[1] = static_cast<std::uint8_t>(y / 4);
        p[2] = 77;
      }
    return r;
  }
  int renders = 0;
  glm::ivec2 asked{0};
  bool askedAlpha = true;
  float askedFieldOfView = 0.0f;
  bool askedAnaglyph = true;
};

// The picture asked of the capture manager: one render of 1024 x 1024 at
// 60 degrees, the thumbnail switch off again, and the PNG beside the
// report, written on the pool, as PIL reads it. A PNG that cannot be
// written is the writer's one line, and the report stays.
TEST_F(ShollTest, ThePictureIsOneRenderOfTheViewWrittenBesideTheReport) {
  SWCManager manager(false);
  SWCManagerProbe probe(manager);
  probe.Load(ToGraph(Chain({5.0, 25.0})));
  manager.SetShollOrigin(0);
  manager.SetShollRadius(10.0f);
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "the PNG's name is a folder" : "written");
    if (fs::exists(Folder())) fs::remove_all(Folder());
    if (blocked) {
      const std::time_t now = std::time(nullptr);
      for (int ahead = 0; ahead < 5; ++ahead) {
        const std::time_t when = now + ahead;
        std::tm local{};
        localtime_r(&when, &local);
        fs::create_directories(Folder() / ("sholl_" + VF::FormatDateTimeSec(local) + ".png"));
      }
    }
    CaptureManager capture(nullptr);
    FixedView view;
    TestSupport::LogCapture log;
    manager.ComputeShollAnalysis("um", &capture);
    EXPECT_TRUE(capture.GetIsThumbnailCapture());
    ASSERT_NE(dynamic_cast<CallbackCaptureReceiver*>(capture.GetCaptureReceiver().get()), nullptr);
    // As the frames run: the update after the picture lets the sink go.
    capture.DoOffScreenRender(&view);
    capture.Update(0.016f);
    capture.DoOffScreenRender(&view);
    EXPECT_EQ(view.renders, 1);
    EXPECT_EQ(view.asked, glm::ivec2(1024, 1024));
    EXPECT_FALSE(view.askedAlpha);
    EXPECT_EQ(view.askedFieldOfView, 60.0f);
    EXPECT_FALSE(view.askedAnaglyph);
    EXPECT_FALSE(capture.GetIsThumbnailCapture());
    EXPECT_EQ(capture.GetCaptureReceiver(), nullptr);
    TaskManager::GetInstance()->WaitForAll();
    const std::vector<fs::path> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    const fs::path png = fs::path(reports[0]).replace_extension(".png");
    if (blocked) {
      EXPECT_TRUE(fs::is_directory(png));
      EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
      EXPECT_TRUE(log.Has(png.filename().string())) << log.Text();
      EXPECT_NE(TestSupport::ReadFileBytes(reports[0]).find("# Total Intersections: 2"), std::string::npos);
      continue;
    }
    EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
    ASSERT_TRUE(fs::is_regular_file(png));
    // PIL: 1024 x 1024 RGB, top row first: the bottom row of the render.
    std::string output;
    const std::string command =
        std::string(VOXMIRA_PYTHON) + " -c " +
        TestSupport::ShellQuote("import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                "print(im.size, im.mode, im.getpixel((0, 0)), im.getpixel((1023, 1023)))") +
        " " + TestSupport::ShellQuote(png.string());
    ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
    EXPECT_EQ(output, "(1024, 1024) RGB (0, 255, 77) (255, 0, 77)\n");
  }
}

// The traced pyramidal cell of Debian's neuron package (SWC text by
// scripts/pyramid_swc.py), stored and loaded again, analysed from its soma:
// counts and length as numpy has them.
TEST_F(ShollTest, RealMorphologyAnalysedFromItsSoma) {
  const fs::path swc = m_home.Path() / "pyramid.swc";
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/pyramid_swc.py") +
                                        " write " + TestSupport::ShellQuote(swc.string()) + " " +
                                        TestSupport::ShellQuote((m_home.Path() / "pyramid.json").string()) + " 2>&1",
                                    &output),
            0)
      << output;
  Parser parser;
  SWCP::Graph graph;
  ASSERT_TRUE(parser.ReadSWCFromFile(swc.c_str(), graph)) << parser.GetErrorMessage();
  ASSERT_GT(graph.vertices.size(), 2000u);
  TestSupport::OracleStore store(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/swc_edit_oracle.py", "pyramid");
  SWCManager manager(false);
  SWCManagerProbe probe(manager);
  manager.InjectDB(store.Db());
  ASSERT_TRUE(manager.IngestSWCGraph(graph, ProjectIO::CoordinateFrame(glm::vec3(1.0f), glm::vec3(0.0f))));
  manager.InjectDB(store.Db());
  ASSERT_EQ(probe.Graph().vertices.size(), graph.vertices.size());
  std::optional<std::int64_t> soma;
  for (const SWCP::Vertex& v : probe.Graph().vertices)
    if (v.type == 1) {
      soma = v.id;
      break;
    }
  ASSERT_TRUE(soma);
  manager.SetShollOrigin(*soma);
  manager.SetShollRadius(20.0f);
  EXPECT_GT(probe.ShollSphereCount(), 5);
  manager.ComputeShollAnalysis("um", nullptr);
  const std::vector<fs::path> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  Skeleton loaded;
  loaded.vertices = probe.Graph().vertices;
  loaded.edges = probe.Graph().edges;
  Json::Value cases(Json::arrayValue);
  cases.append(OracleCase(loaded, soma, 20.0f, "um", reports[0]));
  const Json::Value answers = TestSupport::RunCaseOracle("sholl_oracle.py", cases);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["count"].asInt(), probe.ShollSphereCount());
  for (const Json::Value& problem : answers[0]["problems"]) ADD_FAILURE() << problem.asString();
}

// The report reads the lists while the tracing worker inserts vertices
// (which may reallocate them); the thread checker sees any read unguarded.
TEST_F(ShollTest, AReportWhileVerticesAreInsertedReadsUnderTheLock) {
  SWCManager manager(false);
  SWCManagerProbe probe(manager);
  probe.Load(ToGraph(Chain({5.0, 25.0, 45.0})));
  manager.SetShollOrigin(0);
  manager.SetShollRadius(10.0f);
  std::atomic<bool> stop{false};
  std::thread tracer([&] {
    for (int i = 0; i < 400 && !stop; ++i) {
      glm::vec3 p(50.0f + static_cast<float>(i), 1.0f, 0.0f);
      const std::int64_t id = manager.InsertPoint(p, 1.0f, 3);
      if (id > 0) manager.InsertEdge(id, id - 1);
    }
  });
  for (int i = 0; i < 20; ++i) {
    manager.SetShollOrigin(0);
    (void)manager.GetShollOrigin();
    manager.ComputeShollAnalysis("um", nullptr);
  }
  stop = true;
  tracer.join();
  EXPECT_FALSE(Reports().empty());
}

}  // namespace
