// The onion skins of one frame without GL: what the update hands the
// geometry renderer (every vertex, the point and line indices and the
// billboard records) and where it leaves each series' handle, against
// scripts/display_model.py, a numpy model of the frame; the cases the
// tracker's users rely on spelled out as well: the dimmed last-seen point
// and its stroke, the sizes under "radiusMultiplier", the number beside
// the point, the trails, hidden points that nothing can pick, and handles
// that follow the shown point only when the frame changes.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/oniontrackingmanager/vfserialisationoniontracking.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "onionframestest.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/jsontext.h"
#include "support/recordedframe.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/testproject.h"

namespace {

using Series = OnionTrackingManager::OnionPointSeries;

constexpr int k_frames = 8;

// display_model.py's frame for `input`.
Json::Value ModelFrame(const Json::Value& input) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "input.json", TestSupport::CompactJson(input));
  std::string output;
  const std::string script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/display_model.py";
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) +
                                                 " frame < " + TestSupport::ShellQuote((dir / "input.json").string()) +
                                                 " 2>&1",
                                             &output);
  EXPECT_EQ(status, 0) << output;
  return TestSupport::ParseJson(output);
}

Json::Value Vec(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(static_cast<double>(v[i]));
  return out;
}

using TestSupport::ColourOf;

void ExpectVertex(const GeometryVertex& v, const glm::vec3& position, float size, const glm::ivec4& colour,
                  const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v.position[i], position[i]) << what << " component " << i;
  EXPECT_FLOAT_EQ(v.size, size) << what;
  EXPECT_EQ(ColourOf(v), colour) << what;
}

// What a test stores: a series' colour and points by frame.
struct Stored {
  int id;
  glm::ivec3 colour;
  std::map<int, glm::vec3> points;
};

// A voxel project of eight empty time frames (nothing loaded, no GL) and a
// manager of its own on a store of its own; frames are shown one update
// each into a cleared renderer.
class OnionDisplayTest : public OnionFramesTest {
 protected:
  OnionDisplayTest() : OnionFramesTest(k_frames) {}
  void SetUp() override {
    OnionFramesTest::SetUp();
    if (HasFatalFailure()) return;
    m_db.SetPath((m_dir / "meta").wstring());
    ASSERT_TRUE(m_db.Open(true, true));
    m_manager.InjectDB(m_db);
  }
  void TearDown() override {
    m_db.Close();
    OnionFramesTest::TearDown();
  }

  // The store holds exactly `series` (voxel size 1: stored as given), and
  // the manager loads it.
  void Load(const std::vector<Stored>& series) {
    std::map<int, Series> records;
    for (const Stored& s : series) {
      records[s.id].m_color = s.colour;
      records[s.id].m_framePositions = s.points;
    }
    ASSERT_EQ(records.size(), series.size()) << "an id given twice";
    StoreAndLoad(m_db, m_manager, records);
  }

  const Series& SeriesOf(int id) { return m_manager.GetSeries().at(id); }
  InteractiveObjectPtr Handle(int id) { return SeriesOf(id).m_grabHandle; }
  glm::vec3 PointOf(int id, int frame) { return SeriesOf(id).m_framePositions.at(frame); }

  void GoTo(int frame) {
    m_project->LoadFrame(frame, false);
    ASSERT_EQ(m_project->GetCurrentFrameId(), frame);
  }
  // One frame at `frame`.
  void Show(int frame) { OnionFramesTest::Show(m_manager, frame); }

  // The model's input: the manager's series and handles as they are now,
  // the frame about to be shown and the settings.
  Json::Value ModelInput(int frame) {
    Json::Value input;
    input["cur"] = frame;
    input["last"] = m_manager.GetLastFrame();
    input["show"] = m_manager.GetShowPoints();
    input["radiusMultiplier"] = static_cast<double>(ConfigManager::GetFloatVariable("radiusMultiplier"));
    input["numbers"] = ConfigManager::GetBoolVariable("showOnionSeriesNumbers");
    input["trails"] = ConfigManager::GetBoolVariable("showOnionTrails");
    input["matrix"] = Json::Value(Json::arrayValue);
    const glm::mat4 m = m_project->GetTransformation()->GetMatrix();
    for (int i = 0; i < 16; ++i) input["matrix"].append(static_cast<double>(m[i / 4][i % 4]));
    input["series"] = Json::Value(Json::arrayValue);
    for (const auto& [id, series] : m_manager.GetSeries()) {
      Json::Value s;
      s["id"] = id;
      s["colour"] = Json::Value(Json::arrayValue);
      for (int i = 0; i < 3; ++i) s["colour"].append(series.m_color[i]);
      s["points"] = Json::Value(Json::arrayValue);
      for (const auto& [f, p] : series.m_framePositions) {
        Json::Value point = Vec(p);
        point.insert(0, f);
        s["points"].append(point);
      }
      s["handle"] = series.m_grabHandle ? Vec(series.m_grabHandle->GetPosition()) : Json::Value();
      s["visible"] = series.m_grabHandle && series.m_grabHandle->IsVisible();
      s["dirty"] = series.m_isGrabHandleDirty;
      s["highlighted"] = m_manager.GetHighlightedPoint() != nullptr && m_manager.GetHighlightedPoint() == series.m_grabHandle;
      input["series"].append(s);
    }
    return input;
  }

  // The recorded frame and the handles are the model's.
  void ExpectAsModelled(const Json::Value& expected) {
    TestSupport::ExpectModelledFrame(m_renderer, expected, 0.0f);
    // Without a label texture factory there is no texture to draw.
    for (const BillboardRecord& billboard : m_renderer.GetBillboards()) EXPECT_EQ(billboard.texture, nullptr);
    EXPECT_TRUE(m_renderer.GetCylinderIndices().empty());
    EXPECT_TRUE(m_renderer.GetSphereIndices().empty());
    EXPECT_TRUE(m_renderer.GetTubeIndices().empty());
    EXPECT_TRUE(m_renderer.GetPlanes().empty());
    EXPECT_EQ(m_renderer.GetPendingStart(), static_cast<std::int32_t>(m_renderer.GetVertices().size()))
        << "vertices left open";

    ASSERT_EQ(expected["handles"].size(), m_manager.GetSeries().size());
    for (const Json::Value& h : expected["handles"]) {
      const int id = h["id"].asInt();
      SCOPED_TRACE("series " + std::to_string(id));
      const Series& series = SeriesOf(id);
      EXPECT_EQ(series.m_isGrabHandleDirty, h["dirty"].asBool());
      if (h["position"].isNull()) {
        EXPECT_EQ(series.m_grabHandle, nullptr);
        continue;
      }
      ASSERT_NE(series.m_grabHandle, nullptr);
      for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(series.m_grabHandle->GetPosition()[i], h["position"][i].asFloat());
      EXPECT_EQ(series.m_grabHandle->IsVisible(), h["visible"].asBool());
    }
    EXPECT_EQ(m_manager.GetLastFrame(), expected["last"].asInt());
  }

  // A frame at `frame`, checked against the model.
  void ShowAsModelled(int frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    GoTo(frame);
    const Json::Value expected = ModelFrame(ModelInput(frame));
    Show(frame);
    ExpectAsModelled(expected);
  }

  // A handle as the tracker tool leaves it while dragging it.
  static void Drag(const InteractiveObjectPtr& handle, const glm::vec3& to) {
    handle->SetPositionRotation(to, glm::mat4(1.0f));
  }

  ProjectIO::DBAccessor m_db;
  OnionTrackingManager m_manager;
};

const glm::vec3 k_p2(1.5f, -2.25f, 0.75f), k_p4(-3.0f, 0.5f, 2.0f), k_p6(4.25f, 3.5f, -1.125f);

// Points at frames 2 and 6 in (255, 127, 0): at frame 4 the frame-2 point
// in (51, 25, 0) with a stroke from itself to itself; at 6 the frame-6
// point in full colour and a stroke from the frame-2 point, transparent
// there, to it at alpha 40; at 1 the frame-2 point dimmed and no stroke;
// at 2 that point in full colour; at 7 the frame-6 point dimmed, its
// stroke of no length.
TEST_F(OnionDisplayTest, PointsAtTwoAndSixShowTheOnionSkinOfEachFrame) {
  Load({{1, glm::ivec3(255, 127, 0), {{2, k_p2}, {6, k_p6}}}});
  const glm::ivec3 c(255, 127, 0), dim(51, 25, 0);
  struct Case {
    int frame;
    glm::vec3 shown;
    glm::ivec3 colour;
    bool stroke;
    glm::vec3 strokeFrom;
  };
  const Case cases[] = {
      {4, k_p2, dim, true, k_p2}, {6, k_p6, c, true, k_p2}, {1, k_p2, dim, false, {}},
      {2, k_p2, c, false, {}},    {7, k_p6, dim, true, k_p6},
  };
  for (const Case& k : cases) {
    ShowAsModelled(k.frame);
    SCOPED_TRACE("frame " + std::to_string(k.frame));
    const std::vector<GeometryVertex>& v = m_renderer.GetVertices();
    ASSERT_EQ(v.size(), k.stroke ? 3u : 1u);
    if (k.stroke) {
      ExpectVertex(v[0], k.strokeFrom, 0.0006f, glm::ivec4(c, 0), "stroke start");
      ExpectVertex(v[1], k.shown, 0.0006f, glm::ivec4(c, 40), "stroke end");
      EXPECT_EQ(m_renderer.GetLineIndices(), (std::vector<std::uint32_t>{0, 1}));
    } else {
      EXPECT_TRUE(m_renderer.GetLineIndices().empty());
    }
    ExpectVertex(v.back(), k.shown, 0.003f, glm::ivec4(k.colour, 255), "point");
    EXPECT_EQ(m_renderer.GetPointIndices(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(v.size() - 1)});
    EXPECT_TRUE(m_renderer.GetBillboards().empty());
  }
}

// Each component is divided by five and rounded down, whatever the colour.
TEST_F(OnionDisplayTest, ASeriesWithoutAPointInTheFrameShowsAFifthOfItsColour) {
  struct Case {
    glm::ivec3 colour;
    glm::ivec3 dim;
  };
  const Case cases[] = {{{255, 127, 0}, {51, 25, 0}}, {{240, 0, 15}, {48, 0, 3}}, {{4, 9, 14}, {0, 1, 2}},
                        {{139, 0, 139}, {27, 0, 27}}};
  for (const Case& k : cases) {
    Load({{3, k.colour, {{5, k_p4}}}});
    Show(2);
    ASSERT_EQ(m_renderer.GetVertices().size(), 1u);
    EXPECT_EQ(ColourOf(m_renderer.GetVertices()[0]), glm::ivec4(k.dim, 255));
    Show(5);
    EXPECT_EQ(ColourOf(m_renderer.GetVertices().back()), glm::ivec4(k.colour, 255));
  }
}

// "radiusMultiplier" scales the point, the highlight (1.15 times the point)
// and the stroke; numbers and trails stay 0.00025. The highlight, in
// (255, 60, 0, 255) before the point, only for the highlighted handle's
// series.
TEST_F(OnionDisplayTest, RadiusMultiplierScalesPointsHighlightAndStrokesButNotNumbersOrTrails) {
  m_settings.SetBool("showOnionSeriesNumbers", true);
  m_settings.SetBool("showOnionTrails", true);
  Load({{1, glm::ivec3(0, 240, 15), {{2, k_p2}, {4, k_p4}, {6, k_p6}}},
        {2, glm::ivec3(0, 0, 255), {{3, k_p6}, {5, k_p2}}}});
  m_manager.SetHighlightedPoint(Handle(1));
  struct Case {
    float multiplier;
    float point, highlight, stroke;
  };
  const Case cases[] = {{2.0f, 0.006f, 0.0069f, 0.0012f}, {1.0f, 0.003f, 0.00345f, 0.0006f},
                        {0.5f, 0.0015f, 0.001725f, 0.0003f}};
  const float n = 0.00025f;
  for (const Case& k : cases) {
    SCOPED_TRACE("radiusMultiplier " + std::to_string(k.multiplier));
    m_settings.SetFloat("radiusMultiplier", k.multiplier);
    ShowAsModelled(5);
    // Series 1: stroke, highlight, point, number; series 2: stroke, point,
    // number; the trails of frames 4 and 2, then of frame 3.
    const std::vector<float> sizes = {k.stroke, k.stroke,    k.highlight, k.point, n, k.stroke,
                                      k.stroke, k.point,     n,           n,       n, n};
    const std::vector<GeometryVertex>& v = m_renderer.GetVertices();
    ASSERT_EQ(v.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_FLOAT_EQ(v[i].size, sizes[i]) << "vertex " << i;
    ExpectVertex(v[2], k_p4, k.highlight, glm::ivec4(255, 60, 0, 255), "highlight");
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i == 2) continue;
      EXPECT_NE(ColourOf(v[i]), glm::ivec4(255, 60, 0, 255)) << "vertex " << i;
    }
  }

  // The highlight goes with the handle; a handle of no series has none.
  m_manager.SetHighlightedPoint(Handle(2));
  ShowAsModelled(5);
  ExpectVertex(m_renderer.GetVertices()[6], k_p2, 0.5f * 0.003f * 1.15f, glm::ivec4(255, 60, 0, 255), "highlight");
  m_manager.SetHighlightedPoint(std::make_shared<InteractivePoint>());
  ShowAsModelled(5);
  for (const GeometryVertex& v : m_renderer.GetVertices()) EXPECT_NE(ColourOf(v), glm::ivec4(255, 60, 0, 255));
}

// With "showOnionSeriesNumbers" a white billboard of 0.00025 follows each
// point, at P + 0.015 times the third column of the user frame matrix (not
// the one with the voxel scale), with the rectangle (50, 35, 25, 17).
TEST_F(OnionDisplayTest, NumbersStandBesideTheShownPointAlongTheUserFramesThirdColumn) {
  ITransformation& placement = *m_project->GetTransformation();
  placement.SetPosition(glm::vec3(0.1f, 0.25f, 1.4f));
  placement.SetRotation(glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, -0.5f))));
  placement.SetScale(0.35f);
  placement.SetVoxelScale(glm::vec3(1.0f, 1.0f, 2.5f));
  const glm::vec3 column(placement.GetMatrix()[2]);
  ASSERT_GT(glm::length(column - glm::vec3(0.0f, 0.0f, 1.0f)), 0.1f) << "a placement that shows the column";
  Load({{2, glm::ivec3(255, 240, 15), {{2, k_p2}, {6, k_p6}}}, {7, glm::ivec3(0, 255, 255), {{4, k_p4}}}});

  for (int frame : {4, 6}) {
    ShowAsModelled(frame);
    EXPECT_TRUE(m_renderer.GetBillboards().empty()) << "numbers off";
  }
  m_settings.SetBool("showOnionSeriesNumbers", true);
  for (int frame : {4, 6, 1}) {
    ShowAsModelled(frame);
    const std::vector<BillboardRecord>& billboards = m_renderer.GetBillboards();
    ASSERT_EQ(billboards.size(), 2u);
    const glm::vec3 shown[] = {frame == 6 ? k_p6 : k_p2, k_p4};
    for (std::size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE("number " + std::to_string(i));
      EXPECT_EQ(billboards[i].rectangle, glm::ivec4(50, 35, 25, 17));
      const GeometryVertex& v = m_renderer.GetVertices()[static_cast<std::size_t>(billboards[i].vertex)];
      EXPECT_FLOAT_EQ(v.size, 0.00025f);
      EXPECT_EQ(ColourOf(v), glm::ivec4(255));
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(v.position[c], shown[i][c] + 0.015f * column[c], 1e-6f) << c;
    }
  }
}

// "showOnionTrails" at frame 6 of a series at 2, 4 and 6 joins the points of
// frames 4 and 2, in that order, in (c, 100) of 0.00025; at 7 it reaches
// back from 6; at 3 its one point makes no segment; at 2 and before there
// is none.
TEST_F(OnionDisplayTest, TrailsJoinTheEarlierPointsFromTheLatestDown) {
  m_settings.SetBool("showOnionTrails", true);
  const glm::ivec3 c(139, 0, 139);
  Load({{4, c, {{2, k_p2}, {4, k_p4}, {6, k_p6}}}});
  struct Case {
    int frame;
    std::vector<glm::vec3> trail;
  };
  const Case cases[] = {{6, {k_p4, k_p2}}, {7, {k_p6, k_p4, k_p2}}, {3, {k_p2}}, {2, {}}, {0, {}}, {5, {k_p4, k_p2}}};
  for (const Case& k : cases) {
    ShowAsModelled(k.frame);
    SCOPED_TRACE("frame " + std::to_string(k.frame));
    const std::vector<GeometryVertex>& v = m_renderer.GetVertices();
    // The stroke and the point come first (no stroke at 2 and before).
    const std::size_t first = k.frame > 2 ? 3 : 1;
    ASSERT_EQ(v.size(), first + k.trail.size());
    std::vector<std::uint32_t> lines;
    if (first == 3) lines = {0, 1};
    for (std::size_t i = 0; i < k.trail.size(); ++i) {
      ExpectVertex(v[first + i], k.trail[i], 0.00025f, glm::ivec4(c, 100), "trail " + std::to_string(i));
      if (i > 0) lines.insert(lines.end(), {static_cast<std::uint32_t>(first + i - 1), static_cast<std::uint32_t>(first + i)});
    }
    EXPECT_EQ(m_renderer.GetLineIndices(), lines);
  }
}

// With the show-points flag off nothing is drawn (numbers and trails on),
// every handle is hidden and the scene picks none of them, also at the very
// place of each; shown again, each is picked where its series is shown.
TEST_F(OnionDisplayTest, HiddenPointsDrawNothingAndNoHandleCanBePicked) {
  m_settings.SetBool("showOnionSeriesNumbers", true);
  m_settings.SetBool("showOnionTrails", true);
  Load({{1, glm::ivec3(240, 0, 15), {{2, k_p2}, {6, k_p6}}},
        {5, glm::ivec3(0, 0, 255), {{4, k_p4}}},
        {9, glm::ivec3(0, 240, 15), {{1, glm::vec3(-6.0f, -6.0f, 3.0f)}}}});
  ObjectScene& scene = *m_manager.GetObjectScene();
  ShowAsModelled(4);
  const std::map<int, glm::vec3> shownAt4 = {{1, k_p2}, {5, k_p4}, {9, glm::vec3(-6.0f, -6.0f, 3.0f)}};
  for (const auto& [id, p] : shownAt4) {
    EXPECT_EQ(scene.Pick(p, 0.001f), Handle(id)) << id;
    EXPECT_EQ(m_manager.GetSeriesID(scene.Pick(p, 0.001f)), id);
  }

  m_manager.SetShowPoints(false);
  for (int frame : {4, 6}) {
    ShowAsModelled(frame);
    SCOPED_TRACE("hidden, frame " + std::to_string(frame));
    EXPECT_TRUE(m_renderer.GetVertices().empty());
    EXPECT_TRUE(m_renderer.GetPointIndices().empty());
    EXPECT_TRUE(m_renderer.GetLineIndices().empty());
    EXPECT_TRUE(m_renderer.GetBillboards().empty());
    for (const auto& [id, series] : m_manager.GetSeries()) {
      EXPECT_FALSE(series.m_grabHandle->IsVisible()) << id;
      EXPECT_EQ(scene.Pick(series.m_grabHandle->GetPosition(), 0.001f), nullptr) << id;
      EXPECT_EQ(scene.Pick(series.m_grabHandle->GetPosition(), 100.0f), nullptr) << id;
    }
  }

  m_manager.SetShowPoints(true);
  ShowAsModelled(6);
  EXPECT_FALSE(m_renderer.GetVertices().empty());
  EXPECT_EQ(scene.Pick(k_p6, 0.001f), Handle(1));
  EXPECT_EQ(scene.Pick(k_p4, 0.001f), Handle(5));
}

// Handles go to the shown point when the frame changes and stay where the
// tool drags them while it does not; a series deleted since the previous
// frame leaves the scene with it.
TEST_F(OnionDisplayTest, HandlesFollowTheShownPointWhenTheFrameChangesAndStayOtherwise) {
  Load({{1, glm::ivec3(240, 0, 15), {{2, k_p2}, {6, k_p6}}}, {2, glm::ivec3(0, 0, 255), {{4, k_p4}}}});
  ShowAsModelled(4);
  EXPECT_EQ(Handle(1)->GetPosition(), k_p2);
  EXPECT_EQ(Handle(2)->GetPosition(), k_p4);

  const glm::vec3 dragged(0.5f, 0.5f, 0.5f);
  Drag(Handle(1), dragged);
  ShowAsModelled(4);
  EXPECT_EQ(Handle(1)->GetPosition(), dragged) << "the frame did not change";
  ShowAsModelled(4);
  EXPECT_EQ(Handle(1)->GetPosition(), dragged);
  ShowAsModelled(6);
  EXPECT_EQ(Handle(1)->GetPosition(), k_p6);
  EXPECT_EQ(Handle(2)->GetPosition(), k_p4);

  Drag(Handle(1), dragged);
  Drag(Handle(2), -dragged);
  ShowAsModelled(6);
  EXPECT_EQ(Handle(1)->GetPosition(), dragged);
  EXPECT_EQ(Handle(2)->GetPosition(), -dragged);
  ShowAsModelled(1);
  EXPECT_EQ(Handle(1)->GetPosition(), k_p2);
  EXPECT_EQ(Handle(2)->GetPosition(), k_p4);

  // The sweep after the deletion leaves only series 2's handle.
  m_manager.DeleteSeries(Handle(1));
  ShowAsModelled(1);
  EXPECT_EQ(m_manager.GetObjectScene()->GetLayerObjects("Default"), std::vector<InteractiveObjectPtr>{Handle(2)});
}

// A series loaded while the frame stays puts its handle at its first point
// at or after the frame, or at the shown point when it has none; at a new
// frame the shown point wins. A manager's first frame places every handle
// at its shown point.
TEST_F(OnionDisplayTest, ALoadedSeriesTakesItsFirstPointAtOrAfterTheFrame) {
  struct Case {
    const char* name;
    std::map<int, glm::vec3> points;
    int before;  // the frame shown before the load
    int frame;
    glm::vec3 handle;
  };
  const Case cases[] = {
      {"between two points", {{2, k_p2}, {6, k_p6}}, 4, 4, k_p6},
      {"at a point", {{4, k_p4}, {6, k_p6}}, 4, 4, k_p4},
      {"all before: the shown point", {{2, k_p2}}, 4, 4, k_p2},
      {"all before, two: the latest", {{2, k_p2}, {6, k_p6}}, 7, 7, k_p6},
      {"all after", {{6, k_p6}, {7, k_p4}}, 1, 1, k_p6},
      {"a new frame: the shown point", {{2, k_p2}, {6, k_p6}}, 6, 4, k_p2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Show(k.before);
    Load({{3, glm::ivec3(0, 255, 255), k.points}});
    EXPECT_TRUE(SeriesOf(3).m_isGrabHandleDirty);
    ShowAsModelled(k.frame);
    EXPECT_EQ(Handle(3)->GetPosition(), k.handle);
    EXPECT_FALSE(SeriesOf(3).m_isGrabHandleDirty);
  }

  OnionTrackingManager fresh;
  fresh.InjectDB(m_db);
  GoTo(4);
  fresh.Update(m_project.get(), &m_renderer, nullptr);
  EXPECT_EQ(fresh.GetSeries().at(3).m_grabHandle->GetPosition(), k_p2);
  EXPECT_EQ(fresh.GetLastFrame(), 4);
}

// Many series (one of them without points, drawn never) through a walk of
// frames with repeats, drags, a reload and highlight changes, numbers and
// trails on and a turned project: every frame is the model's.
TEST_F(OnionDisplayTest, AWalkThroughTheFramesOfManySeriesIsTheModels) {
  m_settings.SetBool("showOnionSeriesNumbers", true);
  m_settings.SetBool("showOnionTrails", true);
  m_settings.SetFloat("radiusMultiplier", 1.3f);
  ITransformation& placement = *m_project->GetTransformation();
  placement.SetRotation(glm::rotate(glm::mat4(1.0f), -0.4f, glm::normalize(glm::vec3(0.3f, -1.0f, 2.0f))));
  placement.SetScale(0.8f);

  std::mt19937 random(88);
  std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
  std::uniform_int_distribution<int> component(0, 255), chance(0, 99);
  std::vector<Stored> stored;
  for (int id : {1, 2, 3, 5, 8, 13, 21, 34, 35, 40, 41, 100}) {
    Stored s{id, glm::ivec3(component(random), component(random), component(random)), {}};
    if (id != 13)
      for (int f = 0; f < k_frames; ++f)
        if (chance(random) < 45 || (s.points.empty() && f == k_frames - 1))
          s.points[f] = glm::vec3(coordinate(random), coordinate(random), coordinate(random));
    stored.push_back(s);
  }
  Load(stored);
  ASSERT_EQ(Handle(13), nullptr);

  const int walk[] = {0, 3, 3, 7, 5, 1, 6, 6, 2, 4, 0, 7, 7};
  int step = 0;
  for (int frame : walk) {
    if (step == 4) m_manager.SetHighlightedPoint(Handle(8));
    if (step == 8) m_manager.SetHighlightedPoint(Handle(100));
    if (step == 9) {
      m_manager.LoadFromDB();
      m_manager.SetHighlightedPoint(Handle(2));
    }
    if (step % 3 == 2)
      for (int id : {3, 34})
        Drag(Handle(id), glm::vec3(coordinate(random), coordinate(random), coordinate(random)));
    ShowAsModelled(frame);
    ++step;
  }
}

// Without a voxel project or a renderer the update does nothing: no
// vertex, no handle moved or hidden, the last frame as it was.
TEST_F(OnionDisplayTest, WithoutAVoxelProjectOrARendererNothingHappens) {
  Load({{1, glm::ivec3(240, 0, 15), {{2, k_p2}, {6, k_p6}}}});
  Show(6);
  const glm::vec3 dragged(9.0f, 9.0f, 9.0f);
  Drag(Handle(1), dragged);
  GoTo(2);
  TestSupport::TestProject other;
  m_manager.SetShowPoints(false);
  for (bool shown : {false, true}) {
    m_manager.SetShowPoints(shown);
    m_renderer.Clear(false);
    m_manager.Update(nullptr, &m_renderer, nullptr);
    m_manager.Update(&other, &m_renderer, nullptr);
    m_manager.Update(m_project.get(), nullptr, nullptr);
    EXPECT_TRUE(m_renderer.GetVertices().empty());
    EXPECT_EQ(Handle(1)->GetPosition(), dragged);
    EXPECT_TRUE(Handle(1)->IsVisible());
    EXPECT_EQ(m_manager.GetLastFrame(), 6);
  }
}

}  // namespace
