// The measurements' per-frame update without GL: what a frame hands the
// geometry renderer (recorded vertices, index lists and billboard records)
// against scripts/update_oracle.py, a numpy model of the frame and of the
// two-tone lines; the lines also announced to the geometry collector; the
// session's sections packed by Python's struct taken in (and refused when
// their counts lie); the user's own measurements back from the store when a
// session or a narration ends; the labels and the scale bar following the
// data while the store (read by Python's LevelDB binding) stays as it was.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/colorpalette/colorpalette.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "measuringtest.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/childprocess.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/recordedframe.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/narrationplayerprobe.h"

namespace {

using Section = StateSync::StateBuffer;
using Anchor = MeasuringToolManager::Anchor;
using AngleAnchor = MeasuringToolManager::AngleAnchor;
using Distance = MeasuringToolManager::Distance;

std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/update_oracle.py"; }

// update_oracle.py's output for `command` with `input` on its standard input.
std::string Oracle(const std::string& command, const std::string& input) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "input.json", input);
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(Script()) +
                                                 " " + command + " < " +
                                                 TestSupport::ShellQuote((dir / "input.json").string()) + " 2>&1",
                                             &output);
  EXPECT_EQ(status, 0) << command << "\n" << input << "\n" << output;
  return output;
}

Json::Value Vec(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(static_cast<double>(v[i]));
  return out;
}
Json::Value Colour(const glm::ivec4& c) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 4; ++i) out.append(c[i]);
  return out;
}
Json::Value Matrix(const glm::mat4& m) {
  Json::Value out(Json::arrayValue);
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row) out.append(static_cast<double>(m[column][row]));
  return out;
}
Json::Value AngleJson(const AngleAnchor& a) {
  Json::Value out(Json::arrayValue);
  for (const glm::vec3& p : {a.position, a.ref1, a.ref2})
    for (int i = 0; i < 3; ++i) out.append(static_cast<double>(p[i]));
  out.append(static_cast<double>(a.angle));
  return out;
}
Json::Value DistanceJson(const Distance& d) {
  Json::Value out(Json::arrayValue);
  for (const Anchor& a : d) {
    Json::Value anchor = Vec(a.position);
    anchor.append(static_cast<double>(a.segmentLength));
    anchor.append(static_cast<double>(a.cumulativeLength));
    out.append(anchor);
  }
  return out;
}

using TestSupport::ExpectModelledVertex;

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " component " << i;
}

// The collector's text: one group per close, "x,y,z,size,r,g,b,a;" per
// vertex and the tag; parsed into vertices per group.
struct Group {
  std::vector<std::vector<float>> vertices;
  std::string tag;
};
std::vector<Group> Groups(const std::string& text) {
  std::vector<Group> groups;
  Group current;
  std::string field;
  std::vector<float> vertex;
  for (char ch : text) {
    if (ch == ',' || ch == ';') {
      vertex.push_back(std::stof(field));
      field.clear();
      if (ch == ';') {
        current.vertices.push_back(vertex);
        vertex.clear();
      }
    } else if (ch == ':') {
      current.tag = field;
      field.clear();
      groups.push_back(current);
      current = Group();
    } else {
      field += ch;
    }
  }
  EXPECT_TRUE(field.empty() && current.vertices.empty()) << "unclosed text: " << text;
  return groups;
}

// One line for the segment model.
struct Line {
  const char* name;
  glm::vec3 a;
  glm::vec3 b;
  float dash;
  glm::ivec4 colour;
};

std::string DashText(float dash) {
  if (std::isnan(dash)) return "nan";
  if (std::isinf(dash)) return dash > 0 ? "inf" : "-inf";
  if (dash == 0.0f && std::signbit(dash)) return "-0";
  char text[40];
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(dash));
  return text;
}

// The model's segments of each line.
Json::Value ModelSegments(const std::vector<Line>& lines) {
  Json::Value input(Json::arrayValue);
  for (const Line& line : lines) {
    Json::Value entry;
    entry["a"] = Vec(line.a);
    entry["b"] = Vec(line.b);
    entry["dash"] = DashText(line.dash);
    entry["colour"] = Colour(line.colour);
    input.append(entry);
  }
  return TestSupport::ParseJson(Oracle("segments", TestSupport::CompactJson(input)));
}

// Draws `line` into a fresh renderer of a Core whose collector sees it, and
// compares the vertices, the line indices and the collector's groups with
// the model's segments.
void ExpectLineAsModelled(const Line& line, const Json::Value& segments) {
  SCOPED_TRACE(line.name);
  TestSupport::SessionCore core;
  core.AddGeometrySync(false);
  GeometryRenderer& renderer = *core.GetGeometryRenderer();
  UserGeometrySync collector(&core);
  MeasuringToolManager::DrawTwoToneLine(renderer, collector, line.a, line.b, line.dash, 0.001f, line.colour);

  const std::vector<GeometryVertex>& vertices = renderer.GetVertices();
  ASSERT_EQ(vertices.size(), 2 * segments.size());
  std::vector<std::uint32_t> pairs;
  for (Json::ArrayIndex s = 0; s < segments.size(); ++s) {
    const Json::Value& segment = segments[s];
    for (int end = 0; end < 2; ++end) {
      Json::Value expected(Json::arrayValue);
      for (int i = 0; i < 3; ++i) expected.append(segment[3 * end + i]);
      expected.append(0.001);
      // The renderer keeps each component's low byte.
      for (int c = 0; c < 4; ++c) expected.append(segment[6 + c].asInt() & 255);
      ExpectModelledVertex(vertices[2 * s + end], expected, 2e-7f, "segment " + std::to_string(s) + " end " + std::to_string(end));
    }
    pairs.push_back(2 * s);
    pairs.push_back(2 * s + 1);
  }
  EXPECT_EQ(renderer.GetLineIndices(), pairs);
  EXPECT_TRUE(renderer.GetPointIndices().empty());
  EXPECT_EQ(renderer.GetPendingStart(), static_cast<std::int32_t>(vertices.size()));

  // Each segment announced as one group of its two vertices, as lines.
  const std::vector<Group> groups = Groups(collector.GetOutgoing());
  ASSERT_EQ(groups.size(), segments.size());
  for (std::size_t s = 0; s < groups.size(); ++s) {
    EXPECT_EQ(groups[s].tag, "l");
    ASSERT_EQ(groups[s].vertices.size(), 2u);
    for (int end = 0; end < 2; ++end) {
      const std::vector<float>& v = groups[s].vertices[end];
      ASSERT_EQ(v.size(), 8u);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], vertices[2 * s + end].position[i], 0.0006f);
      EXPECT_NEAR(v[3], 0.001f, 1e-6f);
      for (int c = 0; c < 4; ++c) EXPECT_EQ(static_cast<int>(v[4 + c]), vertices[2 * s + end].colour[c]);
    }
  }
}

TEST(TwoToneLine, TwoAndAHalfDashesAreHalfFullAndAHalfLengthHalfColourSegment) {
  const Line line{"2.5 dashes", glm::vec3(0.1f, 0.2f, 0.3f), glm::vec3(0.1f, 0.2f, 0.36f), 0.024f,
                  glm::ivec4(255, 127, 1, 255)};
  const Json::Value segments = ModelSegments({line})[0];
  ASSERT_EQ(segments.size(), 3u);
  ExpectLineAsModelled(line, segments);

  // The same read straight off the renderer, without the model.
  GeometryRenderer renderer(0);
  UserGeometrySync collector;
  MeasuringToolManager::DrawTwoToneLine(renderer, collector, line.a, line.b, line.dash, 0.001f, line.colour);
  const std::vector<GeometryVertex>& v = renderer.GetVertices();
  ASSERT_EQ(v.size(), 6u);
  const glm::ivec4 half(127, 63, 0, 127);
  const glm::ivec4 colours[] = {half, line.colour, half};
  const float lengths[] = {0.024f, 0.024f, 0.012f};
  for (int s = 0; s < 3; ++s) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(v[2 * s].colour[c], colours[s][c]) << s;
      EXPECT_EQ(v[2 * s + 1].colour[c], colours[s][c]) << s;
    }
    EXPECT_NEAR(glm::distance(v[2 * s].position, v[2 * s + 1].position), lengths[s], 1e-6f) << s;
    EXPECT_EQ(v[2 * s].size, 0.001f);
  }
  EXPECT_EQ(v[0].position, line.a);
  EXPECT_EQ(v[5].position, line.b);
  // No gaps: each segment starts where the one before ended.
  EXPECT_EQ(v[2].position, v[1].position);
  EXPECT_EQ(v[4].position, v[3].position);
}

TEST(TwoToneLine, LinesAgreeWithTheModel) {
  const std::vector<Line> lines = {
      {"three whole dashes", glm::vec3(0.0f), glm::vec3(0.06f, 0.0f, 0.0f), 0.02f, glm::ivec4(10, 20, 30, 40)},
      {"one whole dash", glm::vec3(1.0f), glm::vec3(1.0f, 1.024f, 1.0f), 0.024f, glm::ivec4(255, 255, 255, 255)},
      {"shorter than a dash", glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, -0.005f), 0.024f, glm::ivec4(3, 5, 7, 9)},
      {"slanted, many dashes", glm::vec3(-0.3f, 0.2f, 0.1f), glm::vec3(0.4f, -0.25f, 0.05f), 0.013f,
       glm::ivec4(127, 255, 0, 255)},
      {"no length: one segment at a", glm::vec3(0.5f, 0.5f, 0.5f), glm::vec3(0.5f, 0.5f, 0.5f), 0.024f,
       glm::ivec4(200, 100, 50, 255)},
      {"colour bytes above 255 keep their low byte", glm::vec3(0.0f), glm::vec3(0.05f, 0.0f, 0.0f), 0.02f,
       glm::ivec4(300, 511, 256, 255)},
  };
  const Json::Value model = ModelSegments(lines);
  ASSERT_EQ(model.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) ExpectLineAsModelled(lines[i], model[static_cast<Json::ArrayIndex>(i)]);
}

// A dash that is no length would never reach b, and a tiny one would give
// millions of segments a frame: the first draws one solid segment, the
// second at most 10,000. Each case first runs in a child with a time bound,
// so that a line that never ends fails here instead of hanging the run.
TEST(TwoToneLine, DegenerateDashesEndAndTinyOnesAreCapped) {
  const glm::vec3 a(0.0f, 0.1f, 0.0f);
  const glm::vec3 b(0.05f, 0.1f, 0.0f);
  const glm::ivec4 colour(201, 99, 3, 255);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Line> lines = {
      {"zero", a, b, 0.0f, colour},
      {"negative zero", a, b, -0.0f, colour},
      {"negative", a, b, -0.02f, colour},
      {"NaN", a, b, nan, colour},
      {"infinite", a, b, inf, colour},
      {"negative infinite", a, b, -inf, colour},
      {"1e-30", a, b, 1e-30f, colour},
      {"denormal", a, b, std::numeric_limits<float>::denorm_min(), colour},
      {"a little below 10,000 dashes", a, b, 0.05f / 9999.5f, colour},
      {"a little above 10,000 dashes", a, b, 0.05f / 10000.5f, colour},
      {"1e-30 on another length", glm::vec3(0.0f), glm::vec3(0.1234f, 0.0f, 0.0f), 1e-30f, colour},
      {"NaN on a line of no length", a, a, nan, colour},
  };
  for (const Line& line : lines) {
    const TestSupport::ForkRun run = TestSupport::RunForked(
        [&line] {
          GeometryRenderer renderer(0);
          UserGeometrySync collector;
          MeasuringToolManager::DrawTwoToneLine(renderer, collector, line.a, line.b, line.dash, 0.001f, line.colour);
          return renderer.GetVertices().size() <= 2u * MeasuringToolManager::k_maxDashes ? 0 : 1;
        },
        20);
    ASSERT_TRUE(run.exited && run.code == 0) << line.name << ": " << run.Describe();
  }
  const Json::Value model = ModelSegments(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    const Json::Value& segments = model[static_cast<Json::ArrayIndex>(i)];
    EXPECT_LE(segments.size(), static_cast<Json::ArrayIndex>(MeasuringToolManager::k_maxDashes)) << line.name;
    ExpectLineAsModelled(line, segments);
    // Whatever the dash, the line runs from a to b without gaps.
    GeometryRenderer renderer(0);
    UserGeometrySync collector;
    MeasuringToolManager::DrawTwoToneLine(renderer, collector, line.a, line.b, line.dash, 0.001f, line.colour);
    const std::vector<GeometryVertex>& v = renderer.GetVertices();
    ASSERT_FALSE(v.empty()) << line.name;
    EXPECT_EQ(v.front().position, line.a) << line.name;
    EXPECT_EQ(v.back().position, line.b) << line.name;
    for (std::size_t k = 2; k < v.size(); k += 2) ASSERT_EQ(v[k].position, v[k - 1].position) << line.name << " " << k;
  }
  // No length, or no finite dash: a single segment in half colour.
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(lines[i].name);
    ASSERT_EQ(model[static_cast<Json::ArrayIndex>(i)].size(), 1u);
  }
  EXPECT_EQ(model[static_cast<Json::ArrayIndex>(lines.size() - 1)].size(), 1u);
}

// ---------------------------------------------------------------------------
// Frames of a manager in a session Core with a current voxel project.

const glm::vec3 k_voxelSize(0.5f, 0.5f, 2.0f);
// Stored in voxel units: two distances (3 and 2 anchors) and two angles,
// with a label for the first of each kind and for the second distance.
const char* const k_storedListing =
    "voxelsize 0.5 0.5 2\n"
    "anchor default 1 1 2 4 1\n"
    "anchor default 1 2 6 4 1\n"
    "anchor default 1 3 6 10 0.5\n"
    "anchor default 2 1 -4 -2 3\n"
    "anchor default 2 2 -1 -2 3.25\n"
    "count default distance 2\n"
    "angle default 1 1 1 1 9 1 1 1 7 1 90\n"
    "angle default 2 -3 0 2 -1 0 2 -3 3 4 45\n"
    "count default angle 2\n"
    "label default distance 1 8 12 1\n"
    "label default distance 2 -6 -6 4\n"
    "label default angle 1 0 4 2\n";

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // On, as a user has it: without GL the bar has no text and draws nothing.
    m_settings.SetBool("scaleBar", true);
    m_session.Core().AddObjectScene();
    m_project = std::make_unique<VoxelProject>();
    m_session.Core().SetCurrentProject(m_project.get());
    m_store.Write(k_storedListing);
  }
  void TearDown() override {
    m_manager.reset();
    m_session.Core().SetCurrentProject(nullptr);
    m_project.reset();
  }

  ITransformation& Placement() { return *m_project->GetTransformation(); }
  glm::mat4 Model() { return Placement().GetModelMatrix(); }
  // Turned, moved, shrunk and with an uneven voxel scale.
  void PlaceProject(float angle, float scale, const glm::vec3& position) {
    Placement().SetPosition(position);
    Placement().SetRotation(glm::rotate(glm::mat4(1.0f), angle, glm::normalize(glm::vec3(1.0f, 2.0f, -0.5f))));
    Placement().SetScale(scale);
    Placement().SetVoxelScale(glm::vec3(1.0f, 1.0f, 2.5f));
  }

  MeasuringToolManager& Open() {
    m_manager = std::make_unique<MeasuringToolManager>();
    m_manager->InjectCore(&m_session.Core());
    m_manager->InjectDB(m_store.Db());
    return *m_manager;
  }

  // One frame into a cleared renderer.
  void Frame() {
    m_renderer.Clear(false);
    m_manager->Update(m_renderer, m_project.get(), nullptr);
  }

  // The model's frame for the manager's lists and labels as they are now.
  Json::Value ModelFrame(const std::vector<const MeasuringToolManager::HoverSlot*>& hover = {}) {
    Json::Value input;
    input["model"] = Matrix(Model());
    input["angles"] = Json::Value(Json::arrayValue);
    input["distances"] = Json::Value(Json::arrayValue);
    input["angleLabels"] = Json::Value(Json::arrayValue);
    input["distanceLabels"] = Json::Value(Json::arrayValue);
    input["hover"] = Json::Value(Json::arrayValue);
    input["colours"] = Json::Value(Json::arrayValue);
    for (const AngleAnchor& a : m_manager->GetAngles()) input["angles"].append(AngleJson(a));
    for (const Distance& d : m_manager->GetDistances()) input["distances"].append(DistanceJson(d));
    for (const auto& label : m_manager->GetAngleLabels()) input["angleLabels"].append(Vec(label->GetSecondPosition()));
    for (const auto& label : m_manager->GetDistanceLabels())
      input["distanceLabels"].append(Vec(label->GetSecondPosition()));
    for (const MeasuringToolManager::HoverSlot* slot : hover)
      input["hover"].append(slot != nullptr ? Vec(slot->position) : Json::Value());
    for (int n = 0; n < 8; ++n) input["colours"].append(Colour(GetiVec4Color(n)));
    return TestSupport::ParseJson(Oracle("frame", TestSupport::CompactJson(input)));
  }

  // The recorded frame is the model's: every vertex in order, the point and
  // line indices and the billboard records (vertex and rectangle).
  void ExpectFrameAsModelled(const Json::Value& expected, float tolerance = 2e-5f) {
    TestSupport::ExpectModelledFrame(m_renderer, expected, tolerance);
    EXPECT_TRUE(m_renderer.GetTubeIndices().empty());
    EXPECT_TRUE(m_renderer.GetSphereIndices().empty());
  }

  // Both label layers hold exactly the manager's labels.
  void ExpectLayersMatch() {
    const auto layer = [this](const char* name) {
      auto objects = m_session.Core().GetObjectScene()->GetLayerObjects(name);
      std::sort(objects.begin(), objects.end());
      return objects;
    };
    const auto sorted = [](const std::vector<std::shared_ptr<InteractivePointDualTransformation>>& labels) {
      std::vector<std::shared_ptr<InteractiveObject>> objects(labels.begin(), labels.end());
      std::sort(objects.begin(), objects.end());
      return objects;
    };
    EXPECT_EQ(layer(MeasuringToolManager::k_distanceLabelLayer), sorted(m_manager->GetDistanceLabels()));
    EXPECT_EQ(layer(MeasuringToolManager::k_angleLabelLayer), sorted(m_manager->GetAngleLabels()));
  }

  TestSupport::SettingsScope m_settings;
  MeasuringTesting::Session m_session;
  MeasuringTesting::Store m_store;
  std::unique_ptr<VoxelProject> m_project;
  std::unique_ptr<MeasuringToolManager> m_manager;
  GeometryRenderer m_renderer{0};
};

// Everything a frame draws, in order: hover marks, then per angle its three
// points, two arms, leader line and text billboard, then per distance its
// points, segments, leader line and billboard; colours by list position,
// sizes, the dash from the inverse model matrix and the default text place
// for a measurement whose label is gone, all as numpy models them.
TEST_F(UpdateTest, AFrameDrawsWhatTheModelDraws) {
  PlaceProject(0.7f, 0.35f, glm::vec3(0.1f, 0.25f, 1.4f));
  MeasuringToolManager& manager = Open();
  ASSERT_EQ(manager.GetDistances().size(), 2u);
  ASSERT_EQ(manager.GetAngles().size(), 2u);
  ASSERT_EQ(manager.GetDistanceLabels().size(), 2u);
  ASSERT_EQ(manager.GetAngleLabels().size(), 2u);
  // A measurement of each kind without a label: its text stands at the
  // default place.
  manager.AddAngle(glm::vec3(1.0f, 3.0f, 2.0f), glm::vec3(0.0f, 3.0f, 2.0f), glm::vec3(0.0f, 3.5f, 2.5f));
  manager.AddDistance({glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(-1.0f, 0.2f, 0.1f), glm::vec3(-1.3f, 0.2f, 0.1f),
                       glm::vec3(-1.3f, 0.0f, 0.4f)},
                      {});
  ASSERT_EQ(manager.GetAngles().size(), 3u);
  ASSERT_EQ(manager.GetAngleLabels().size(), 2u);
  ASSERT_EQ(manager.GetDistanceLabels().size(), 2u);

  Frame();
  ExpectFrameAsModelled(ModelFrame());
  // No hover, no hover mark; nothing for the scale bar without GL.
  for (const GeometryVertex& v : m_renderer.GetVertices()) EXPECT_NE(v.size, 0.006f);
  // Without a label texture factory the billboards have no texture.
  for (const BillboardRecord& b : m_renderer.GetBillboards()) EXPECT_EQ(b.texture, nullptr);
}

// Hand 0 near an anchor, hand 1 near an angle's arm end: a mark of 0.006 in
// (255, 60, 0, 255) at each, slot 0 first; a point at the project's origin
// gets none; with the flag cleared nothing of the measurements is drawn.
TEST_F(UpdateTest, HoverMarksStandAtTheHoveredPointsButNotAtTheOrigin) {
  PlaceProject(-0.4f, 0.8f, glm::vec3(-0.2f, 0.0f, 0.9f));
  MeasuringToolManager& manager = Open();
  // A third distance through the project's origin.
  manager.AddDistance({glm::vec3(0.0f), glm::vec3(0.3f, 0.0f, 0.0f)}, {});
  const auto room = [this](const glm::vec3& p) { return Placement().ProjectToRoom(p); };
  struct Case {
    const char* name;
    glm::vec3 hand0;
    glm::vec3 hand1;
    int marks;
  };
  const std::vector<Distance> distances = manager.GetDistances();
  const std::vector<AngleAnchor> angles = manager.GetAngles();
  const Case cases[] = {
      {"anchor and arm end", room(distances[0][1].position), room(angles[1].ref2), 2},
      {"angle vertex, nothing", room(angles[0].position), glm::vec3(50.0f), 1},
      {"nothing, angle arm start", glm::vec3(50.0f), room(angles[0].ref1), 1},
      {"the origin and an anchor", room(glm::vec3(0.0f)), room(distances[1][0].position), 1},
      {"the origin twice", room(glm::vec3(0.0f)), room(glm::vec3(0.0f)), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager.UpdateHover(c.hand0, m_project.get(), false);
    manager.UpdateHover(c.hand1, m_project.get(), true);
    Frame();
    ExpectFrameAsModelled(ModelFrame({&manager.GetHoverSlot(false), &manager.GetHoverSlot(true)}));
    int marks = 0;
    for (const GeometryVertex& v : m_renderer.GetVertices()) {
      if (v.size != 0.006f) continue;
      ++marks;
      EXPECT_EQ(glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]), glm::ivec4(255, 60, 0, 255));
      EXPECT_NE(v.position, glm::vec3(0.0f));
    }
    EXPECT_EQ(marks, c.marks);

    manager.SetVisible(false);
    Frame();
    EXPECT_TRUE(m_renderer.GetVertices().empty());
    EXPECT_TRUE(m_renderer.GetBillboards().empty());
    manager.SetVisible(true);
  }
}

// The texts at the measurements: a right angle, 12.5 with and without a
// unit; formatted as C's "%.2f" rounds.
TEST(MeasurementTexts, AnglesInDegreesAndLengthsWithTheirUnit) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {MeasuringToolManager::AngleText(90.0f), "90.00\xC2\xB0"},
      {MeasuringToolManager::AngleText(
           MeasuringToolManager::ComputeAngle(glm::vec3(0.0f, 2.0f, 0.0f), glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 3.0f))),
       "90.00\xC2\xB0"},
      {MeasuringToolManager::AngleText(179.996f), "180.00\xC2\xB0"},
      {MeasuringToolManager::AngleText(0.0f), "0.00\xC2\xB0"},
      {MeasuringToolManager::LengthText(12.5f, "mm"), "12.50 mm"},
      {MeasuringToolManager::LengthText(12.5f, ""), "12.50 voxels"},
      // What a project that never stored a unit answers.
      {MeasuringToolManager::LengthText(12.5f, "??"), "12.50 voxels"},
      {MeasuringToolManager::LengthText(12.5f, "\xCE\xBCm"), "12.50 \xCE\xBCm"},
      {MeasuringToolManager::LengthText(0.004f, "nm"), "0.00 nm"},
      {MeasuringToolManager::LengthText(123456.789f, "mm"), "123456.79 mm"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

// The stored angle of three points at a right angle shows 90.00°.
TEST_F(UpdateTest, ARightAngleAddedByTheToolShowsNinetyDegrees) {
  MeasuringToolManager& manager = Open();
  manager.AddAngle(glm::vec3(3.0f, 1.0f, 2.0f), glm::vec3(1.0f, 1.0f, 2.0f), glm::vec3(1.0f, 1.0f, 5.0f));
  EXPECT_EQ(MeasuringToolManager::AngleText(manager.GetAngles().back().angle), "90.00\xC2\xB0");
  const std::vector<Distance> distances = manager.GetDistances();
  manager.AddDistance({glm::vec3(0.0f), glm::vec3(7.5f, 0.0f, 0.0f), glm::vec3(7.5f, 5.0f, 0.0f)}, {});
  EXPECT_EQ(MeasuringToolManager::LengthText(manager.GetDistances().back().back().cumulativeLength, "mm"), "12.50 mm");
}

// ---------------------------------------------------------------------------
// The session's sections.

// Two angles; an empty polyline, one of three anchors, one of two.
const char* const k_sessionLists =
    R"({"angles": [[0.5, 0.25, 1, 1.5, 0.25, 1, 0.5, 1.25, 1, 90],
                   [-1, -1, 0, 1, -1, 0, -1, 1, 2, 60.5]],
        "distances": [[],
                      [[0, 0, 0, 0, 0], [3, 4, 0, 5, 5], [3, 4, 12, 12, 17]],
                      [[-2, 1, 0.5, 0, 0], [-2, 1.5, 0.5, 0.5, 0.5]]]})";

std::map<std::string, std::string> SessionSections() {
  std::map<std::string, std::string> sections;
  std::istringstream in(Oracle("sections", k_sessionLists));
  std::string name, hex;
  while (in >> name >> hex) sections[name] = TestSupport::HexToBytes(hex);
  EXPECT_GT(sections.size(), 10u);
  return sections;
}

std::vector<AngleAnchor> SessionAngles() {
  AngleAnchor first{glm::vec3(0.5f, 0.25f, 1.0f), glm::vec3(1.5f, 0.25f, 1.0f), glm::vec3(0.5f, 1.25f, 1.0f), 90.0f};
  AngleAnchor second{glm::vec3(-1.0f, -1.0f, 0.0f), glm::vec3(1.0f, -1.0f, 0.0f), glm::vec3(-1.0f, 1.0f, 2.0f), 60.5f};
  return {first, second};
}
std::vector<Distance> SessionDistances() {
  return {{},
          {{glm::vec3(0.0f), 0.0f, 0.0f}, {glm::vec3(3.0f, 4.0f, 0.0f), 5.0f, 5.0f}, {glm::vec3(3.0f, 4.0f, 12.0f), 12.0f, 17.0f}},
          {{glm::vec3(-2.0f, 1.0f, 0.5f), 0.0f, 0.0f}, {glm::vec3(-2.0f, 1.5f, 0.5f), 0.5f, 0.5f}}};
}

bool SameAngles(const std::vector<AngleAnchor>& a, const std::vector<AngleAnchor>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].position != b[i].position || a[i].ref1 != b[i].ref1 || a[i].ref2 != b[i].ref2 || a[i].angle != b[i].angle)
      return false;
  return true;
}
bool SameDistances(const std::vector<Distance>& a, const std::vector<Distance>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (std::size_t j = 0; j < a[i].size(); ++j)
      if (a[i][j].position != b[i][j].position || a[i][j].segmentLength != b[i][j].segmentLength ||
          a[i][j].cumulativeLength != b[i][j].cumulativeLength)
        return false;
  }
  return true;
}

class SessionUpdateTest : public UpdateTest {
 protected:
  // The sections as a session delivered them (a missing one is never set),
  // the received flag raised, and one frame.
  void Deliver(const std::string* angles, const std::string* distances) {
    StateSync::WorldState& world = m_session.World();
    world.Reset();
    if (angles != nullptr) world.GetStateBuffer().SetBytes(Section::k_angleMeasurementsSection, *angles);
    if (distances != nullptr) world.GetStateBuffer().SetBytes(Section::k_lengthMeasurementsSection, *distances);
    world.SetReceivedUpdate(true);
    Frame();
    world.SetReceivedUpdate(false);
  }
  void States(int client, int narration) {
    m_session.Client().SetState(client);
    NarrationPlayerProbe::SetState(m_session.Core().GetNarrationPlayer(), narration);
  }

  std::map<std::string, std::string> m_sections = SessionSections();
};

// Both lists become the session's, every label goes (from the lists and the
// object scene), the store keeps what it had, and the texts stand at their
// default places; an empty polyline draws nothing and keeps its place in the
// colour order.
TEST_F(SessionUpdateTest, TheSessionsSectionsReplaceBothListsAndRemoveEveryLabel) {
  PlaceProject(0.3f, 0.5f, glm::vec3(0.0f, 1.0f, 1.0f));
  MeasuringToolManager& manager = Open();
  ASSERT_EQ(manager.GetDistanceLabels().size(), 2u);
  ASSERT_EQ(manager.GetAngleLabels().size(), 2u);
  ExpectLayersMatch();
  m_store.Snapshot();

  States(2, NarrationPlayer::k_idle);
  Deliver(&m_sections["angles"], &m_sections["distances"]);
  EXPECT_TRUE(SameAngles(manager.GetAngles(), SessionAngles()));
  EXPECT_TRUE(SameDistances(manager.GetDistances(), SessionDistances()));
  EXPECT_TRUE(manager.GetDistanceLabels().empty());
  EXPECT_TRUE(manager.GetAngleLabels().empty());
  ExpectLayersMatch();
  EXPECT_EQ(m_store.Snapshot(), "same\n");
  ExpectFrameAsModelled(ModelFrame());
  // Two angle texts, two distance texts: the empty polyline has none.
  EXPECT_EQ(m_renderer.GetBillboards().size(), 4u);
  // The polyline of three anchors is at position 1: GetiVec4Color(1).
  const std::vector<GeometryVertex>& v = m_renderer.GetVertices();
  const auto colour = GetiVec4Color(1);
  bool found = false;
  for (const GeometryVertex& vertex : v)
    if (vertex.size == 0.004f && vertex.position == glm::vec3(3.0f, 4.0f, 12.0f))
      found = glm::ivec4(vertex.colour[0], vertex.colour[1], vertex.colour[2], vertex.colour[3]) == colour;
  EXPECT_TRUE(found);
}

// A section never set holds nothing: its list is emptied all the same, and
// its labels go.
TEST_F(SessionUpdateTest, ASectionNeverSetEmptiesItsList) {
  MeasuringToolManager& manager = Open();
  Deliver(nullptr, &m_sections["distances"]);
  EXPECT_TRUE(manager.GetAngles().empty());
  EXPECT_TRUE(manager.GetAngleLabels().empty());
  EXPECT_TRUE(SameDistances(manager.GetDistances(), SessionDistances()));

  Open();
  Deliver(&m_sections["angles"], nullptr);
  EXPECT_TRUE(m_manager->GetDistances().empty());
  EXPECT_TRUE(m_manager->GetDistanceLabels().empty());
  EXPECT_TRUE(SameAngles(m_manager->GetAngles(), SessionAngles()));
  ExpectLayersMatch();
}

// Nothing is taken without received state, nor while the manager does not
// accept the world state.
TEST_F(SessionUpdateTest, NothingIsTakenWithoutReceivedStateOrAcceptance) {
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accepting, nothing received" : "not accepting");
    MeasuringToolManager& manager = Open();
    const std::vector<Distance> distances = manager.GetDistances();
    const std::vector<AngleAnchor> angles = manager.GetAngles();
    manager.SetAcceptWorldState(accept);
    StateSync::WorldState& world = m_session.World();
    world.GetStateBuffer().SetBytes(Section::k_angleMeasurementsSection, m_sections["angles"]);
    world.GetStateBuffer().SetBytes(Section::k_lengthMeasurementsSection, m_sections["distances"]);
    world.SetReceivedUpdate(!accept);
    Frame();
    world.SetReceivedUpdate(false);
    EXPECT_TRUE(SameAngles(manager.GetAngles(), angles));
    EXPECT_TRUE(SameDistances(manager.GetDistances(), distances));
    EXPECT_EQ(manager.GetDistanceLabels().size(), 2u);
    EXPECT_EQ(manager.GetAngleLabels().size(), 2u);
  }
}

// A section whose counts promise more than it holds, or that is cut short,
// leaves its kind's list and labels as they were; the other kind is still
// taken; each received state gives one warning line, and the frame goes on.
TEST_F(SessionUpdateTest, SectionsWithLyingCountsLeaveTheirListsWithOneWarning) {
  const char* const badAngles[] = {"angles_count_plus_one", "angles_count_huge", "angles_count_negative",
                                   "angles_cut", "angles_cut_count"};
  const char* const badDistances[] = {"distances_count_plus_one", "distances_count_huge", "distances_count_negative",
                                      "anchors_count_plus_one", "anchors_count_huge", "anchors_count_negative",
                                      "distances_cut", "distances_cut_count"};
  struct Case {
    std::string angles;
    std::string distances;
  };
  std::vector<Case> cases;
  for (const char* bad : badAngles) cases.push_back({bad, "distances"});
  for (const char* bad : badDistances) cases.push_back({"angles", bad});
  cases.push_back({"angles_cut", "anchors_count_huge"});
  cases.push_back({"angles_count_negative", "distances_cut"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angles + " + " + c.distances);
    ASSERT_EQ(m_sections.count(c.angles), 1u);
    ASSERT_EQ(m_sections.count(c.distances), 1u);
    MeasuringToolManager& manager = Open();
    const std::vector<Distance> distances = manager.GetDistances();
    const std::vector<AngleAnchor> angles = manager.GetAngles();
    const auto distanceLabels = manager.GetDistanceLabels();
    const auto angleLabels = manager.GetAngleLabels();
    const bool anglesBad = c.angles != "angles";
    const bool distancesBad = c.distances != "distances";
    TestSupport::LogCapture log;
    EXPECT_NO_THROW(Deliver(&m_sections[c.angles], &m_sections[c.distances]));
    EXPECT_EQ(log.Count("\n"), 1u) << log.Text();
    EXPECT_TRUE(log.Has(anglesBad ? "angles" : "distances")) << log.Text();
    EXPECT_EQ(log.Has("the angles"), anglesBad) << log.Text();
    EXPECT_EQ(log.Has("the distances"), distancesBad) << log.Text();
    if (anglesBad) {
      EXPECT_TRUE(SameAngles(manager.GetAngles(), angles));
      EXPECT_EQ(manager.GetAngleLabels(), angleLabels);
    } else {
      EXPECT_TRUE(SameAngles(manager.GetAngles(), SessionAngles()));
      EXPECT_TRUE(manager.GetAngleLabels().empty());
    }
    if (distancesBad) {
      EXPECT_TRUE(SameDistances(manager.GetDistances(), distances));
      EXPECT_EQ(manager.GetDistanceLabels(), distanceLabels);
    } else {
      EXPECT_TRUE(SameDistances(manager.GetDistances(), SessionDistances()));
      EXPECT_TRUE(manager.GetDistanceLabels().empty());
    }
    ExpectLayersMatch();
    // What stays is drawn as before.
    ExpectFrameAsModelled(ModelFrame());
  }
}

// The session (client state 2) or a narration playback (2 playing, 3
// paused) ending brings the stored measurements and labels back, once: a
// session's lists delivered in a later frame with the same states stay.
TEST_F(SessionUpdateTest, WhenASessionOrANarrationEndsTheStoredMeasurementsComeBackOnce) {
  using N = NarrationPlayer;
  struct Case {
    const char* name;
    int clientBefore, narrationBefore, clientAfter, narrationAfter;
    bool reload;
  };
  const Case cases[] = {
      {"session ends", 2, N::k_idle, 0, N::k_idle, true},
      {"session paused", 2, N::k_idle, 4, N::k_idle, true},
      {"participant becomes narrating host", 2, N::k_idle, 3, N::k_idle, true},
      {"still in the session", 2, N::k_idle, 2, N::k_idle, false},
      {"session starts", 0, N::k_idle, 2, N::k_idle, false},
      {"idle", 0, N::k_idle, 0, N::k_idle, false},
      {"host ends", 3, N::k_idle, 0, N::k_idle, false},
      {"playback stops", 0, N::k_playing, 0, N::k_idle, true},
      {"paused playback stops", 0, N::k_paused, 0, N::k_idle, true},
      {"playback to recording", 0, N::k_playing, 0, N::k_recording, true},
      {"playback paused", 0, N::k_playing, 0, N::k_paused, false},
      {"pause resumed", 0, N::k_paused, 0, N::k_playing, false},
      {"playback starts", 0, N::k_idle, 0, N::k_playing, false},
      {"recording stops", 0, N::k_recording, 0, N::k_idle, false},
      {"both end together", 2, N::k_playing, 0, N::k_idle, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeasuringToolManager& manager = Open();
    const std::vector<Distance> stored = manager.GetDistances();
    const std::vector<AngleAnchor> storedAngles = manager.GetAngles();
    std::vector<glm::vec3> labelPlaces;
    for (const auto& label : manager.GetDistanceLabels()) labelPlaces.push_back(label->GetSecondPosition());
    for (const auto& label : manager.GetAngleLabels()) labelPlaces.push_back(label->GetSecondPosition());

    States(c.clientBefore, c.narrationBefore);
    Deliver(&m_sections["angles"], &m_sections["distances"]);
    ASSERT_TRUE(SameDistances(manager.GetDistances(), SessionDistances()));
    States(c.clientAfter, c.narrationAfter);
    Frame();
    if (c.reload) {
      EXPECT_TRUE(SameDistances(manager.GetDistances(), stored));
      EXPECT_TRUE(SameAngles(manager.GetAngles(), storedAngles));
      std::vector<glm::vec3> places;
      for (const auto& label : manager.GetDistanceLabels()) places.push_back(label->GetSecondPosition());
      for (const auto& label : manager.GetAngleLabels()) places.push_back(label->GetSecondPosition());
      EXPECT_EQ(places, labelPlaces);
      ExpectLayersMatch();
      ExpectFrameAsModelled(ModelFrame());
    } else {
      EXPECT_TRUE(SameDistances(manager.GetDistances(), SessionDistances()));
      EXPECT_TRUE(manager.GetDistanceLabels().empty());
    }
    // Once: a later session delivery under the same states stays.
    Deliver(&m_sections["angles"], &m_sections["distances"]);
    Frame();
    EXPECT_TRUE(SameDistances(manager.GetDistances(), SessionDistances()));
    EXPECT_TRUE(SameAngles(manager.GetAngles(), SessionAngles()));
    States(0, N::k_idle);
  }
}

// The stored label places come back as the load makes them from the store:
// numpy's stored voxel positions times the voxel size.
TEST_F(SessionUpdateTest, LabelsBroughtBackStandWhereTheStoreKeepsThem) {
  MeasuringToolManager& manager = Open();
  States(2, NarrationPlayer::k_idle);
  Deliver(&m_sections["angles"], &m_sections["distances"]);
  ASSERT_TRUE(manager.GetDistanceLabels().empty());
  States(0, NarrationPlayer::k_idle);
  Frame();
  const auto records = m_store.Records();
  ASSERT_EQ(manager.GetDistanceLabels().size(), 2u);
  ASSERT_EQ(manager.GetAngleLabels().size(), 2u);
  for (int n = 1; n <= 2; ++n) {
    const std::vector<float>& voxels = records.at("measurementsLabelPos::" + std::to_string(n));
    ASSERT_EQ(voxels.size(), 3u);
    const glm::vec3 expected = glm::vec3(voxels[0], voxels[1], voxels[2]) * k_voxelSize;
    ExpectNear(manager.GetDistanceLabels()[static_cast<std::size_t>(n - 1)]->GetSecondPosition(), expected, 1e-6f,
               "distance label " + std::to_string(n));
  }
  const std::vector<float>& angleVoxels = records.at("angleMeasurementsLabelPos::1");
  ExpectNear(manager.GetAngleLabels()[0]->GetSecondPosition(),
             glm::vec3(angleVoxels[0], angleVoxels[1], angleVoxels[2]) * k_voxelSize, 1e-6f, "angle label");
}

// ---------------------------------------------------------------------------
// Following the data.

// model × (p, 1) for each point, by numpy.
std::vector<glm::vec3> NumpyMapped(const glm::mat4& model, const std::vector<glm::vec3>& points) {
  const std::string program =
      "import json,sys,numpy as np\n"
      "d=json.load(sys.stdin)\n"
      "m=np.array(d['model'],dtype=np.float64).reshape(4,4).T\n"
      "print(json.dumps([list((m@np.append(np.array(p,dtype=np.float32),1.0))[:3]) for p in d['points']]))\n";
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "map.py", program);
  Json::Value input;
  input["model"] = Matrix(model);
  input["points"] = Json::Value(Json::arrayValue);
  for (const glm::vec3& p : points) input["points"].append(Vec(p));
  TestSupport::WriteFileBytes(dir / "input.json", TestSupport::CompactJson(input));
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote((dir / "map.py").string()) +
                                        " < " + TestSupport::ShellQuote((dir / "input.json").string()) + " 2>&1",
                                    &output),
            0)
      << output;
  const Json::Value mapped = TestSupport::ParseJson(output);
  std::vector<glm::vec3> out;
  for (const Json::Value& p : mapped) out.emplace_back(p[0].asFloat(), p[1].asFloat(), p[2].asFloat());
  return out;
}

// When the model matrix changes, every label stands at M × its place in the
// project in that very frame, upright; the places in the project and the
// store stay as they were; the scale bar follows the same way. While the
// measurements are hidden nothing moves, and the first frame they show
// again catches up.
TEST_F(UpdateTest, WhenTheDataMovesEveryLabelMovesInThatFrameAndTheBarFollows) {
  PlaceProject(0.7f, 0.35f, glm::vec3(0.1f, 0.25f, 1.4f));
  MeasuringToolManager& manager = Open();
  manager.InitScaleBar();
  const std::shared_ptr<InteractiveCuboidDualTransformation> bar = manager.GetScaleBar();
  ASSERT_NE(bar, nullptr);
  Frame();
  std::vector<std::shared_ptr<InteractivePointDualTransformation>> labels = manager.GetDistanceLabels();
  labels.insert(labels.end(), manager.GetAngleLabels().begin(), manager.GetAngleLabels().end());
  ASSERT_EQ(labels.size(), 4u);
  std::vector<glm::vec3> places;
  for (const auto& label : labels) places.push_back(label->GetSecondPosition());
  const glm::vec3 barPlace = bar->GetSecondPosition();
  const float barLength = bar->GetSecondScale();
  m_store.Snapshot();

  struct Move {
    const char* name;
    float angle;
    float scale;
    glm::vec3 position;
  };
  const Move moves[] = {
      {"scaled by two", 0.7f, 0.7f, glm::vec3(0.1f, 0.25f, 1.4f)},
      {"turned and moved", -1.1f, 0.7f, glm::vec3(-0.3f, 0.5f, 1.0f)},
      {"shrunk", -1.1f, 0.2f, glm::vec3(-0.3f, 0.5f, 1.0f)},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.name);
    PlaceProject(move.angle, move.scale, move.position);
    const glm::mat4 model = Model();
    Frame();
    std::vector<glm::vec3> points = places;
    points.push_back(barPlace);
    const std::vector<glm::vec3> room = NumpyMapped(model, points);
    ASSERT_EQ(room.size(), labels.size() + 1);
    for (std::size_t i = 0; i < labels.size(); ++i) {
      ExpectNear(labels[i]->GetPosition(), room[i], 1e-5f, "label " + std::to_string(i));
      EXPECT_EQ(labels[i]->GetRotation(), glm::mat4(1.0f));
      EXPECT_EQ(labels[i]->GetSecondPosition(), places[i]);
    }
    ExpectNear(bar->GetPosition(), room.back(), 1e-5f, "scale bar");
    ExpectNear(bar->GetSecondPosition(), barPlace, 1e-4f, "scale bar in the project");
    EXPECT_NEAR(bar->GetSecondScale(), barLength, 1e-4f * barLength);
    // The texts stay at the labels' places in the project.
    ExpectFrameAsModelled(ModelFrame());
  }
  EXPECT_EQ(m_store.Snapshot(), "same\n");

  // Hidden: nothing drawn, nothing moved, however the data moves.
  const std::vector<glm::vec3> before = {labels[0]->GetPosition(), labels[3]->GetPosition(), bar->GetPosition()};
  manager.SetVisible(false);
  PlaceProject(0.2f, 0.5f, glm::vec3(0.0f, 0.0f, 1.0f));
  const glm::mat4 model = Model();
  Frame();
  EXPECT_TRUE(m_renderer.GetVertices().empty());
  EXPECT_EQ(labels[0]->GetPosition(), before[0]);
  EXPECT_EQ(labels[3]->GetPosition(), before[1]);
  EXPECT_EQ(bar->GetPosition(), before[2]);
  // Shown again: the matrix last seen differs, so everything catches up.
  manager.SetVisible(true);
  Frame();
  std::vector<glm::vec3> points = places;
  points.push_back(barPlace);
  const std::vector<glm::vec3> room = NumpyMapped(model, points);
  for (std::size_t i = 0; i < labels.size(); ++i)
    ExpectNear(labels[i]->GetPosition(), room[i], 1e-5f, "label " + std::to_string(i) + " after showing");
  ExpectNear(bar->GetPosition(), room.back(), 1e-5f, "scale bar after showing");
  EXPECT_EQ(m_store.Snapshot(), "same\n");
}

// A frame whose matrix did not change leaves a label where it stands; a
// label placed while the data stood still moves with the next change.
TEST_F(UpdateTest, LabelsMoveOnlyInFramesWhoseMatrixChanged) {
  PlaceProject(0.5f, 0.4f, glm::vec3(0.0f, 0.3f, 1.2f));
  MeasuringToolManager& manager = Open();
  Frame();
  manager.AddDistance({glm::vec3(1.0f, 1.0f, 1.0f), glm::vec3(2.0f, 1.0f, 1.0f)}, {});
  manager.PlaceDistanceLabel(glm::vec3(2.0f, 1.5f, 1.0f));
  ASSERT_EQ(manager.GetDistanceLabels().size(), 3u);
  const auto label = manager.GetDistanceLabels().back();
  // Put somewhere else in the room without telling the project side.
  const glm::vec3 elsewhere(5.0f, -5.0f, 5.0f);
  label->SetPositionRotation(elsewhere, glm::mat4(1.0f));
  Frame();
  Frame();
  EXPECT_EQ(label->GetPosition(), elsewhere);

  PlaceProject(0.5f, 0.8f, glm::vec3(0.0f, 0.3f, 1.2f));
  Frame();
  ExpectNear(label->GetPosition(), NumpyMapped(Model(), {label->GetSecondPosition()})[0], 1e-5f, "new label");
}

// Without a current project the bar does not follow; neither does it in
// the first frame, whose last matrix is still the identity.
TEST_F(UpdateTest, TheBarFollowsOnlyTheCurrentProjectAfterAFirstFrame) {
  PlaceProject(0.7f, 0.35f, glm::vec3(0.1f, 0.25f, 1.4f));
  MeasuringToolManager& manager = Open();
  manager.InitScaleBar();
  const auto bar = manager.GetScaleBar();
  const glm::vec3 start = bar->GetPosition();
  Frame();
  EXPECT_EQ(bar->GetPosition(), start);

  m_session.Core().SetCurrentProject(nullptr);
  PlaceProject(0.7f, 0.7f, glm::vec3(0.1f, 0.25f, 1.4f));
  Frame();
  EXPECT_EQ(bar->GetPosition(), start);
  // The labels follow all the same.
  ExpectNear(manager.GetDistanceLabels()[0]->GetPosition(),
             NumpyMapped(Model(), {manager.GetDistanceLabels()[0]->GetSecondPosition()})[0], 1e-5f, "label");
  m_session.Core().SetCurrentProject(m_project.get());
}

}  // namespace
