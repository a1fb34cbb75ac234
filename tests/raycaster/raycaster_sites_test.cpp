// The saved ray-caster sites in the room and on disk, without GL: the
// label texts and the CSV export against a Python port of the derived
// quantities (the CSV read back by Python's csv as Latin-1), the label
// points placed and moved against numpy, the caster's drawing against a
// Python model of its vertices, and the frame step over a table of frames:
// preview, immediate save, export, following the shared world state and
// the launch cast.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectiotypes.h"
#include "projects/voxelproject/voxelproject.h"
#include "raycaster/raycaster.h"
#include "statesync/worldstate.h"
#include "support/baseprojectprobe.h"
#include "support/logcapture.h"
#include "support/nullvoxelhost.h"
#include "support/raycasterprobe.h"
#include "support/scriptoracle.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vftextengine/textengine.h"
#include "support/narrationplayerprobe.h"

namespace fs = std::filesystem;

namespace {

using Site = RayCaster::SavedSite;
using LabelPoint = InteractivePointDualTransformation;

// Greek mu (U+03BC) in UTF-8, then m. The CSV is Latin-1, which has no Greek mu, so the header
// test expects the micro sign U+00B5 in its place.
const char* k_micron = "\xce\xbcm";

// Sixteen numbers column after column, as glm stores them, so a translation sits at indices 12 to
// 14. MatrixOf reads the same order back; a change in one needs the other and the Python script
// changed too.
Json::Value Matrix(const glm::mat4& m) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 16; ++i) out.append(glm::value_ptr(m)[i]);
  return out;
}

glm::mat4 MatrixOf(const Json::Value& v) {
  glm::mat4 m(0.0f);
  for (int i = 0; i < 16; ++i) glm::value_ptr(m)[i] = v[i].asFloat();
  return m;
}

Json::Value Vec(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(v[i]);
  return out;
}

glm::vec3 VecOf(const Json::Value& v) { return glm::vec3(v[0].asFloat(), v[1].asFloat(), v[2].asFloat()); }

// The keys are the ones the Python script reads. The transform is left out, so the texts and rows
// compared with the script rest on the measured sums alone. The id matters for CSV rows; label
// requests leave it at 0.
Json::Value SiteJson(const Site& s, int id = 0) {
  Json::Value out(Json::objectValue);
  out["id"] = id;
  out["thickness"] = s.averageThickness;
  out["gray"] = s.averageGrayLevel;
  out["porosity"] = s.porosity;
  out["site"] = s.siteGrayLevelSum;
  out["area"] = s.crossSectionalArea;
  out["band"] = s.bandVoxelCount;
  out["solidSum"] = s.solidGrayLevelSum;
  return out;
}

// Hands Python the calibration the caster itself read from the project, so a difference in the
// result comes from the derivation and not from the inputs.
Json::Value CalibrationJson(const RayCaster::Calibration& c) {
  Json::Value out(Json::objectValue);
  out["unit"] = c.unit;
  out["voxel"] = Vec(c.voxelSize);
  out["dims"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out["dims"].append(c.dimensions[i]);
  out["weight"] = c.sampleWeight;
  out["total"] = c.totalGrayLevel;
  out["useRatio"] = c.useRatio;
  out["ratio"] = c.ratio;
  return out;
}

Json::Value Oracle(const std::string& command, const Json::Value& request) {
  return TestSupport::RunScriptOracle("sites_oracle.py", command, request);
}

// A site of plausible sums; `k` varies every value.
Site MakeSite(int k) {
  Site s;
  s.averageThickness = 21.75f + 0.37f * static_cast<float>(k);
  s.averageGrayLevel = 93.125f + static_cast<float>(k);
  // The remainder keeps the porosity between 0.4375 and 0.5365 even for the ten thousand sites of
  // the large export; without it the value would climb past 1.
  s.porosity = 0.4375f + 0.001f * static_cast<float>(k % 100);
  s.siteGrayLevelSum = 1234567.0 + 1001.0 * k;
  // Cycles through 64, 64.5 up to 67, so the area stays positive and of one magnitude for any
  // non-negative k.
  s.crossSectionalArea = 64.0f + 0.5f * static_cast<float>(k % 7);
  s.bandVoxelCount = 2048.0 + k;
  s.solidGrayLevelSum = 345678.0 + 17.0 * k;
  // The box is scaled by (3, 2, 3) and then moved, so k = 3 has its origin at (1.5, 1, -2).
  // Different k give different transforms, which the follow tests need, since the caster compares
  // transforms to decide whether to cast.
  s.transform = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f * static_cast<float>(k), 1.0f, -2.0f)) *
                glm::scale(glm::mat4(1.0f), glm::vec3(3.0f, 2.0f, 3.0f));
  return s;
}

// A room with a project file the caster reads its calibration from; what
// the caster shares goes to the session's client, as the Core's own host
// sends it.
class SitesHost : public TestSupport::NullVoxelHost {
 public:
  explicit SitesHost(MultiplayerClient* client) : m_client(client) {}
  // Answers with the same file whichever project asks; the tests swap it by assigning m_file.
  ProjectIO::Project ProjectFileOf(VoxelProject*) const override { return m_file; }
  // Takes the route through the client, so a shared transform reaches the world state or the sent
  // items as the client's state decides. Without a client it is dropped.
  void ShareRayCasterTransform(const glm::mat4& transform) override {
    if (m_client != nullptr) m_client->UpdateRayCasterTransform(transform);
  }
  ProjectIO::Project m_file;

 private:
  // Borrowed from the session core, which must outlive the host's use of it.
  MultiplayerClient* m_client;
};

// One 8^3 volume in voxels of (0.5, 1, 2) `unit`, a sample weight of 1.75 g
// and no density ratio.
ProjectIO::Project MakeProjectFile(const fs::path& folder, const std::string& unit) {
  const int edge = 8;
  // The file is written in full, closed and opened again, so the tests read stored values as they
  // would from a user's project and not values still held by the writer.
  ProjectIO::Project file = ProjectIO::CreateProject(folder, "sites");
  file.SetUnpaddedImageDimensions(glm::ivec3(edge));
  file.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(edge), 1, 0);
  file.SetVoxelSize(glm::vec3(0.5f, 1.0f, 2.0f));
  file.SetVoxelUnit(unit);
  file.SetSampleWeight(1.75f);
  file.SetUseDensityRatio(false);
  Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(edge));
  // The values run from 10 to 10 + 7 + 21 + 49 = 87, so they fit a byte without wrapping.
  for (int z = 0; z < edge; ++z)
    for (int y = 0; y < edge; ++y)
      for (int x = 0; x < edge; ++x) raster.GetScanLinePtr(y, z)[x] = static_cast<std::uint8_t>(10 + x + 3 * y + 7 * z);
  // The size is asked for before the raster is moved into AddBlock on the next line; afterwards
  // the raster no longer owns its data.
  MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
  EXPECT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
  file.FinilizeConversion();
  file.SetProjectCreationTime();
  file.Close();
  ProjectIO::Project opened = ProjectIO::OpenProject(folder / "sites");
  EXPECT_EQ(opened.GetStatus(), ProjectIO::PS_VALID) << folder;
  // The estimate a conversion stores; this project was made by hand.
  opened.GetDBAccessor().PutValue<std::uint64_t>("estimatedGrayLevelCh1", 98765432);
  EXPECT_EQ(opened.GetTotalGrayLevelEstimate(0), 98765432u);
  return opened;
}

// A missing folder gives an empty list: the error code overload keeps is_directory from throwing.
// The extension is compared with its dot. The result is sorted because directory iteration has no
// defined order.
std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> out;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return out;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == extension) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Counts entries equal to the whole string, arguments included, so a message with another text or
// duration is not counted.
std::size_t TraceCount(const std::string& entry) {
  const std::vector<std::string> entries = ShellTrace::Entries();
  return static_cast<std::size_t>(std::count(entries.begin(), entries.end(), entry));
}

// rfind with position 0 can match only at the start, which makes it a test for a prefix. The first
// matching entry is copied to found; without a match, found keeps its old value.
bool TraceHasPrefix(const std::string& prefix, std::string* found = nullptr) {
  for (const std::string& entry : ShellTrace::Entries())
    if (entry.rfind(prefix, 0) == 0) {
      if (found != nullptr) *found = entry;
      return true;
    }
  return false;
}

// Compares as many vertices as the script expects, beginning at start. Extra vertices after them
// go unnoticed, so callers check the total themselves. Positions may differ by 2e-5, since Python
// works in doubles, while colours must be equal byte for byte.
void ExpectVertices(const std::vector<GeometryVertex>& actual, std::size_t start, const Json::Value& expected,
                    const std::string& what) {
  ASSERT_GE(actual.size(), start + expected.size()) << what;
  for (Json::ArrayIndex i = 0; i < expected.size(); ++i) {
    const GeometryVertex& v = actual[start + i];
    const Json::Value& e = expected[i];
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(v.position[c], e["p"][c].asFloat(), 2e-5f) << what << " vertex " << i << " component " << c;
    EXPECT_FLOAT_EQ(v.size, e["s"].asFloat()) << what << " vertex " << i;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(static_cast<int>(v.colour[c]), e["c"][c].asInt()) << what << " vertex " << i;
  }
}

// Joins strips, cones or lines into one list in their given order, which must be the order in
// which the caster appends its vertices.
Json::Value Flatten(const Json::Value& groups) {
  Json::Value out(Json::arrayValue);
  for (const Json::Value& group : groups)
    for (const Json::Value& v : group) out.append(v);
  return out;
}

// A session without GL: drawing is only recorded as vertices and indices. Preview and caster go to
// the core's room renderer, while rays, saved boxes and labels go to the project's front renderer,
// so a test can tell by the renderer what was drawn.
class RayCasterSitesTest : public ::testing::Test {
 protected:
  // The engine's settings as a fresh user's ("maxLevel", "rayCastOnLaunch"
  // and what the volume pass reads).
  static void SetUpTestSuite() { ConfigManager::LoadConfig(); }
  void SetUp() override {
    m_core.AddObjectScene();
    m_core.AddHUD();
    m_core.AddLibraryAndCaptures();
    m_core.AddGeometrySync(false);
    m_project = std::make_unique<VoxelProject>();
    m_project->SetProjectName("sheet A");
    m_front = std::make_shared<GeometryRenderer>(0);
    BaseProjectProbe::SetFrontRenderer(*m_project, m_front);
    m_core.SetCurrentProject(m_project.get());
    auto host = std::make_unique<SitesHost>(m_core.GetMultiplayerClient());
    // The raw pointer is taken before the host is moved away. The registry owns the host from then
    // on, and the tests use the pointer only to set its project file.
    m_host = host.get();
    VoxelHost::Register(&m_core, std::move(host));
    // The test's home folder outlives its run: a missing export folder is
    // the first case of every test.
    fs::remove_all(ExportFolder());
    // Cleared last, so the calls made while setting up do not count in a test's trace.
    ShellTrace::Clear();
  }
  // The caster goes first, because its end takes label points out of the core's scene. The core
  // then forgets its projects before m_project is destroyed, so it holds no dangling pointer.
  void TearDown() override {
    m_caster.reset();
    m_core.GetMultiplayerClient()->SetState(0);
    NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), 0);
    m_core.SetCurrentProject(nullptr);
    m_core.SetAttachedProject(nullptr);
    m_project.reset();
  }

  // The caster is made at the first call, so a test can set the client, the narration or the
  // settings beforehand. After m_caster.reset() the next call gives a fresh one, with its launch
  // cast not yet done.
  RayCaster& Caster() {
    if (!m_caster) m_caster = std::make_unique<RayCaster>(&m_core);
    return *m_caster;
  }
  ITransformation& Placement() { return *m_project->GetTransformation(); }

  // The skew axis, the offset and the stretched z axis make the placement uneven on purpose: with
  // a plain one, matrices multiplied in the wrong order could still give the right points. The
  // angle is in radians.
  void PlaceProject(float angle, float scale) {
    Placement().SetPosition(glm::vec3(0.1f, 0.25f, 1.4f));
    Placement().SetRotation(glm::rotate(glm::mat4(1.0f), angle, glm::normalize(glm::vec3(1.0f, 2.0f, -0.5f))));
    Placement().SetScale(scale);
    Placement().SetVoxelScale(glm::vec3(1.0f, 1.0f, 2.5f));
  }

  // Each call makes a project of its own.
  void UseProjectFile(const std::string& unit) {
    // The counter moves on before use, so the folders are project1, project2 and so on, and a
    // second call does not write over a project that is still open.
    const fs::path folder = m_dir / ("project" + std::to_string(++m_projectFiles));
    fs::create_directories(folder);
    m_host->m_file = MakeProjectFile(folder, unit);
  }

  fs::path ExportFolder() const {
    return VF::FileSystem::GetAbsolutePath(VF::Path("RayCaster"), VF::Location::Documents);
  }

  std::vector<std::shared_ptr<InteractiveObject>> DefaultLayer() {
    return m_core.GetObjectScene()->GetLayerObjects("Default");
  }

  // Declared first and so destroyed last: the folder is there for as long as the core and the
  // project that may still use files in it.
  TestSupport::TempDir m_dir;
  TestSupport::SessionCore m_core;
  std::unique_ptr<VoxelProject> m_project;
  std::shared_ptr<GeometryRenderer> m_front;
  SitesHost* m_host = nullptr;
  int m_projectFiles = 0;
  std::unique_ptr<RayCaster> m_caster;
};

// ---- Labels -----------------------------------------------------------

TEST_F(RayCasterSitesTest, LabelTextsAreThePythonPortOfTheSiteValuesForMicronsAndForNoUnit) {
  for (const std::string& unit : {std::string(k_micron), std::string()}) {
    SCOPED_TRACE("unit '" + unit + "'");
    UseProjectFile(unit);
    const RayCaster::Calibration calibration = RayCaster::ReadCalibration(m_host->m_file);
    ASSERT_EQ(calibration.unit, unit);
    // Two sites per unit, so a number fixed in the text by mistake would fail for at least one of
    // them.
    for (const int k : {0, 5}) {
      const Site site = MakeSite(k);
      Json::Value request(Json::objectValue);
      request["site"] = SiteJson(site);
      request["calibration"] = CalibrationJson(calibration);
      const std::string expected = Oracle("label", request)["text"].asString();
      EXPECT_EQ(RayCaster::LabelText(site, RayCaster::Derive(site, calibration), unit), expected);
    }
    const std::string text = RayCaster::LabelText(MakeSite(1), RayCaster::Derive(MakeSite(1), calibration), unit);
    if (unit.empty()) {
      EXPECT_NE(text.find(" g/unknown unit\xc2\xb2\n"), std::string::npos) << text;
      EXPECT_NE(text.find(" unknown unit/g"), std::string::npos) << text;
      // The line is the number, a space and the unit, so an empty unit leaves the space at its
      // end.
      EXPECT_EQ(text.substr(0, text.find('\n')).back(), ' ') << "the thickness line ends in a blank";
    } else {
      const std::string first = text.substr(0, text.find('\n'));
      // The ending is four bytes long: the space, two bytes for mu and one for m.
      EXPECT_EQ(first.substr(first.size() - 4), " \xce\xbcm") << first;
    }
  }
}

// Making a label also derives the site's figures and writes the density ratio they imply into the
// project file. The test reads that ratio back and compares it with a derivation of its own.
TEST_F(RayCasterSitesTest, ALabelCalibratesTheRatioAndLeavesTheTextEngineDpiAsItWas) {
  UseProjectFile(k_micron);
  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec2 before = engine.GetDPI();
  // Two unequal and unusual values: a restore to some fixed DPI, or with x and y exchanged, would
  // show.
  engine.SetDPI(50, 61);
  const Site site = MakeSite(3);
  RayCasterProbe::SetResults(Caster(), site, site.transform, false);
  Caster().UpdateMeasurementLabels(site.transform);
  EXPECT_EQ(engine.GetDPI(), glm::ivec2(50, 61));
  engine.SetDPI(before.x, before.y);
  Json::Value request(Json::objectValue);
  request["site"] = SiteJson(site);
  const RayCaster::Calibration calibration = RayCaster::ReadCalibration(m_host->m_file);
  request["calibration"] = CalibrationJson(calibration);
  // Without a ratio in use, the band's mass implies one, which is stored.
  const RayCaster::Figures figures = RayCaster::Derive(site, calibration);
  EXPECT_FLOAT_EQ(m_host->m_file.GetGrayLevelDensityRatio(), static_cast<float>(figures.calibratedRatio));
  EXPECT_GT(figures.calibratedRatio, 0.0);
}

// A label point holds two positions, one in the room (GetPosition) and one in the project
// (GetSecondPosition). Moving the point must update the project position, and moving the project
// must update the room position; the test does one after the other and compares each with numpy.
TEST_F(RayCasterSitesTest, LabelPointsStandBesideTheBoxFollowTheirMovesAndTheProject) {
  PlaceProject(0.7f, 0.35f);
  const glm::mat4 model = Placement().GetModelMatrix();
  const Site a = MakeSite(1), b = MakeSite(2);
  for (const Site& site : {a, b}) {
    RayCasterProbe::SetResults(Caster(), site, site.transform, false);
    Caster().UpdateMeasurementLabels(site.transform);
  }
  ASSERT_EQ(Caster().GetLabels().size(), 2u);
  ASSERT_EQ(DefaultLayer().size(), 2u);

  Json::Value request(Json::objectValue);
  request["model"] = Matrix(model);
  // A label stands at (1.3, 1, 1.3) of its box, a little outside the corner and level with the
  // top. For k = 1 that is (0.5 + 3.9, 1 + 2, -2 + 3.9) = (4.4, 3, 1.9) in the project.
  request["points"] = Json::Value(Json::arrayValue);
  for (const Site& site : {a, b})
    request["points"].append(Vec(glm::vec3(site.transform * glm::vec4(1.3f, 1, 1.3f, 1))));
  const Json::Value placed = Oracle("project", request)["points"];
  for (int i = 0; i < 2; ++i) {
    const RayCaster::SiteLabel& label = Caster().GetLabels()[static_cast<std::size_t>(i)];
    auto* point = dynamic_cast<LabelPoint*>(label.labelObject.get());
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->GetIndex(), i);
    EXPECT_FLOAT_EQ(point->GetRadius(), 0.05f);
    EXPECT_EQ(label.transform, (i == 0 ? a : b).transform);
    const glm::vec3 project = VecOf(request["points"][i]);
    const glm::vec3 room = VecOf(placed[i]["room"]);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(point->GetSecondPosition()[c], project[c], 1e-5f) << "label " << i;
      EXPECT_NEAR(point->GetPosition()[c], room[c], 1e-5f) << "label " << i;
    }
    EXPECT_NE(std::find(DefaultLayer().begin(), DefaultLayer().end(), label.labelObject), DefaultLayer().end());
  }

  // The user drags the first label: its project point follows the room
  // position; the second stays.
  auto* first = dynamic_cast<LabelPoint*>(Caster().GetLabels()[0].labelObject.get());
  auto* second = dynamic_cast<LabelPoint*>(Caster().GetLabels()[1].labelObject.get());
  // Kept before the first label is dragged, and compared exactly afterwards: a drag must not touch
  // another label's point, not even by rounding.
  const glm::vec3 secondBefore = second->GetSecondPosition();
  const glm::vec3 dropped(0.3f, 1.1f, 0.9f);
  first->SetTransform(glm::translate(glm::mat4(1.0f), dropped));
  Json::Value back(Json::objectValue);
  // The same script command serves the way back: given the inverse matrix, its "room" result is
  // the dropped point in project coordinates.
  back["model"] = Matrix(glm::inverse(model));
  back["points"] = Json::Value(Json::arrayValue);
  back["points"].append(Vec(dropped));
  const glm::vec3 expected = VecOf(Oracle("project", back)["points"][0]["room"]);
  // The tolerance is wider than for the placing above because inverting the matrix adds rounding
  // of its own.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(first->GetSecondPosition()[c], expected[c], 1e-4f);
  EXPECT_EQ(second->GetSecondPosition(), secondBefore);

  // The project moves in the room: every label keeps its project point and
  // stands where the new placement puts it.
  GeometryRenderer renderer(0);
  // Draws once at the old placement, so that the second call below is the one that meets a changed
  // placement and has to move the points.
  Caster().DrawLabels(renderer);
  PlaceProject(-0.4f, 0.6f);
  const glm::mat4 moved = Placement().GetModelMatrix();
  // If the placement had not changed, the checks below would pass without proving anything.
  ASSERT_NE(moved, model);
  const glm::vec3 firstProject = first->GetSecondPosition();
  Caster().DrawLabels(renderer);
  Json::Value again(Json::objectValue);
  again["model"] = Matrix(moved);
  again["points"] = Json::Value(Json::arrayValue);
  again["points"].append(Vec(firstProject));
  again["points"].append(Vec(secondBefore));
  const Json::Value now = Oracle("project", again)["points"];
  for (int i = 0; i < 2; ++i) {
    auto* point = dynamic_cast<LabelPoint*>(Caster().GetLabels()[static_cast<std::size_t>(i)].labelObject.get());
    const glm::vec3 room = VecOf(now[i]["room"]);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(point->GetPosition()[c], room[c], 1e-5f) << "label " << i;
    // Exact equality: the project point is the one that is kept and the room point is worked out
    // from it. Deriving it back from the room at each move would let the labels drift.
    EXPECT_EQ(point->GetSecondPosition(), i == 0 ? firstProject : secondBefore);
  }

  // Clearing must empty both the caster's list and the scene's layer; a point left in the layer
  // could still be grabbed without a label behind it.
  Caster().ClearLabels();
  EXPECT_TRUE(Caster().GetLabels().empty());
  EXPECT_TRUE(DefaultLayer().empty());
}

TEST_F(RayCasterSitesTest, TheCastersEndTakesItsLabelPointsOutOfTheScene) {
  const Site site = MakeSite(4);
  RayCasterProbe::SetResults(Caster(), site, site.transform, false);
  Caster().UpdateMeasurementLabels(site.transform);
  ASSERT_EQ(DefaultLayer().size(), 1u);
  // The scene holds shared pointers to the points, so destroying the caster alone would not remove
  // them. It has to take them out of the layer itself.
  m_caster.reset();
  EXPECT_TRUE(DefaultLayer().empty());
}

TEST_F(RayCasterSitesTest, NoLabelPointWhileInARoomOrPlayingANarration) {
  // Each case sets one state and leaves the other at 0, so each condition is shown to be enough by
  // itself.
  struct Case {
    const char* what;
    int client;
    int narration;
  };
  for (const Case& c : {Case{"connected user", 2, 0}, Case{"narrating host", 3, 0}, Case{"playing", 0, 2}}) {
    SCOPED_TRACE(c.what);
    // A new caster for each case, made after the states are set. The old one takes its label with
    // it, which keeps the counts at one.
    m_caster.reset();
    m_core.GetMultiplayerClient()->SetState(c.client);
    NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), c.narration);
    const Site site = MakeSite(6);
    RayCasterProbe::SetResults(Caster(), site, site.transform, false);
    Caster().UpdateMeasurementLabels(site.transform);
    ASSERT_EQ(Caster().GetLabels().size(), 1u);
    // The label exists, but its object is null. Code that goes through GetLabels() has to allow
    // for that.
    EXPECT_EQ(Caster().GetLabels()[0].labelObject, nullptr);
    EXPECT_TRUE(DefaultLayer().empty());
    // Drawn at the box's corner beside the top face, with no leader line.
    GeometryRenderer renderer(0);
    Caster().DrawLabels(renderer);
    ASSERT_EQ(renderer.GetVertices().size(), 1u);
    ASSERT_EQ(renderer.GetBillboards().size(), 1u);
    EXPECT_TRUE(renderer.GetLineIndices().empty());
    // Without a point the place comes straight from the box. For k = 6 it is (3 + 3.9, 1 + 2, -2 +
    // 3.9) = (6.9, 3, 1.9), the spot where a point would first have stood.
    const glm::vec3 expected(site.transform * glm::vec4(1.3f, 1.0f, 1.3f, 1.0f));
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(renderer.GetVertices()[0].position[i], expected[i]);
  }
}

// Each label appends three vertices: the box's corner, the end of the leader line and the
// billboard's anchor. The last two share a position but are separate vertices.
TEST_F(RayCasterSitesTest, DrawnLabelsHaveTheirLeaderLineFromTheBoxCornerAndTheirBillboard) {
  PlaceProject(0.3f, 0.5f);
  for (const int k : {1, 2, 3}) {
    const Site site = MakeSite(k);
    RayCasterProbe::SetResults(Caster(), site, site.transform, false);
    Caster().UpdateMeasurementLabels(site.transform);
  }
  GeometryRenderer renderer(0);
  Caster().DrawLabels(renderer);
  // The size follows the project's scale relative to its fit scale, so labels grow and shrink with
  // the volume: at a ratio of 1.5 a label has size 0.0015.
  const float size = 0.001f * Placement().GetScale() / Placement().GetFitScale();
  const auto& v = renderer.GetVertices();
  ASSERT_EQ(v.size(), 9u);
  ASSERT_EQ(renderer.GetBillboards().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const RayCaster::SiteLabel& label = Caster().GetLabels()[i];
    const auto* point = dynamic_cast<const LabelPoint*>(label.labelObject.get());
    ASSERT_NE(point, nullptr);
    // The line starts at the box's own corner (1, 1, 1), not at the label's 1.3. For k = 1 that is
    // (3.5, 3, 1).
    const glm::vec3 corner(label.transform * glm::vec4(1.0f));
    for (int c = 0; c < 3; ++c) {
      EXPECT_FLOAT_EQ(v[3 * i].position[c], corner[c]);
      EXPECT_FLOAT_EQ(v[3 * i + 1].position[c], point->GetSecondPosition()[c]);
      EXPECT_FLOAT_EQ(v[3 * i + 2].position[c], point->GetSecondPosition()[c]);
    }
    // The line fades from opaque white at the box to 55 in all four bytes at the label.
    EXPECT_EQ(std::vector<int>(v[3 * i].colour, v[3 * i].colour + 4), std::vector<int>({255, 255, 255, 255}));
    EXPECT_EQ(std::vector<int>(v[3 * i + 1].colour, v[3 * i + 1].colour + 4), std::vector<int>({55, 55, 55, 55}));
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(v[3 * i + static_cast<std::size_t>(k)].size, size);
    // The billboard refers to the third vertex of its label, so the indices are 2, 5 and 8.
    EXPECT_EQ(renderer.GetBillboards()[i].vertex, static_cast<int>(3 * i + 2));
  }
}

// ---- The CSV export ---------------------------------------------------

class RayCasterExportTest : public RayCasterSitesTest {
 protected:
  // The sites saved under ids 0, 1, ...
  void SaveSites(int count) {
    // Writes through the reference GetSavedSite returns, which adds the id if it is new. No label
    // is made this way, so these tests look at the saved sites alone.
    for (int id = 0; id < count; ++id) Caster().GetSavedSite(id) = MakeSite(id);
  }
  // Python's csv over `path` and the rows the port writes for the saved
  // sites; the header as read.
  Json::Value ReadBack(const fs::path& path, const std::string& name) {
    // Python both reads the file back and computes the rows it should hold, from the same sites
    // and calibration. The answer carries "read" and "expected" side by side for ExpectRows.
    Json::Value request(Json::objectValue);
    request["path"] = path.string();
    request["name"] = name;
    // A host whose file was never set has nothing to read a calibration from, so the defaults are
    // sent instead.
    request["calibration"] = CalibrationJson(m_host->m_file.GetStatus() == ProjectIO::PS_INVALID
                                                 ? RayCaster::Calibration()
                                                 : RayCaster::ReadCalibration(m_host->m_file));
    request["sites"] = Json::Value(Json::arrayValue);
    // The sites go over in the caster's own iteration order with their ids, and the expected rows
    // follow that order.
    for (const auto& [id, site] : Caster().GetSavedSites()) request["sites"].append(SiteJson(site, id));
    return Oracle("csv", request);
  }
  void ExpectRows(const Json::Value& back) {
    // The sizes must agree before the rows are compared by index. The ASSERT leaves only this
    // helper; the test that called it goes on.
    ASSERT_EQ(back["read"].size(), back["expected"].size());
    for (Json::ArrayIndex r = 0; r < back["read"].size(); ++r)
      EXPECT_EQ(back["read"][r], back["expected"][r]) << "row " << r;
  }
  // One frame step is enough for the table: the CSV is on disk when Update returns. The picture
  // needs a captured frame, so the request stays open afterwards.
  void Export() {
    Caster().SetExportRequested(true);
    Caster().Update(0.016f);
  }
};

TEST_F(RayCasterExportTest, TheCsvIsTheHeaderAndOneRowPerSiteAsPythonsCsvReadsItInLatin1) {
  UseProjectFile(k_micron);
  SaveSites(3);
  Export();
  const std::vector<fs::path> files = FilesIn(ExportFolder(), ".csv");
  ASSERT_EQ(files.size(), 1u) << "the export creates the folder it writes into";
  EXPECT_EQ(files[0].filename().string().rfind("sheet A", 0), 0u) << files[0];
  const Json::Value back = ReadBack(files[0], "sheet A");
  std::vector<int> bytes;
  for (const Json::Value& b : back["headerBytes"]) bytes.push_back(b.asInt());
  // The two superscript twos belong to the basis weight and the cross-sectional area.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xB2), 2);
  const std::string header = back["header"].asString();
  EXPECT_NE(header.find("Average Thickness (\xc2\xb5m)"), std::string::npos) << "0xB5 0x6D read as Latin-1: " << header;
  // Compared as a whole string, because programs that read the table depend on the exact names and
  // their order. The empty name between Capacity and Average Gray Level is a column too.
  EXPECT_EQ(header,
            "Filename, Site Number, Basis Weight (g/m\xc2\xb2), Average Thickness (\xc2\xb5m), Average Porosity, "
            "Volumetric Density (g/cc), Capacity (cc/g), , Average Gray Level, Site Gray Level Sum, Cross-Sectional "
            "Area (m\xc2\xb2), Site Gray Level / Cross-Sectional Area, Sample Weight (g), Sample Gray Level Sum");
  ExpectRows(back);
  ASSERT_EQ(back["read"].size(), 3u);
  // Site numbers start at 1 and ids at 0, so the third row, id 2, reads 3.
  EXPECT_EQ(back["read"][2][1].asString(), "3");
  EXPECT_EQ(back["read"][0][7].asString(), "") << "the empty field";
  // The total is 98765432. Written through a default floating-point format it could turn into an
  // exponent form, and then the digits check fails.
  EXPECT_EQ(back["read"][0][13].asString().find_first_not_of("0123456789"), std::string::npos) << "G is an integer";
  EXPECT_EQ(TraceCount("HUD::DisplayText(Exported CSV,2000,1)"), 1u);
}

TEST_F(RayCasterExportTest, WithoutAUnitTheHeaderIsTheUnknownUnitText) {
  UseProjectFile("");
  SaveSites(2);
  Export();
  const std::vector<fs::path> files = FilesIn(ExportFolder(), ".csv");
  ASSERT_EQ(files.size(), 1u);
  const Json::Value back = ReadBack(files[0], "sheet A");
  // This header is a text of its own and not the micron one with the unit exchanged, so its
  // capitals and spacing are compared as they stand.
  EXPECT_EQ(back["header"].asString(),
            "Filename, Site Number, Basis Weight (g/unknown unit), Average Thickness (unknown Unit), Average Porosity, "
            "Volumetric Density (g/unknown unit), Capacity (unknown unit/g), , Average Gray Level, Gray Level Sum, "
            "Cross-Sectional Area (unknown Unit),Site Gray Level / Cross-Sectional Area, Sample Weight (g), Sample "
            "Gray Level Sum");
  ExpectRows(back);
}

TEST_F(RayCasterExportTest, WithNoSavedSiteTheFileIsTheHeaderAlone) {
  UseProjectFile(k_micron);
  Export();
  const std::vector<fs::path> files = FilesIn(ExportFolder(), ".csv");
  ASSERT_EQ(files.size(), 1u);
  const Json::Value back = ReadBack(files[0], "sheet A");
  EXPECT_EQ(back["read"].size(), 0u);
  // Fourteen names, the empty one included, so the columns are the same with and without sites.
  EXPECT_EQ(back["headerFields"].size(), 14u);
}

TEST_F(RayCasterExportTest, TenThousandSitesGoToOneFileInIdOrder) {
  UseProjectFile(k_micron);
  SaveSites(10000);
  Export();
  const std::vector<fs::path> files = FilesIn(ExportFolder(), ".csv");
  ASSERT_EQ(files.size(), 1u);
  const Json::Value back = ReadBack(files[0], "sheet A");
  ASSERT_EQ(back["read"].size(), 10000u);
  ExpectRows(back);
  // The last id is 9999, shown as 10000. Sorted as text the ids would run 0, 1, 10, 100, and this
  // row would hold another site.
  EXPECT_EQ(back["read"][9999][1].asString(), "10000");
}

TEST_F(RayCasterExportTest, OneRequestWritesOneFileAndInstallsOneReceiverHoweverLongTheCaptureTakes) {
  UseProjectFile(k_micron);
  SaveSites(2);
  Caster().SetExportRequested(true);
  // No frame arrives in these four steps, so the request is still open at each of them. Only the
  // first may write the file and install the receiver.
  for (int frame = 0; frame < 4; ++frame) Caster().Update(0.016f);
  EXPECT_EQ(TraceCount("CaptureManager::SetReciever"), 1u);
  EXPECT_EQ(TraceCount("HUD::DisplayText(Exported CSV,2000,1)"), 1u);
  EXPECT_EQ(FilesIn(ExportFolder(), ".csv").size(), 1u);
  EXPECT_TRUE(Caster().IsExportRequested()) << "the labels show their numbers until the picture is written";
  // The flag stays set while the picture is awaited; the GL test sees it cleared once a frame has
  // come.
  EXPECT_TRUE(m_core.GetCaptureManager()->GetIsThumbnailCapture());
}

TEST_F(RayCasterExportTest, APictureRequestTheCaptureLetsGoUnansweredEndsTheExport) {
  UseProjectFile(k_micron);
  SaveSites(1);
  // Made before the export, so the warning logged by a later step is caught.
  TestSupport::LogCapture log;
  Export();
  ASSERT_TRUE(Caster().IsExportRequested());
  // The sink is let go before it drew (a project closed, another capture
  // took its place).
  m_core.GetCaptureManager()->SetReciever(nullptr);
  ASSERT_EQ(m_core.GetCaptureManager()->GetCaptureReceiver(), nullptr);
  // The caster learns of the loss only in its next step, where it finds its request open and no
  // receiver waiting.
  Caster().Update(0.016f);
  EXPECT_FALSE(Caster().IsExportRequested()) << "the labels would show their numbers for good";
  EXPECT_TRUE(log.Has("picture was not captured")) << log.Text();
  // The next request exports again (its sink the third installed, after
  // the first and the test's release).
  Export();
  EXPECT_EQ(TraceCount("CaptureManager::SetReciever"), 3u);
  EXPECT_EQ(TraceCount("HUD::DisplayText(Exported CSV,2000,1)"), 2u);
}

TEST_F(RayCasterExportTest, TwoExportsInOneSecondGiveOneFileTheSecondReplacingTheFirst) {
  UseProjectFile(k_micron);
  // Both exports must fall into one second of the clock: tried again when
  // a second's turn came between them.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Each attempt starts without files; one left by an attempt that crossed a second would make
    // the count two.
    fs::remove_all(ExportFolder());
    SaveSites(3);
    const std::string before = VF::FileSystem::GenDateTimeSecStr();
    Export();
    // The first file had three rows and the second has one, so a single row read back shows that
    // the file was replaced and not appended to.
    Caster().DeleteSavedSites();
    Caster().GetSavedSite(0) = MakeSite(9);
    // The first request still waits for its picture. It is withdrawn here, so the next request
    // counts as a new one and writes its own file.
    Caster().SetExportRequested(false);
    Export();
    // The name is made from the clock to the second. Equal strings before and after mean that both
    // exports fell into that second; otherwise the attempt says nothing and is repeated.
    if (VF::FileSystem::GenDateTimeSecStr() != before) continue;
    const std::vector<fs::path> files = FilesIn(ExportFolder(), ".csv");
    ASSERT_EQ(files.size(), 1u);
    const Json::Value back = ReadBack(files[0], "sheet A");
    ASSERT_EQ(back["read"].size(), 1u);
    ExpectRows(back);
    return;
  }
  FAIL() << "no two exports fell into one second in five attempts";
}

TEST_F(RayCasterExportTest, AFolderThatCannotBeMadeIsReportedAndNotCalledExported) {
  UseProjectFile(k_micron);
  SaveSites(1);
  fs::create_directories(ExportFolder().parent_path());
  // A plain file with the folder's name makes creating the folder fail. The stream is a temporary
  // and closes at the end of this statement, so the file is in place before the export.
  std::ofstream(ExportFolder()) << "a file where the folder goes";
  Export();
  std::string shown;
  ASSERT_TRUE(TraceHasPrefix("HUD::DisplayText(CSV not exported: ", &shown));
  const std::string expectedStart = "HUD::DisplayText(CSV not exported: " + ExportFolder().string() + "/sheet A";
  EXPECT_EQ(shown.rfind(expectedStart, 0), 0u) << shown;
  EXPECT_NE(shown.find(".csv: "), std::string::npos) << "the path, then the reason: " << shown;
  // The failure message must stand alone; reporting success as well would tell the user of a file
  // that is not there.
  EXPECT_EQ(TraceCount("HUD::DisplayText(Exported CSV,2000,1)"), 0u);
}

TEST_F(RayCasterExportTest, TheProjectNameIsOneFileNameComponentAndTheFirstFieldAsItIs) {
  UseProjectFile(k_micron);
  // Slashes and the backslash become underscores in the file name, while dots, the comma and the
  // quotes stay. The first field keeps the name unchanged, so its comma and quotes must be escaped
  // for Python's csv to return them whole.
  m_project->SetProjectName("../up/and\\over, \"quoted\"");
  SaveSites(2);
  Export();
  const std::vector<fs::path> files = FilesIn(ExportFolder(), ".csv");
  ASSERT_EQ(files.size(), 1u) << "nothing written outside the export folder";
  EXPECT_EQ(files[0].filename().string().rfind(".._up_and_over, \"quoted\"", 0), 0u) << files[0];
  const Json::Value back = ReadBack(files[0], "../up/and\\over, \"quoted\"");
  ExpectRows(back);
}

// ---- The caster's drawing ---------------------------------------------

TEST_F(RayCasterSitesTest, BoxCasterAndRaysAreThePythonModelsVertices) {
  // The box alone.
  const glm::mat4 box = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), 0.4f, glm::vec3(0, 1, 1)) *
                        glm::scale(glm::mat4(1.0f), glm::vec3(2, 0.5f, 1));
  {
    GeometryRenderer renderer(0);
    UserGeometrySync sync;
    RayCaster::DrawBox(renderer, sync, box, 0.003f);
    Json::Value request(Json::objectValue);
    request["box"] = Matrix(box);
    request["size"] = 0.003f;
    const Json::Value strips = Oracle("box", request)["strips"];
    // Two strips of four segments have five points each and four single segments have two each: 5
    // + 5 + 4 * 2 = 18.
    ASSERT_EQ(renderer.GetVertices().size(), 18u);
    ExpectVertices(renderer.GetVertices(), 0, Flatten(strips), "box");
    // Six strips: 4 + 4 segments and one each along z.
    EXPECT_EQ(renderer.GetLineIndices().size(), 2u * (4 + 4 + 1 + 1 + 1 + 1));
  }
  // The caster in the room: box, four cones and the threshold spheres.
  PlaceProject(0.5f, 0.4f);
  // Two different values, so that spheres set at the wrong threshold would show.
  Caster().SetDistanceThresholds(0.25f, 0.8f);
  GeometryRenderer& room = *m_core.GetGeometryRenderer();
  // The counts and offsets below are absolute, so vertices from earlier drawing must be gone.
  room.Clear(false);
  Caster().DrawCaster(box, nullptr);
  Json::Value request(Json::objectValue);
  request["model"] = Matrix(Placement().GetModelMatrix());
  request["transform"] = Matrix(box);
  request["thresholds"] = Json::Value(Json::arrayValue);
  request["thresholds"].append(0.25f);
  request["thresholds"].append(0.8f);
  const Json::Value caster = Oracle("caster", request);
  // The box's 18 vertices come first, then two for each of the four cones, then one for each of
  // the eight spheres. The offsets 18 and 26 below depend on this order.
  ASSERT_EQ(room.GetVertices().size(), 18u + 8u + 8u);
  ExpectVertices(room.GetVertices(), 0, Flatten(caster["box"]), "caster box");
  ExpectVertices(room.GetVertices(), 18, Flatten(caster["cones"]), "cones");
  ExpectVertices(room.GetVertices(), 26, caster["spheres"], "spheres");
  EXPECT_EQ(room.GetCylinderIndices().size(), 8u);
  EXPECT_EQ(room.GetSphereIndices().size(), 8u);
  room.Clear(false);

  // The rays of a measurement, one line each but the one that missed.
  const std::vector<glm::vec2> positions = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
  // The third ray has a negative last component and counts as missed. The fourth has 0 there and
  // is still drawn, so three of the four rays give a line.
  const std::vector<glm::vec3> depths = {
      {0.8f, 0.3f, 1.0f}, {0.7f, 0.1f, 0.25f}, {0.9f, 0.2f, -1.0f}, {0.5f, 0.0f, 0.0f}};
  const glm::vec3 normal = glm::normalize(glm::vec3(0.1f, -1.0f, 0.05f));
  RayCasterProbe::SetRays(Caster(), positions, depths, normal);
  // The rays are drawn in the box of the current results, so the transform is set here, apart from
  // the positions and depths.
  RayCasterProbe::SetResults(Caster(), MakeSite(0), box, false);
  m_front->Clear(false);
  Caster().DrawRays();
  Json::Value rays(Json::objectValue);
  rays["transform"] = Matrix(box);
  rays["normal"] = Vec(normal);
  rays["positions"] = Json::Value(Json::arrayValue);
  rays["depths"] = Json::Value(Json::arrayValue);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    Json::Value p(Json::arrayValue);
    p.append(positions[i].x);
    p.append(positions[i].y);
    rays["positions"].append(p);
    rays["depths"].append(Vec(depths[i]));
  }
  const Json::Value lines = Oracle("rays", rays)["lines"];
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_EQ(m_front->GetVertices().size(), 6u);
  ExpectVertices(m_front->GetVertices(), 0, Flatten(lines), "rays");
}

// ---- The frame step ---------------------------------------------------

TEST_F(RayCasterSitesTest, APreviewIsDrawnEachFrameAndSavedAtOnceWhenThePreviewIsSkipped) {
  PlaceProject(0.2f, 0.5f);
  const Site site = MakeSite(2);
  GeometryRenderer& room = *m_core.GetGeometryRenderer();

  // A preview shown (the user looks before saving): the caster is drawn.
  Caster().SetSkipPreview(false);
  Caster().SetMeasurementPending(true);
  RayCasterProbe::SetResults(Caster(), site, site.transform, false);
  room.Clear(false);
  Caster().Update(0.016f);
  // The whole caster: 18 box vertices, 8 for the cones and 8 for the spheres.
  EXPECT_EQ(room.GetVertices().size(), 34u);
  EXPECT_TRUE(Caster().IsResultsReady());
  EXPECT_TRUE(Caster().GetSavedSites().empty());

  // Skipping the preview, as a narrating host: saved in the frame its
  // surfaces are detected, the saved flag sent, the preview gone.
  m_core.GetMultiplayerClient()->SetState(3);
  Caster().SetSkipPreview(true);
  RayCasterProbe::SetResults(Caster(), site, site.transform, true);
  // Both renderers are emptied, as the vertex counts below are absolute and the first half drew
  // into the room.
  room.Clear(false);
  m_front->Clear(false);
  Caster().Update(0.016f);
  ASSERT_EQ(Caster().GetSavedSites().size(), 1u);
  EXPECT_EQ(Caster().GetSavedSites().at(0).transform, site.transform);
  ASSERT_EQ(Caster().GetLabels().size(), 1u);
  EXPECT_EQ(Caster().GetLabels()[0].transform, site.transform);
  EXPECT_FALSE(Caster().IsResultsReady());
  // Saving sets both flags, so the two menu displays know that they have to refresh.
  EXPECT_EQ(Caster().GetMenuDirtyFlags(), (std::array<std::uint8_t, 2>{1, 1}));
  EXPECT_TRUE(m_core.GetWorldState()->GetIsRayCasterSaved());
  const auto& sent = m_core.GetMultiplayerClient()->GetSentItems();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const MultiplayerClient::SentItem& item) {
    return item.writer == "UpdateIsRayCasterSaved" && item.value == "true";
  }));
  // The saved site's box is drawn with the label (no leader line: a
  // narrating host's labels have no points).
  Json::Value request(Json::objectValue);
  request["box"] = Matrix(site.transform);
  request["size"] = 0.003f;
  // The saved box has 18 vertices and the label a single one, its billboard, since there is no
  // point to draw a line to.
  ASSERT_EQ(m_front->GetVertices().size(), 18u + 1u);
  ExpectVertices(m_front->GetVertices(), 0, Flatten(Oracle("box", request)["strips"]), "saved box");
  EXPECT_EQ(m_front->GetBillboards().size(), 1u);

  // The next frame shows no preview.
  room.Clear(false);
  Caster().Update(0.016f);
  EXPECT_TRUE(room.GetVertices().empty());
}

// The results are dropped in the same step that takes the request, before anything is drawn, so
// the unsaved preview does not get into the exported picture.
TEST_F(RayCasterSitesTest, AnExportAbandonsAShownPreview) {
  const Site site = MakeSite(1);
  Caster().SetSkipPreview(false);
  RayCasterProbe::SetResults(Caster(), site, site.transform, false);
  Caster().SetExportRequested(true);
  GeometryRenderer& room = *m_core.GetGeometryRenderer();
  room.Clear(false);
  Caster().Update(0.016f);
  EXPECT_FALSE(Caster().IsResultsReady());
  EXPECT_TRUE(room.GetVertices().empty());
}

class RayCasterFollowTest : public RayCasterSitesTest {
 protected:
  void SetUp() override {
    RayCasterSitesTest::SetUp();
    // State 2 is a connected user: the caster takes its orders from the shared world state instead
    // of its own controls.
    m_core.GetMultiplayerClient()->SetState(2);
  }
  StateSync::WorldState& World() { return *m_core.GetWorldState(); }
  // Casts that never complete here (no device draws the pass): each one
  // ends with its warning.
  static std::size_t Casts(const TestSupport::LogCapture& log) { return log.Count("did not complete"); }
};

TEST_F(RayCasterFollowTest, EachReceivedTransformIsCastOnceAndAnIncompleteCastIsAbandoned) {
  // Casts are counted by their warnings, so the log must be listening before the first one.
  TestSupport::LogCapture log;
  const glm::mat4 x = MakeSite(3).transform;
  World().SetRayCasterTransform(x);
  Caster().Update(0.016f);
  EXPECT_EQ(Casts(log), 1u);
  // The matrix is printed column by column: scale 3, 2, 3 on the diagonal and the translation
  // (1.5, 1, -2) at the end.
  EXPECT_TRUE(log.Has("3 0 0 0 0 2 0 0 0 0 3 0 1.5 1 -2 1")) << "the warning names the transform: " << log.Text();
  EXPECT_EQ(Caster().GetTransform(), x);
  // An incomplete cast must not stay pending, or the flag to save would store a site without
  // results.
  EXPECT_FALSE(Caster().IsMeasurementPending());
  EXPECT_FALSE(m_project->GetOctree()->GetGetIntenVsDis()) << "the request is cleared";
  Caster().Update(0.016f);
  Caster().Update(0.016f);
  EXPECT_EQ(Casts(log), 1u) << "the same transform is not cast again";
  const glm::mat4 y = MakeSite(4).transform;
  World().SetRayCasterTransform(y);
  Caster().Update(0.016f);
  EXPECT_EQ(Casts(log), 2u);
}

// A shared transform equal to the identity is the order to delete. It is not cast, and afterwards
// numbering begins again at id 0.
TEST_F(RayCasterFollowTest, TheIdentityDeletesEverySiteAndLabelAndRestartsTheNumbers) {
  const Site site = MakeSite(1);
  Caster().GetSavedSite(0) = site;
  Caster().GetSavedSite(1) = MakeSite(2);
  RayCasterProbe::SetResults(Caster(), site, site.transform, false);
  Caster().UpdateMeasurementLabels(site.transform);
  World().SetRayCasterTransform(glm::mat4(1.0f));
  Caster().Update(0.016f);
  EXPECT_TRUE(Caster().GetSavedSites().empty());
  EXPECT_TRUE(Caster().GetLabels().empty());
  EXPECT_EQ(Caster().GetNextSiteId(), 0);
  EXPECT_FALSE(Caster().IsResultsReady());
  EXPECT_EQ(Caster().GetMenuDirtyFlags(), (std::array<std::uint8_t, 2>{1, 1}));
}

TEST_F(RayCasterFollowTest, NoCastAtTheLastSavedSitesTransformWhileACropIsPendingOrWithAnAttachedProject) {
  TestSupport::LogCapture log;
  const Site site = MakeSite(5);
  // Two sites are saved so that the match is with the last one and not simply with the only one.
  Caster().GetSavedSite(0) = MakeSite(1);
  Caster().GetSavedSite(1) = site;
  World().SetRayCasterTransform(site.transform);
  Caster().Update(0.016f);
  EXPECT_EQ(Casts(log), 0u) << "the last saved site's transform";

  const glm::mat4 x = MakeSite(7).transform;
  World().SetRayCasterTransform(x);
  Caster().SetCropPending(true, glm::mat4(1.0f));
  Caster().Update(0.016f);
  EXPECT_EQ(Casts(log), 0u) << "a pending crop";
  // With a crop pending the transform is not even taken, so it is still new when the crop is over.
  EXPECT_NE(Caster().GetTransform(), x);
  Caster().SetCropPending(false, glm::mat4(1.0f));

  // With an attached project the transform is taken but not cast, unlike in the crop case.
  VoxelProject attached;
  m_core.SetAttachedProject(&attached);
  Caster().Update(0.016f);
  EXPECT_EQ(Casts(log), 0u) << "an attached project";
  EXPECT_EQ(Caster().GetTransform(), x) << "the transform is taken";
  // The attached project is a local, destroyed when the test body ends and before TearDown runs,
  // so the core must let go of it here.
  m_core.SetAttachedProject(nullptr);
}

TEST_F(RayCasterFollowTest, TheSavedFlagSavesOneSitePerPendingMeasurement) {
  const Site site = MakeSite(2);
  // The leader's transform was cast here; the measurement waits.
  RayCasterProbe::SetResults(Caster(), site, site.transform, false);
  Caster().SetMeasurementPending(true);
  // The shared transform equals the one the caster already holds, so this step does not cast again
  // and the waiting results are kept.
  World().SetRayCasterTransform(site.transform);
  World().SetIsRayCasterSaved(true);
  Caster().Update(0.016f);
  ASSERT_EQ(Caster().GetSavedSites().size(), 1u);
  ASSERT_EQ(Caster().GetLabels().size(), 1u);
  EXPECT_EQ(Caster().GetLabels()[0].transform, site.transform);
  EXPECT_EQ(Caster().GetLabels()[0].labelObject, nullptr) << "a follower's labels have no points";
  // The shared flag stays true through these frames. Only the pending measurement, used up by the
  // first save, keeps further copies from being stored.
  for (int frame = 0; frame < 3; ++frame) Caster().Update(0.016f);
  EXPECT_EQ(Caster().GetSavedSites().size(), 1u);
}

TEST_F(RayCasterFollowTest, ANonFiniteOrZeroSharedTransformIsNoOrder) {
  TestSupport::LogCapture log;
  Caster().GetSavedSite(0) = MakeSite(1);
  glm::mat4 nan = MakeSite(3).transform;
  nan[2][1] = std::numeric_limits<float>::quiet_NaN();
  // The identity except for one infinite entry: it must neither be cast nor be taken for the
  // identity, which would delete the saved site.
  glm::mat4 inf = glm::mat4(1.0f);
  inf[3][0] = std::numeric_limits<float>::infinity();
  for (const glm::mat4& x : {nan, inf, glm::mat4(0.0f)}) {
    World().SetRayCasterTransform(x);
    Caster().Update(0.016f);
  }
  EXPECT_EQ(Casts(log), 0u) << log.Text();
  // The site saved above is still there, so none of the three matrices was read as the order to
  // delete.
  EXPECT_EQ(Caster().GetSavedSites().size(), 1u);
}

TEST_F(RayCasterFollowTest, TheCastLowersMaxLevelInMemoryOnlyAndRestoresIt) {
  TestSupport::SettingsScope settings;
  settings.SetInt("maxLevel", 3);
  const fs::path config = VF::FileSystem::GetAbsolutePath(VF::Path("config.xml"), VF::Location::LocalAppData);
  std::vector<int> seen;
  std::vector<std::string> onDisk;
  // Called at each change of a setting. It notes the value in memory and the file's contents at
  // that moment, so a write to disk that is undone later would still be seen.
  ConfigManager::SetVariableChangedCallback([&]() {
    seen.push_back(ConfigManager::GetIntVariable("maxLevel"));
    onDisk.push_back(TestSupport::ReadFileBytes(config));
  });
  World().SetRayCasterTransform(MakeSite(2).transform);
  Caster().Update(0.016f);
  // The callback refers to locals of this test, so it must be removed before they go out of scope.
  ConfigManager::SetVariableChangedCallback({});
  // Two changes and no more: down to 1 for the cast, then back to the user's 3, even though the
  // cast did not complete.
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));
  ASSERT_EQ(onDisk.size(), 2u);
  for (const std::string& bytes : onDisk) {
    EXPECT_NE(bytes.find("<int name=\"maxLevel\" value=\"3\""), std::string::npos) << bytes.substr(0, 200);
    EXPECT_EQ(bytes.find("<int name=\"maxLevel\" value=\"1\""), std::string::npos);
  }
  EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 3);
}

// ---- The launch cast --------------------------------------------------

TEST_F(RayCasterSitesTest, TheLaunchCastHangsASquareBelowTheTopFaceOnceInACastersLife) {
  TestSupport::SettingsScope settings;
  settings.SetBool("rayCastOnLaunch", true);
  struct Case {
    const char* what;
    glm::vec3 low, high;
    float angle;
  };
  for (const Case& c : {Case{"centred", glm::vec3(-4, -3, -2), glm::vec3(4, 3, 2), 0.0f},
                        Case{"off centre", glm::vec3(-1, 0, 1), glm::vec3(5, 2, 3), 0.0f},
                        Case{"rotated", glm::vec3(-4, -3, -2), glm::vec3(4, 3, 2), 0.9f}}) {
    SCOPED_TRACE(c.what);
    // The launch cast happens once per caster, so each case needs a new one.
    m_caster.reset();
    Placement().SetBoundingBox(c.low, c.high);
    PlaceProject(c.angle, 0.3f);
    // Sets the exact identity, so the unrotated cases carry no rounding from a rotation matrix
    // built for an angle of 0.
    if (c.angle == 0.0f) Placement().SetRotation(glm::mat4(1.0f));
    // The project goes on recording calls from case to case, so each case counts from where the
    // last one ended.
    const std::size_t castsBefore =
        std::count(m_project->GetCalls().begin(), m_project->GetCalls().end(), VoxelProject::Call::CastRays);
    Caster().Update(0.016f);
    Json::Value request(Json::objectValue);
    request["low"] = Vec(Placement().GetBoundingBox().first);
    request["high"] = Vec(Placement().GetBoundingBox().second);
    request["worldToProject"] = Matrix(Placement().GetWorldToProjectMatrix());
    request["rotation"] = Matrix(Placement().GetRotation());
    request["axisFactors"] = Vec(Placement().GetAxisFactors());
    request["scale"] = Placement().GetScale();
    const glm::mat4 expected = MatrixOf(Oracle("launch", request)["transform"]);
    const glm::mat4 actual = Caster().GetTransform();
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row)
        EXPECT_NEAR(actual[col][row], expected[col][row], 1e-5f) << "[" << col << "][" << row << "]";
    // The cast has been asked for, and its results are still awaited.
    EXPECT_TRUE(Caster().IsMeasurementPending());
    auto casts = [&]() {
      return static_cast<std::size_t>(
                 std::count(m_project->GetCalls().begin(), m_project->GetCalls().end(), VoxelProject::Call::CastRays)) -
             castsBefore;
    };
    EXPECT_EQ(casts(), 1u);
    // Reset clears the caster's state but must not arm the launch cast again, or a square would
    // appear after each reset.
    Caster().Reset();
    Caster().Update(0.016f);
    Caster().Update(0.016f);
    EXPECT_EQ(casts(), 1u) << "once in a caster's life";
  }
}

TEST_F(RayCasterSitesTest, NoLaunchCastWhenFollowingOrNotAskedFor) {
  TestSupport::SettingsScope settings;
  // Each pass has one reason to refuse: first the setting is on but the client follows, then the
  // client is free but the setting is off.
  for (const bool following : {true, false}) {
    settings.SetBool("rayCastOnLaunch", following);
    m_core.GetMultiplayerClient()->SetState(following ? 2 : 0);
    m_caster.reset();
    const std::size_t before =
        std::count(m_project->GetCalls().begin(), m_project->GetCalls().end(), VoxelProject::Call::CastRays);
    Caster().Update(0.016f);
    EXPECT_EQ(static_cast<std::size_t>(
                  std::count(m_project->GetCalls().begin(), m_project->GetCalls().end(), VoxelProject::Call::CastRays)),
              before)
        << (following ? "following" : "not asked for");
    // The decision counts as made even when nothing was cast, so leaving the room later does not
    // bring on a late launch cast.
    EXPECT_TRUE(RayCasterProbe::LaunchCastDone(Caster()));
  }
}

// ---- What the caster shares -------------------------------------------

TEST(RayCasterSharingTest, TheTransformAndTheSavedFlagAreWrittenLocallyAndRecordedWhenSent) {
  struct Case {
    int state;
    bool writes;
    bool sends;
  };
  // State 0 and state 4 only write locally, state 2 only sends, and state 3 does both. A follower
  // thus leaves its own world state untouched by what it sends.
  for (const Case& c : {Case{0, true, false}, Case{2, false, true}, Case{3, true, true}, Case{4, true, false}}) {
    SCOPED_TRACE("state " + std::to_string(c.state));
    StateSync::WorldState world;
    world.Reset();
    MultiplayerClient client(&world);
    client.SetState(c.state);
    // A translation, and so not the identity, which followers would read as the order to delete
    // their sites.
    const glm::mat4 x = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    client.UpdateRayCasterTransform(x);
    client.UpdateIsRayCasterSaved(true);
    EXPECT_EQ(world.GetRayCasterTransform() == x, c.writes);
    EXPECT_EQ(world.GetIsRayCasterSaved(), c.writes);
    const auto& sent = client.GetSentItems();
    ASSERT_EQ(sent.size(), c.sends ? 2u : 0u);
    if (c.sends) {
      // The items are recorded in the order of the calls, the transform before the flag.
      EXPECT_EQ(sent[0].writer, "UpdateRayCasterTransform");
      EXPECT_EQ(sent[0].value, MultiplayerClient::MatrixText(x));
      EXPECT_EQ(sent[1].writer, "UpdateIsRayCasterSaved");
      EXPECT_EQ(sent[1].value, "true");
    }
  }
}

}  // namespace
