// The mesh review markers of a voxel project over surfaces registered with
// its mesh manager: strokes and their undo, the record "meshReview" as
// LevelDB's Python binding, struct and the json module read and write it
// (scripts/review_store.py), grades and review times loaded into the
// surfaces and written back, drawing and writing only in review mode, the
// glow points the renderer records against numpy's model of the frame
// (scripts/review_model.py), the store's export of the same document, a
// write the store refuses, and damaged, lying, deep and odd records.
//
// A project made with a Core loads its renderers' programs, hence the GL
// context; nothing here is drawn.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "support/meshmanagerprobe.h"
#include "support/meshsetprobe.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshes/meshtagrecord.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projectfileio/databasegrowthlimit.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectio.h"
#include "projects/projectgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/damagedstores.h"
#include "support/jsontext.h"
#include "support/largestrequest.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/oraclewords.h"
#include "support/recordedframe.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

using Marker = MeshReviewPointManager::PointMarker;
using TestSupport::G9;
using TestSupport::LogCapture;
using TestSupport::NonEmptyLines;
using TestSupport::Point;
using TestSupport::ShellQuote;

const char* const k_key = "default::meshReview";

std::string StoreScript() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/review_store.py"; }
std::string ModelScript() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/review_model.py"; }

// A number as review_store.py shows a JSON fraction: "%.9g", ".0" after a
// whole one.
std::string F(float value) {
  const std::string text = G9(value);
  return text.find_first_not_of("-0123456789") == std::string::npos ? text + ".0" : text;
}

// A marker line as review_store.py shows it: its members in name order.
std::string MarkerLine(int color, const glm::vec3& p, const glm::vec3* direction = nullptr) {
  std::string line = "  marker color=" + std::to_string(color);
  if (direction != nullptr)
    line += " direction_x=" + F(direction->x) + " direction_y=" + F(direction->y) + " direction_z=" + F(direction->z);
  return line + " x=" + F(p.x) + " y=" + F(p.y) + " z=" + F(p.z) + "\n";
}

// An entry line: "markers" is the marker count, or -1 for null.
std::string EntryLine(const char* grade, const char* label, int markers, float reviewTime) {
  return std::string("entry grade=\"") + grade + "\" label=\"" + label +
         "\" pointMarkers=" + (markers < 0 ? std::string("null") : std::to_string(markers)) +
         " reviewTime=" + F(reviewTime) + "\n";
}

std::vector<int> Ids(const std::vector<Marker>& markers) {
  std::vector<int> ids;
  for (const Marker& m : markers) ids.push_back(m.id);
  return ids;
}

// A voxel project with a Core (not opened: a file of one empty frame is
// handed to it) whose own review manager writes to the file's metadata
// store, and four surfaces registered with its mesh manager.
class MeshReviewTest : public ProjectGlTest {
 protected:
  void SetUp() override {
    ProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetFloat("radiusMultiplier", 1.0f);
    std::filesystem::create_directories(m_dir / "p");
    m_file = VoxelProjectTesting::FramesProject(m_dir / "p", 1);
    m_project = std::make_unique<VoxelProject>(&m_core);
    VoxelProjectTestAccess(*m_project).SetProjectFile(m_file);
    m_db = m_file.GetDBAccessor();
    ASSERT_TRUE(m_db.IsOpen());
    m_store = std::make_unique<TestSupport::OracleStore>(StoreScript(), m_db.GetPath(), m_db);
    ASSERT_NE(m_project->GetMeshReviewPointManager(), nullptr);
    ASSERT_NE(m_project->GetMeshManager(), nullptr);
    Manager().InjectDB(m_db);
    for (const char* name : {"alpha", "beta", "gamma", "omega"}) {
      auto mesh = std::make_shared<MeshTagRecord>(name);
      MeshManagerProbe::AddTag(*m_project->GetMeshManager(), mesh);
      m_meshes[name] = mesh;
    }
  }
  void TearDown() override {
    m_store.reset();
    m_project.reset();
    m_file.Close();
    ProjectGlTest::TearDown();
  }

  MeshReviewPointManager& Manager() { return *m_project->GetMeshReviewPointManager(); }
  MeshSet& Meshes() { return *m_project->GetMeshSetPtr(); }
  const MeshTagRecordPtr& Mesh(const std::string& name) { return m_meshes.at(name); }
  std::vector<Marker> MarkersOf(const std::string& name) { return Manager().GetMarkers(Mesh(name)); }

  // The surface under review, review mode on.
  void Review(const std::string& name) {
    Meshes().SetCurrentReviewTag(name.empty() ? MeshTagRecordPtr() : Mesh(name));
    MeshSetProbe::SetReviewFlag(Meshes(), true);
  }
  // One update into a cleared renderer.
  void Frame() {
    m_renderer.Clear(false);
    Manager().Update(&m_renderer, m_project.get());
  }

  // The record as review_store.py reads it from the closed store.
  std::string Record() { return m_store->Closed("record", "default"); }
  // Python stores TEXT (and a line feed) behind its byte count (or N).
  void Put(const std::string& text, const std::string& extra = "") {
    const std::filesystem::path file = m_dir / ("put" + std::to_string(m_files++) + ".json");
    TestSupport::WriteFileBytes(file, text);
    m_store->Closed("put", "default " + ShellQuote(file.string()) + " " + extra);
  }
  // The record Python makes of TEXT, stored nowhere.
  std::string Encoded(const std::string& text, const std::string& extra = "") {
    const std::filesystem::path file = m_dir / ("encode" + std::to_string(m_files++) + ".json");
    TestSupport::WriteFileBytes(file, text);
    const std::string hex = TestSupport::OracleOutput(StoreScript(), "encode " + ShellQuote(file.string()) + " " + extra);
    return TestSupport::HexToBytes(hex.substr(0, hex.find('\n')));
  }

  // review_model.py's frame for `request`.
  Json::Value ModelFrame(const Json::Value& request) {
    const std::filesystem::path file = m_dir / ("frame" + std::to_string(m_files++) + ".json");
    TestSupport::WriteFileBytes(file, TestSupport::CompactJson(request));
    std::string output;
    const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(ModelScript()) +
                                                   " frame < " + ShellQuote(file.string()) + " 2>&1",
                                               &output);
    EXPECT_EQ(status, 0) << output;
    return TestSupport::ParseJson(output);
  }
  // Python's reading of the bytes of a record.
  std::string Decoded(const std::string& bytes) {
    const std::filesystem::path file = m_dir / ("record" + std::to_string(m_files++) + ".bin");
    TestSupport::WriteFileBytes(file, bytes);
    return TestSupport::OracleOutput(StoreScript(), "bytes " + ShellQuote(file.string()));
  }
  // Markers enough for a record of about 250 kB on alpha.
  void AddManyMarkers(int count) {
    for (int i = 0; i < count; ++i)
      Manager().AddMarker(glm::vec3(static_cast<float>(i) * 0.001f, 1.0f / static_cast<float>(i + 3), -2.5f),
                          glm::vec3(0.0f, 0.0f, 1.0f), i % 9, Mesh("alpha"));
  }

  // Everything the review holds, and the surfaces' grades and times.
  std::string State() {
    std::string text = Manager().IsDirty() ? "dirty\n" : "clean\n";
    for (const auto& [name, mesh] : m_meshes) {
      text += name + " grade " + std::to_string(mesh->GetReviewGrade()) + " time " + G9(mesh->GetReviewTime()) + ":";
      for (const Marker& m : Manager().GetMarkers(mesh))
        text += " " + std::to_string(m.id) + "/" + std::to_string(m.color) + "/" + Point(m.position) + "/" +
                Point(m.direction);
      text += "\n";
    }
    return text;
  }

  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
  ProjectIO::Project m_file;
  std::unique_ptr<VoxelProject> m_project;
  ProjectIO::DBAccessor m_db;
  std::unique_ptr<TestSupport::OracleStore> m_store;
  std::map<std::string, MeshTagRecordPtr> m_meshes;
  GeometryRenderer m_renderer{0};
  int m_files = 0;
};

// ---------------------------------------------------------------------------
// Strokes and undo

// Strokes of two and of three markers: the first undo removes exactly the
// three, the second the two; an undo of an empty list changes nothing, not
// even the changed flag. The document written then holds what is left.
TEST_F(MeshReviewTest, UndoRemovesTheLastStrokeThenTheOneBeforeIt) {
  Review("alpha");
  const MeshTagRecordPtr& alpha = Mesh("alpha");
  for (int i = 0; i < 2; ++i) Manager().AddMarker(glm::vec3(static_cast<float>(i), 0.0f, 0.0f), 1, alpha);
  Manager().CommitStroke(alpha);
  for (int i = 2; i < 5; ++i) Manager().AddMarker(glm::vec3(static_cast<float>(i), 0.5f, 0.0f), 2, alpha);
  Manager().CommitStroke(alpha);
  ASSERT_EQ(Ids(MarkersOf("alpha")), (std::vector<int>{0, 1, 2, 3, 4}));

  Manager().SetDirty(false);
  Manager().UndoStroke(alpha, m_project.get());
  EXPECT_EQ(Ids(MarkersOf("alpha")), (std::vector<int>{0, 1}));
  EXPECT_TRUE(Manager().IsDirty());
  Frame();
  EXPECT_EQ(Record(), "record ok\n" + EntryLine("Unreviewed", "alpha", 2, 0.0f) +
                          MarkerLine(1, glm::vec3(0.0f)) + MarkerLine(1, glm::vec3(1.0f, 0.0f, 0.0f)));

  Manager().UndoStroke(alpha, m_project.get());
  EXPECT_TRUE(MarkersOf("alpha").empty());
  Manager().SetDirty(false);
  Manager().UndoStroke(alpha, m_project.get());
  EXPECT_FALSE(Manager().IsDirty()) << "an undo of an empty list is no change";
  Manager().SetDirty(true);
  Frame();
  EXPECT_EQ(Record(), "record ok\n" + EntryLine("Unreviewed", "alpha", -1, 0.0f));
}

// The last marker of the list erased singly: the list no longer ends with
// a stroke's last marker and undo changes nothing but the flag. A marker
// erased from the middle of the last stroke leaves the chain whole.
TEST_F(MeshReviewTest, AMarkerErasedSinglyBreaksTheChain) {
  for (const bool last : {true, false}) {
    SCOPED_TRACE(last ? "the last marker erased" : "a middle marker erased");
    Review("alpha");
    const MeshTagRecordPtr& alpha = Mesh("alpha");
    ASSERT_TRUE(Manager().LoadFromJSON(Json::Value(), m_project.get()));
    for (int i = 0; i < 5; ++i) {
      Manager().AddMarker(glm::vec3(static_cast<float>(i)), 3, alpha);
      if (i == 1 || i == 4) Manager().CommitStroke(alpha);
    }
    const std::vector<Marker> markers = MarkersOf("alpha");
    ASSERT_EQ(markers.size(), 5u);
    Manager().EraseMarker(markers[last ? 4 : 3], m_project.get());
    Manager().SetDirty(false);
    Manager().UndoStroke(alpha, m_project.get());
    EXPECT_TRUE(Manager().IsDirty());
    if (last)
      EXPECT_EQ(Ids(MarkersOf("alpha")), (std::vector<int>{0, 1, 2, 3}));
    else
      EXPECT_EQ(Ids(MarkersOf("alpha")), (std::vector<int>{0, 1}));
  }
}

// Markers painted while the surface has no list yet to close a stroke
// with stay pending until a commit on a surface that has them.
TEST_F(MeshReviewTest, ACommitOnASurfaceWithoutMarkersKeepsTheStrokePending) {
  Review("alpha");
  Manager().AddMarker(glm::vec3(1.0f), 0, Mesh("alpha"));
  Manager().CommitStroke(Mesh("beta"));
  Manager().AddMarker(glm::vec3(2.0f), 0, Mesh("alpha"));
  Manager().CommitStroke(Mesh("alpha"));
  Manager().UndoStroke(Mesh("alpha"), m_project.get());
  EXPECT_TRUE(MarkersOf("alpha").empty());
}

// After a review was loaded, the first stroke is only what was painted:
// its undo leaves the loaded markers.
TEST_F(MeshReviewTest, UndoAfterLoadingRemovesOnlyTheNewStroke) {
  Put(R"({"meshReview":[{"label":"alpha","grade":"Bad","reviewTime":2,"pointMarkers":[)"
      R"({"color":1,"x":1,"y":1,"z":1},{"color":2,"x":2,"y":2,"z":2}]}]})");
  ASSERT_TRUE(Manager().LoadFromStore(m_project.get()));
  Review("alpha");
  const MeshTagRecordPtr& alpha = Mesh("alpha");
  for (int i = 0; i < 3; ++i) Manager().AddMarker(glm::vec3(5.0f, static_cast<float>(i), 0.0f), 4, alpha);
  Manager().CommitStroke(alpha);
  ASSERT_EQ(Ids(MarkersOf("alpha")), (std::vector<int>{0, 1, 2, 3, 4}));
  Manager().UndoStroke(alpha, m_project.get());
  EXPECT_EQ(Ids(MarkersOf("alpha")), (std::vector<int>{0, 1}));
  Manager().UndoStroke(alpha, m_project.get());
  EXPECT_EQ(Ids(MarkersOf("alpha")), (std::vector<int>{0, 1})) << "the loaded markers are no stroke";
}

// Erasing: by id from the surface under review, the flag set; nothing for
// a colour outside 0..8 or a null project; from a given surface without
// the flag; an id that is not there leaves the list.
TEST_F(MeshReviewTest, EraseTakesTheMarkerOfThatIdFromTheSurfaceUnderReview) {
  Review("alpha");
  for (int i = 0; i < 4; ++i) Manager().AddMarker(glm::vec3(static_cast<float>(i)), i, Mesh("alpha"));
  Manager().AddMarker(glm::vec3(9.0f), 5, Mesh("beta"));
  std::vector<Marker> markers = MarkersOf("alpha");
  Manager().SetDirty(false);
  for (const int colour : {-1, 9, 100}) {
    Marker odd = markers[1];
    odd.color = colour;
    Manager().EraseMarker(odd, m_project.get());
  }
  Manager().EraseMarker(markers[1], nullptr);
  EXPECT_EQ(Ids(MarkersOf("alpha")), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_FALSE(Manager().IsDirty());

  Marker eight = markers[1];
  eight.color = 8;
  Manager().EraseMarker(eight, m_project.get());
  EXPECT_EQ(Ids(MarkersOf("alpha")), (std::vector<int>{0, 2, 3}));
  EXPECT_TRUE(Manager().IsDirty());
  // The marker of beta is not on the surface under review.
  Manager().EraseMarker(MarkersOf("beta")[0], m_project.get());
  EXPECT_EQ(MarkersOf("beta").size(), 1u);

  Manager().SetDirty(false);
  Manager().EraseMarkerFromMesh(markers[2], Mesh("alpha"));
  Manager().EraseMarkerFromMesh(markers[2], Mesh("alpha"));
  EXPECT_EQ(Ids(MarkersOf("alpha")), (std::vector<int>{0, 3}));
  EXPECT_FALSE(Manager().IsDirty());
}

// The nearest marker of the surface under review: none gives colour 9 and
// id -1 (also for a null project and without a surface under review);
// on equal distances the earlier marker; a marker whose position is not a
// number never; the direction always (0, 0, 0).
TEST_F(MeshReviewTest, TheNearestMarkerIsTheEarliestAtTheLeastDistance) {
  const auto expectNone = [](const Marker& m) {
    EXPECT_EQ(m.id, -1);
    EXPECT_EQ(m.color, 9);
    EXPECT_EQ(m.position, glm::vec3(0.0f));
  };
  expectNone(Manager().GetNearestMarker(glm::vec3(0.0f), nullptr));
  Review("");
  expectNone(Manager().GetNearestMarker(glm::vec3(0.0f), m_project.get()));
  Review("alpha");
  expectNone(Manager().GetNearestMarker(glm::vec3(0.0f), m_project.get()));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  Manager().AddMarker(glm::vec3(nan, 0.0f, 0.0f), 1, Mesh("alpha"));
  Manager().AddMarker(glm::vec3(0.0f, 3.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f), 2, Mesh("alpha"));
  Manager().AddMarker(glm::vec3(0.0f, -3.0f, 0.0f), 3, Mesh("alpha"));
  Manager().AddMarker(glm::vec3(0.0f, 0.0f, 0.5f), 4, Mesh("beta"));
  const Marker near = Manager().GetNearestMarker(glm::vec3(0.0f), m_project.get());
  EXPECT_EQ(near.id, 1);
  EXPECT_EQ(near.color, 2);
  EXPECT_EQ(near.position, glm::vec3(0.0f, 3.0f, 0.0f));
  EXPECT_EQ(near.direction, glm::vec3(0.0f));
  EXPECT_EQ(Manager().GetNearestMarker(glm::vec3(0.0f, -1.0f, 0.0f), m_project.get()).id, 2);
  Review("omega");
  expectNone(Manager().GetNearestMarker(glm::vec3(0.0f), m_project.get()));
}

// ---------------------------------------------------------------------------
// The record

// What a write stores, as Python reads it: the count of the bytes after
// it, compact text with sorted members and one line feed; direction
// members only for a direction that is not zero (-0 is zero); a surface
// under review without markers with "pointMarkers" null and its grade and
// time; a surface never under review not at all. It reads back as written.
TEST_F(MeshReviewTest, TheRecordIsACountAndCompactSortedJsonWithOneLineFeed) {
  const MeshTagRecordPtr& alpha = Mesh("alpha");
  alpha->SetReviewGrade(2);
  alpha->SetReviewTime(12.5f);
  Mesh("beta")->SetReviewGrade(1);
  Mesh("beta")->SetReviewTime(3.0f);
  Mesh("gamma")->SetReviewGrade(2);
  const glm::vec3 p0(0.1f, -2.0f, 3.25f), p1(1.0f, 2.0f, 3.0f), p2(4.0f, 5.0f, 6.0f);
  const glm::vec3 d1(0.0f, 0.6f, 0.8f), d2(0.0f, 0.0f, -0.0f), d3(1e-30f, 0.0f, 0.0f);
  Manager().AddMarker(p0, 0, alpha);
  Manager().AddMarker(p1, d1, 4, alpha);
  Manager().AddMarker(p2, d2, 6, alpha);
  Manager().AddMarker(p0, d3, 5, alpha);
  Review("beta");
  Frame();
  EXPECT_FALSE(Manager().IsDirty());
  EXPECT_EQ(Record(), "record ok\n" + EntryLine("Bad", "alpha", 4, 12.5f) + MarkerLine(0, p0) +
                          MarkerLine(4, p1, &d1) + MarkerLine(6, p2) + MarkerLine(5, p0, &d3) +
                          EntryLine("Good", "beta", -1, 3.0f));
  std::string stored;
  ASSERT_TRUE(m_db.GetRaw(k_key, stored));
  ASSERT_GT(stored.size(), 5u);
  EXPECT_EQ(stored.find('{'), 4u);

  ASSERT_TRUE(Manager().LoadFromStore(m_project.get()));
  const std::vector<Marker> back = MarkersOf("alpha");
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[1].direction, d1);
  EXPECT_EQ(back[2].direction, glm::vec3(0.0f));
  EXPECT_FALSE(std::signbit(back[2].direction.z));
  EXPECT_EQ(back[3].direction, d3);
  EXPECT_EQ(back[0].position, p0);
  EXPECT_EQ(Mesh("gamma")->GetReviewGrade(), 2) << "a surface the document does not name keeps its grade";
}

// Loading: grades exactly "Good" and "Bad", anything else (here "good", a
// number, none) unreviewed and written back "Unreviewed"; review times,
// 0 when missing; entries naming no surface (exact names) skipped; a
// surface whose entry has no markers stays in the written document. The
// entries may also be the members of an object.
TEST_F(MeshReviewTest, GradesAndTimesLoadAndEverySurfaceNamedStaysInTheDocument) {
  Mesh("alpha")->SetReviewGrade(2);
  Mesh("gamma")->SetReviewTime(99.0f);
  Mesh("omega")->SetReviewGrade(2);
  Mesh("omega")->SetReviewTime(8.0f);
  Put(R"({"meshReview":[)"
      R"({"label":"alpha","grade":"good","reviewTime":4.5,"pointMarkers":[{"color":2,"x":1,"y":2,"z":3}]},)"
      R"({"label":"beta","grade":"Bad","reviewTime":7,"pointMarkers":null},)"
      R"({"label":"gamma","grade":"Good","pointMarkers":[]},)"
      R"({"label":"delta","grade":"Bad","reviewTime":1,"pointMarkers":[{"color":1,"x":9,"y":9,"z":9}]},)"
      R"({"label":"Alpha","grade":"Bad"},{"label":"alpha ","grade":"Bad"},{"grade":"Bad"},7,)"
      R"({"label":"beta","grade":"Bad","reviewTime":7,"extra":[1,2],"pointMarkers":null}]})");
  ASSERT_TRUE(Manager().LoadFromStore(m_project.get()));
  EXPECT_EQ(State(),
            "dirty\n"
            "alpha grade 0 time 4.5: 0/2/1,2,3/0,0,0\n"
            "beta grade 2 time 7:\n"
            "gamma grade 1 time 0:\n"
            "omega grade 2 time 8:\n");
  Review("alpha");
  Frame();
  EXPECT_EQ(Record(), "record ok\n" + EntryLine("Unreviewed", "alpha", 1, 4.5f) +
                          MarkerLine(2, glm::vec3(1.0f, 2.0f, 3.0f)) + EntryLine("Bad", "beta", -1, 7.0f) +
                          EntryLine("Good", "gamma", -1, 0.0f));

  // Grades that are not strings; entries as an object's members.
  Put(R"({"meshReview":{"one":{"label":"beta","grade":2,"reviewTime":1.25},)"
      R"("two":{"label":"omega","grade":"Unreviewed","pointMarkers":[{"color":6,"x":-1,"y":0,"z":0.5}]}}})");
  ASSERT_TRUE(Manager().LoadFromStore(m_project.get()));
  Review("omega");
  EXPECT_EQ(State(),
            "dirty\n"
            "alpha grade 0 time 4.5:\n"
            "beta grade 0 time 1.25:\n"
            "gamma grade 1 time 0:\n"
            "omega grade 0 time 0: 0/6/-1,0,0.5/0,0,0\n");
  Frame();
  EXPECT_EQ(Record(), "record ok\n" + EntryLine("Unreviewed", "beta", -1, 1.25f) +
                          EntryLine("Unreviewed", "omega", 1, 0.0f) + MarkerLine(6, glm::vec3(-1.0f, 0.0f, 0.5f)));
}

// Beginning a review twice while the project stays open: each marker once,
// ids from 0 in document order both times, and what is written back holds
// each marker once.
TEST_F(MeshReviewTest, BeginningAReviewTwiceLeavesEachMarkerOnceWithIdsFromZero) {
  Put(R"({"meshReview":[)"
      R"({"label":"alpha","grade":"Good","reviewTime":1,"pointMarkers":[)"
      R"({"color":0,"x":1,"y":0,"z":0},{"color":1,"x":2,"y":0,"z":0},{"color":2,"x":3,"y":0,"z":0}]},)"
      R"({"label":"beta","grade":"Bad","reviewTime":2,"pointMarkers":[)"
      R"({"color":3,"x":0,"y":1,"z":0,"direction_x":1,"direction_y":0,"direction_z":0},{"color":4,"x":0,"y":2,"z":0}]}]})");
  Manager().AddMarker(glm::vec3(7.0f), 5, Mesh("gamma"));
  // The markers of a surface in the words of State(), ids left out.
  const auto contents = [this](const char* name) {
    std::string text;
    for (const Marker& m : MarkersOf(name))
      text += std::to_string(m.color) + "/" + Point(m.position) + "/" + Point(m.direction) + " ";
    return text;
  };
  std::string first;
  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time == 0 ? "first review" : "second review");
    ASSERT_TRUE(Manager().LoadFromStore(m_project.get()));
    EXPECT_EQ(contents("alpha"), "0/1,0,0/0,0,0 1/2,0,0/0,0,0 2/3,0,0/0,0,0 ");
    EXPECT_EQ(contents("beta"), "3/0,1,0/1,0,0 4/0,2,0/0,0,0 ");
    EXPECT_TRUE(MarkersOf("gamma").empty());
    // Ids 0 to 4, each surface's in a row in the order of its markers: the
    // document written back lists the surfaces in an order of its own.
    const std::vector<int> alpha = Ids(MarkersOf("alpha")), beta = Ids(MarkersOf("beta"));
    ASSERT_EQ(alpha.size(), 3u);
    ASSERT_EQ(beta.size(), 2u);
    if (time == 0 || alpha[0] == 0) {
      EXPECT_EQ(alpha, (std::vector<int>{0, 1, 2}));
      EXPECT_EQ(beta, (std::vector<int>{3, 4}));
    } else {
      EXPECT_EQ(beta, (std::vector<int>{0, 1}));
      EXPECT_EQ(alpha, (std::vector<int>{2, 3, 4}));
    }
    Review("alpha");
    Frame();
    const std::string record = Record();
    EXPECT_EQ(record.substr(0, 10), "record ok\n");
    EXPECT_EQ(TestSupport::CountIn(record, "  marker "), 5u) << record;
    EXPECT_EQ(TestSupport::CountIn(record, "entry "), 2u) << record;
    if (time == 0) first = record;
    EXPECT_EQ(record, first);
    MeshSetProbe::SetReviewFlag(Meshes(), false);
  }
}

// A store without the record, and a manager without a store: nothing to
// load, nothing changed, no line.
TEST_F(MeshReviewTest, NoRecordLoadsNothingAndChangesNothing) {
  Manager().AddMarker(glm::vec3(1.0f), 1, Mesh("alpha"));
  const std::string before = State();
  LogCapture log;
  EXPECT_FALSE(Manager().LoadFromStore(m_project.get()));
  MeshReviewPointManager alone;
  EXPECT_FALSE(alone.LoadFromStore(m_project.get()));
  EXPECT_EQ(State(), before);
  EXPECT_EQ(log.Text(), "");
}

// ---------------------------------------------------------------------------
// Drawing and writing

// Loaded markers of every colour index: those of 0..6 are drawn in the
// table's colour with alpha 255, one glow point each in list order; 7, 8
// and any other index are not drawn but are written back as they were.
TEST_F(MeshReviewTest, ColoursSevenAndEightAreWrittenBackButNotDrawn) {
  const int colours[] = {7, 0, 1, 8, 2, 3, 9, 4, 5, -1, 6};
  std::string text = R"({"meshReview":[{"label":"alpha","grade":"Good","reviewTime":1,"pointMarkers":[)";
  std::string expected = "record ok\n" + EntryLine("Good", "alpha", 11, 1.0f);
  for (std::size_t i = 0; i < std::size(colours); ++i) {
    text += std::string(i ? "," : "") + R"({"color":)" + std::to_string(colours[i]) + R"(,"x":)" +
            std::to_string(i) + R"(,"y":0,"z":0})";
    expected += MarkerLine(colours[i], glm::vec3(static_cast<float>(i), 0.0f, 0.0f));
  }
  Put(text + "]}]}");
  ASSERT_TRUE(Manager().LoadFromStore(m_project.get()));
  Review("alpha");
  Frame();
  // The review colours as the tool's users know them.
  const glm::ivec3 table[] = {{240, 0, 15}, {255, 127, 0}, {255, 240, 15}, {0, 240, 15},
                              {0, 255, 255}, {0, 0, 255},  {139, 0, 139}};
  const std::vector<GeometryVertex>& vertices = m_renderer.GetVertices();
  ASSERT_EQ(vertices.size(), 7u);
  std::size_t at = 0;
  for (std::size_t i = 0; i < std::size(colours); ++i) {
    if (colours[i] < 0 || colours[i] > 6) continue;
    SCOPED_TRACE("colour " + std::to_string(colours[i]));
    const GeometryVertex& v = vertices[at++];
    EXPECT_EQ(glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]),
              glm::ivec4(table[colours[i]], 255));
    EXPECT_EQ(v.position, glm::vec3(static_cast<float>(i), 0.0f, 0.0f));
  }
  EXPECT_EQ(m_renderer.GetPointIndices(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(m_renderer.GetLineIndices().empty());
  EXPECT_EQ(Record(), expected);
  EXPECT_EQ(MeshReviewPointManager::GetReviewColor(7), glm::ivec3(250, 250, 250));
  EXPECT_EQ(MeshReviewPointManager::GetReviewColor(8), glm::ivec3(0));
}

// Markers are drawn at M x position, M the mesh set's model matrix (its
// transform after its base matrix, neither of them trivial), of size
// "radiusMultiplier" x 0.005, in their review colours: the frame is
// numpy's. The markers of another surface are not drawn; a surface
// without markers closes no batch.
TEST_F(MeshReviewTest, MarkersAreDrawnAtTheModelMatrixTimesTheirPositionAndTheirSize) {
  m_settings.SetFloat("radiusMultiplier", 2.5f);
  const glm::mat4 transform =
      glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, -2.0f, 5.0f)), 0.7f,
                             glm::normalize(glm::vec3(1.0f, 2.0f, -0.5f))),
                 glm::vec3(1.5f));
  const glm::mat4 base = glm::translate(glm::scale(glm::mat4(1.0f), glm::vec3(0.25f, 0.5f, 2.0f)),
                                        glm::vec3(-1.0f, 0.5f, 2.0f));
  Meshes().SetTransform(transform);
  Meshes().SetCentringMatrix(base);
  Json::Value request;
  for (int i = 0; i < 16; ++i) {
    request["transform"].append(static_cast<double>(transform[i / 4][i % 4]));
    request["base"].append(static_cast<double>(base[i / 4][i % 4]));
  }
  request["radiusMultiplier"] = 2.5;
  std::mt19937 random(129);
  std::uniform_real_distribution<float> coordinate(-40.0f, 40.0f);
  for (int i = 0; i < 30; ++i) {
    const glm::vec3 p(coordinate(random), coordinate(random), coordinate(random));
    const int colour = i % 10 - 1;
    Manager().AddMarker(p, glm::vec3(0.0f, 0.0f, 1.0f), colour, Mesh("alpha"));
    Json::Value marker(Json::arrayValue);
    for (int c = 0; c < 3; ++c) marker.append(static_cast<double>(p[c]));
    marker.append(colour);
    request["markers"].append(marker);
  }
  Manager().AddMarker(glm::vec3(1.0f), 0, Mesh("beta"));
  const Json::Value model = ModelFrame(request);
  ASSERT_EQ(model["vertices"].size(), 21u);
  Review("alpha");
  Frame();
  TestSupport::ExpectModelledFrame(m_renderer, model, 1e-4f);

  Review("gamma");
  Frame();
  EXPECT_TRUE(m_renderer.GetVertices().empty());
  EXPECT_TRUE(m_renderer.GetPointIndices().empty());
}

// Outside review mode nothing is drawn and nothing written, also for
// markers added then; the first update in review mode writes them. An
// update without a change writes nothing (the record Python put there
// stays), one with a change writes even without a surface under review.
TEST_F(MeshReviewTest, NothingIsDrawnOrWrittenOutsideReviewModeAndAChangeThenIsWrittenLater) {
  m_store->Snapshot();
  Meshes().SetCurrentReviewTag(Mesh("alpha"));
  Manager().AddMarker(glm::vec3(1.0f, 2.0f, 3.0f), 3, Mesh("alpha"));
  Frame();
  EXPECT_TRUE(m_renderer.GetVertices().empty());
  MeshSetProbe::SetReviewFlag(Meshes(), true);
  MeshSetProbe::SetReviewFlag(Meshes(), false);
  Manager().AddMarker(glm::vec3(4.0f, 5.0f, 6.0f), 2, Mesh("alpha"));
  Frame();
  Frame();
  EXPECT_TRUE(m_renderer.GetVertices().empty());
  EXPECT_TRUE(Manager().IsDirty());
  EXPECT_EQ(m_store->Snapshot(), "same\n");

  MeshSetProbe::SetReviewFlag(Meshes(), true);
  Frame();
  EXPECT_EQ(m_renderer.GetVertices().size(), 2u);
  EXPECT_FALSE(Manager().IsDirty());
  EXPECT_EQ(m_store->Snapshot(), "changed\n+ default::meshReview\n");
  const std::string written = "record ok\n" + EntryLine("Unreviewed", "alpha", 2, 0.0f) +
                              MarkerLine(3, glm::vec3(1.0f, 2.0f, 3.0f)) + MarkerLine(2, glm::vec3(4.0f, 5.0f, 6.0f));
  EXPECT_EQ(Record(), written);

  const std::string python = R"({"meshReview":null})";
  Put(python);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Record(), "record ok\nmeshReview null\n") << "an update without a change writes nothing";

  Review("");
  Manager().SetDirty(true);
  Frame();
  EXPECT_EQ(Record(), written);
}

// The store's export of the review: the stored document as indented JSON
// (Python's json equality), after a write of the manager.
TEST_F(MeshReviewTest, TheStoresExportIsTheSameDocumentIndented) {
  Mesh("alpha")->SetReviewGrade(1);
  Mesh("alpha")->SetReviewTime(33.25f);
  Manager().AddMarker(glm::vec3(0.1f, 0.2f, 0.3f), glm::vec3(0.0f, -1.0f, 0.0f), 5, Mesh("alpha"));
  Manager().AddMarker(glm::vec3(-7.5f, 1e-7f, 123456.789f), 8, Mesh("alpha"));
  Review("beta");
  Frame();
  const std::filesystem::path file = m_dir / "review.json";
  ASSERT_TRUE(m_file.ExportMeshReviewJSON(m_file.GetCurrentExperiment(), file.string()));
  EXPECT_EQ(m_store->Closed("export", "default " + ShellQuote(file.string())), "export equal indented\n");
}

// A write the store refuses keeps the review changed, with one warning for
// the failing streak; the next update in review mode writes it whole (what
// the store answers then, read by Python), and a new streak warns again.
TEST_F(MeshReviewTest, AWriteTheStoreRefusesIsTriedAgainByTheNextUpdate) {
  AddManyMarkers(3000);
  Review("alpha");
  LogCapture log;
  {
    const DatabaseGrowthLimit limit(std::filesystem::path(m_db.GetPath()), 300);
    Frame();
    Frame();
  }
  EXPECT_TRUE(Manager().IsDirty());
  const std::vector<std::string> lines = NonEmptyLines(log.Text());
  ASSERT_EQ(lines.size(), 1u) << log.Text();
  EXPECT_EQ(lines[0].rfind("W: The mesh review could not be stored (", 0), 0u) << lines[0];
  std::string stored;
  EXPECT_FALSE(m_db.GetRaw(k_key, stored));

  log.Clear();
  Frame();
  EXPECT_FALSE(Manager().IsDirty());
  EXPECT_EQ(log.Text(), "");
  ASSERT_TRUE(m_db.GetRaw(k_key, stored));
  std::string record = Decoded(stored);
  EXPECT_EQ(record.substr(0, 10), "record ok\n");
  EXPECT_EQ(TestSupport::CountIn(record, "  marker "), 3000u);

  Manager().AddMarker(glm::vec3(1.0f), 1, Mesh("alpha"));
  {
    const DatabaseGrowthLimit limit(std::filesystem::path(m_db.GetPath()), 300);
    Frame();
  }
  EXPECT_EQ(NonEmptyLines(log.Text()).size(), 1u) << log.Text();
  EXPECT_TRUE(Manager().IsDirty());
  Frame();
  EXPECT_FALSE(Manager().IsDirty());
  ASSERT_TRUE(m_db.GetRaw(k_key, stored));
  record = Decoded(stored);
  EXPECT_EQ(record.substr(0, 10), "record ok\n");
  EXPECT_EQ(TestSupport::CountIn(record, "  marker "), 3001u);
}

// The write after a refused one must still be there when the store is
// opened again: the refused write leaves part of its log record behind, and
// later records that followed it out of step with the log's blocks were
// dropped as corrupt by the reopening.
TEST_F(MeshReviewTest, TheWriteAfterARefusedOneOutlivesTheStore) {
  AddManyMarkers(3000);
  Review("alpha");
  {
    const DatabaseGrowthLimit limit(std::filesystem::path(m_db.GetPath()), 300);
    Frame();
  }
  ASSERT_TRUE(Manager().IsDirty()) << "the write was not refused";
  Frame();
  ASSERT_FALSE(Manager().IsDirty());
  EXPECT_EQ(TestSupport::CountIn(Record(), "  marker "), 3000u);
}

// ---------------------------------------------------------------------------
// Bad input

// A review loaded from Python's record, one more marker painted: the state
// that every refused load below must leave.
class MeshReviewDamageTest : public MeshReviewTest {
 protected:
  void SetUp() override {
    MeshReviewTest::SetUp();
    if (HasFatalFailure()) return;
    Put(k_base);
    ASSERT_TRUE(Manager().LoadFromStore(m_project.get()));
    Manager().AddMarker(glm::vec3(-1.0f), glm::vec3(0.0f, 1.0f, 0.0f), 6, Mesh("omega"));
    m_before = State();
    ASSERT_TRUE(m_db.GetRaw(k_key, m_whole));
  }
  // Stores `bytes` as the record and begins a review: refused, the state
  // kept, one line naming the record.
  void ExpectRefused(const std::string& bytes, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(m_db.PutRaw(k_key, bytes));
    LogCapture log;
    TestSupport::g_largestRequest = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Manager().LoadFromStore(m_project.get()));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    EXPECT_LT(TestSupport::g_largestRequest.load(), std::size_t(1) << 20);
    EXPECT_EQ(State(), m_before);
    const std::vector<std::string> lines = NonEmptyLines(log.Text());
    ASSERT_EQ(lines.size(), 1u) << log.Text();
    EXPECT_EQ(lines[0].rfind("E: The annotation record \"default::meshReview\" is damaged (", 0), 0u) << lines[0];
    std::string kept;
    EXPECT_TRUE(m_db.GetRaw(k_key, kept));
    EXPECT_EQ(kept, bytes) << "the record stays as it is";
  }

  static constexpr const char* k_base =
      R"({"meshReview":[{"label":"alpha","grade":"Bad","reviewTime":2.5,"pointMarkers":[)"
      R"({"color":1,"x":1,"y":2,"z":3},{"color":2,"x":4,"y":5,"z":6,"direction_x":0,"direction_y":1,"direction_z":0}]},)"
      R"({"label":"beta","grade":"Good","reviewTime":1,"pointMarkers":[{"color":3,"x":-1,"y":-2,"z":-3}]}]})";
  std::string m_before;
  std::string m_whole;
};

// The record cut at every byte: refused each time, the state and the
// record kept; the whole record loads again.
TEST_F(MeshReviewDamageTest, TheRecordCutAtEveryByteIsRefusedAndTheStateKept) {
  ASSERT_EQ(m_whole, Encoded(k_base)) << "the fixture is Python's record";
  for (std::size_t length = 0; length < m_whole.size(); ++length)
    ExpectRefused(m_whole.substr(0, length), "cut to " + std::to_string(length) + " bytes");
  ASSERT_TRUE(m_db.PutRaw(k_key, m_whole));
  EXPECT_TRUE(Manager().LoadFromStore(m_project.get()));
  EXPECT_EQ(MarkersOf("alpha").size(), 2u);
  EXPECT_TRUE(MarkersOf("omega").empty());
}

// Counts that lie: beyond the bytes there (by one, by far, 2^31 - 1),
// negative, or short of the text so that what is read does not parse:
// refused, nothing reserved for the count. A count that leaves out only
// the line feed reads the whole document.
TEST_F(MeshReviewDamageTest, LyingCountsAreRefusedWithoutAReservation) {
  const std::size_t n = std::string(k_base).size() + 1;
  const long long counts[] = {static_cast<long long>(n) + 1, static_cast<long long>(n) + 1000, INT_MAX, -1, INT_MIN,
                              static_cast<long long>(n / 2), 0, 1};
  for (const long long count : counts)
    ExpectRefused(Encoded(k_base, "length=" + std::to_string(count)), "count " + std::to_string(count));
  ASSERT_TRUE(m_db.PutRaw(k_key, Encoded(k_base, "length=" + std::to_string(n - 1))));
  EXPECT_TRUE(Manager().LoadFromStore(m_project.get()));
  EXPECT_EQ(MarkersOf("alpha").size(), 2u);
}

// Text that is no JSON, or JSON that is no review document, nested 10,000
// deep in arrays or objects: refused, in bounded time.
TEST_F(MeshReviewDamageTest, TextThatDoesNotParseOrNestsTenThousandDeepIsRefused) {
  std::string arrays = R"({"meshReview":[{"label":"alpha","pointMarkers":)";
  for (int i = 0; i < 10000; ++i) arrays += "[";
  for (int i = 0; i < 10000; ++i) arrays += "]";
  arrays += "}]}";
  std::string objects;
  for (int i = 0; i < 10000; ++i) objects += R"({"meshReview":)";
  objects += "null";
  for (int i = 0; i < 10000; ++i) objects += "}";
  const std::string texts[] = {
      "{",
      R"({"meshReview":[)",
      "nonsense",
      "",
      R"({"meshReview":[{"label":"alpha","pointMarkers":[{"color":1,"x":NaN,"y":0,"z":0}]}]})",
      R"({"meshReview":[{"label":"alpha","pointMarkers":[{"color":1,"x":Infinity,"y":0,"z":0}]}]})",
      R"({"meshReview":[{"label":"alpha","pointMarkers":[{"color":1,"x":1e999,"y":0,"z":0}]}]})",
      "[1,2]",
      R"("meshReview")",
      R"({"review":[]})",
      arrays,
      objects,
  };
  for (const std::string& text : texts) ExpectRefused(Encoded(text), text.substr(0, 60));
}

// Odd values in a document that reads: a colour that is no whole number in
// the int range reads as 0, coordinates that are no numbers as 0, a
// marker that is no object as a marker of zeros. What is written back
// holds whole numbers for the colours.
TEST_F(MeshReviewDamageTest, ColoursThatAreNoWholeNumbersReadAsZero) {
  const std::pair<const char*, int> colours[] = {
      {R"("3")", 0}, {"3", 3},         {"3.0", 3},    {"3.7", 0},  {"-2", -2},
      {"2147483648", 0}, {"true", 0}, {"null", 0}, {"[3]", 0}, {R"({"v":3})", 0},
  };
  std::string text = R"({"meshReview":[{"label":"alpha","grade":"Good","reviewTime":1,"pointMarkers":[)";
  std::string expected = "record ok\n" + EntryLine("Good", "alpha", static_cast<int>(std::size(colours)) + 2, 1.0f);
  for (std::size_t i = 0; i < std::size(colours); ++i) {
    text += std::string(i ? "," : "") + R"({"color":)" + colours[i].first + R"(,"x":)" + std::to_string(i) +
            R"(,"y":1,"z":2})";
    expected += MarkerLine(colours[i].second, glm::vec3(static_cast<float>(i), 1.0f, 2.0f));
  }
  text += R"(,{"x":"1","y":[2],"z":null},[[[[1]]]]]}]})";
  expected += MarkerLine(0, glm::vec3(0.0f)) + MarkerLine(0, glm::vec3(0.0f));
  Put(text);
  ASSERT_TRUE(Manager().LoadFromStore(m_project.get()));
  const std::vector<Marker> markers = MarkersOf("alpha");
  ASSERT_EQ(markers.size(), std::size(colours) + 2);
  for (std::size_t i = 0; i < std::size(colours); ++i) EXPECT_EQ(markers[i].color, colours[i].second) << colours[i].first;
  Review("alpha");
  Frame();
  EXPECT_EQ(Record(), expected);
}

// Coordinates, a direction and a review time that are not finite (the
// tool's or the surface's, not a document's) are written as null: the
// record stays JSON that Python and the store's own reader read, and they
// read back as 0. (The writer's own text for an infinite number, 1e+9999,
// does not read back: the whole review would be lost.)
TEST_F(MeshReviewDamageTest, NumbersThatAreNotFiniteAreWrittenAsNullAndReadBackAsZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  ASSERT_TRUE(Manager().LoadFromJSON(Json::Value(), m_project.get()));
  Mesh("alpha")->SetReviewTime(inf);
  Manager().AddMarker(glm::vec3(nan, -inf, 1.0f), glm::vec3(inf, 0.0f, 0.0f), 2, Mesh("alpha"));
  Manager().AddMarker(glm::vec3(1.0f, 2.0f, 3.0f), 3, Mesh("alpha"));
  Review("alpha");
  Frame();
  EXPECT_EQ(Record(), "record ok\n" "entry grade=\"Bad\" label=\"alpha\" pointMarkers=2 reviewTime=null\n"
                      "  marker color=2 direction_x=null direction_y=0.0 direction_z=0.0 x=null y=null z=1.0\n" +
                          MarkerLine(3, glm::vec3(1.0f, 2.0f, 3.0f)));
  ASSERT_TRUE(Manager().LoadFromStore(m_project.get()));
  const std::vector<Marker> back = MarkersOf("alpha");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].position, glm::vec3(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(back[0].direction, glm::vec3(0.0f));
  EXPECT_EQ(back[1].position, glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(Mesh("alpha")->GetReviewTime(), 0.0f);
}

}  // namespace
