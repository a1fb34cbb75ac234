// The drawings' frame geometry without GL: what one update builds from the
// strokes of every user slot against scripts/frame_oracle.py (a numpy model
// of the room transform, the sizes, the orientations and the colour bytes),
// the project moving and growing under it while the strokes and their
// record (decoded by Python's LevelDB binding and struct) stay as they are,
// no current project, when the other users' nodes are taken over (sections
// encoded by Python), the drawing tool's own stroke, the end of a frame,
// and hostile nodes carried through without harm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec3.hpp>

#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "strokestest.h"
#include "support/oraclewords.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/narrationplayerprobe.h"

namespace {

using namespace StrokesTesting;
using Vertex = DrawingManager::DrawingVertex;

std::string FrameScript() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/frame_oracle.py"; }

// What frame_oracle.py builds of one stroke.
struct ModelStroke {
  int slotOrder = 0;
  int mode = 0;
  std::vector<std::uint32_t> indices;
  std::vector<std::vector<double>> vertices;  // x y z size nx ny nz r g b a
};

// The oracle's STROKES file: the model matrix, the scale and the strokes.
std::string StrokesFile(const glm::mat4& model, float scale, const std::vector<Stroke>& strokes) {
  std::string text = "model " + TestSupport::MatrixText(model) + "\nscale " + G9(scale) + "\n";
  for (const Stroke& stroke : strokes) text += "stroke " + StrokeArg(stroke) + "\n";
  return text;
}

// numpy's frame of `strokes` (in slot order) under `model` and `scale`.
std::vector<ModelStroke> NumpyFrame(const glm::mat4& model, float scale, const std::vector<Stroke>& strokes) {
  TestSupport::TempDir dir;
  const std::filesystem::path file = dir / "strokes.txt";
  TestSupport::WriteFileBytes(file, StrokesFile(model, scale, strokes));
  const std::string output =
      TestSupport::OracleOutput(FrameScript(), "frame " + TestSupport::ShellQuote(file.string()));
  std::vector<ModelStroke> frame;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind, word;
    words >> kind;
    if (kind == "stroke") {
      ModelStroke stroke;
      words >> stroke.slotOrder >> word >> stroke.mode >> word;
      std::uint32_t index = 0;
      while (words >> index) stroke.indices.push_back(index);
      frame.push_back(stroke);
    } else if (kind == "vertex") {
      int i = 0, j = 0;
      words >> i >> j;
      std::vector<double> numbers;
      while (words >> word) numbers.push_back(std::strtod(word.c_str(), nullptr));
      EXPECT_EQ(numbers.size(), 11u) << line;
      if (frame.empty()) ADD_FAILURE() << "a vertex before its stroke: " << line;
      else frame.back().vertices.push_back(numbers);
    } else if (!kind.empty()) {
      ADD_FAILURE() << "unexpected oracle line: " << line;
    }
  }
  return frame;
}

// Equal, or both NaN; otherwise within a float32's rounding of the sum of
// products (relative to the magnitude).
void ExpectNumber(float actual, double expected, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual << ", numpy NaN";
    return;
  }
  EXPECT_NEAR(actual, expected, 2e-6 * std::max(1.0, std::fabs(expected))) << what;
}

void ExpectVertex(const Vertex& v, const std::vector<double>& e, const std::string& what) {
  ASSERT_EQ(e.size(), 11u);
  for (int c = 0; c < 3; ++c) ExpectNumber(v.position[c], e[static_cast<std::size_t>(c)], what + " position");
  ExpectNumber(v.size, e[3], what + " size");
  for (int c = 0; c < 3; ++c) ExpectNumber(v.normal[c], e[static_cast<std::size_t>(4 + c)], what + " orientation");
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(static_cast<int>(v.color[c]), static_cast<int>(e[static_cast<std::size_t>(7 + c)]))
        << what << " colour byte " << c;
}

// The manager's frame lists hold exactly numpy's frame, in step.
void ExpectFrame(const DrawingManager& manager, const std::vector<ModelStroke>& expected) {
  const std::size_t n = expected.size();
  ASSERT_EQ(manager.GetFrameStrokeCount(), static_cast<int>(n));
  ASSERT_EQ(manager.GetFrameVertices().size(), n);
  ASSERT_EQ(manager.GetFrameIndices().size(), n);
  ASSERT_EQ(manager.GetFrameBrushModes().size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string what = "stroke " + std::to_string(i);
    EXPECT_EQ(manager.GetFrameIndices()[i], expected[i].indices) << what;
    EXPECT_EQ(manager.GetFrameBrushModes()[i], expected[i].mode) << what;
    const std::vector<Vertex>& vertices = manager.GetFrameVertices()[i];
    ASSERT_EQ(vertices.size(), expected[i].vertices.size()) << what;
    for (std::size_t j = 0; j < vertices.size(); ++j)
      ExpectVertex(vertices[j], expected[i].vertices[j], what + " vertex " + std::to_string(j));
  }
}

void ExpectFrameEmpty(const DrawingManager& manager) {
  EXPECT_EQ(manager.GetFrameStrokeCount(), 0);
  EXPECT_TRUE(manager.GetFrameVertices().empty());
  EXPECT_TRUE(manager.GetFrameIndices().empty());
  EXPECT_TRUE(manager.GetFrameBrushModes().empty());
}

bool SameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
bool SameNodes(const Stroke& a, const Stroke& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Node &x = a[i], &y = b[i];
    for (int c = 0; c < 3; ++c) {
      if (!SameFloat(x.position[c], y.position[c]) || !SameFloat(x.normal[c], y.normal[c]) ||
          !SameFloat(x.color[c], y.color[c]))
        return false;
    }
    if (!SameFloat(x.size, y.size) || x.strokeId != y.strokeId || x.command != y.command ||
        x.brushMode != y.brushMode)
      return false;
  }
  return true;
}
bool SameDrawing(const Drawing& a, const Drawing& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameNodes(a[i], b[i])) return false;
  }
  return true;
}

// A stroke of `count` nodes of stroke `id` on a tilted helix about
// `centre`, turning orientations of no unit length, colours and sizes that
// change along it; the first node's brush mode `mode`, the others the other
// mode.
Stroke Helix(const glm::vec3& centre, int count, std::uint16_t id, int mode) {
  Stroke stroke;
  for (int k = 0; k < count; ++k) {
    const float a = 0.7f * static_cast<float>(k);
    Node node = AddNode(centre + glm::vec3(3.0f * std::cos(a), 2.0f * std::sin(a), 0.5f * static_cast<float>(k)), id,
                        0.5f + 0.125f * static_cast<float>(k),
                        glm::vec3(254.9f - 10.0f * static_cast<float>(k), 0.99f * static_cast<float>(k), 15.5f),
                        k == 0 ? mode : 1 - mode);
    node.normal = glm::vec3(std::cos(a), 0.25f, 2.0f * std::sin(a));
    stroke.push_back(node);
  }
  return stroke;
}

// A session Core whose current project is a placed voxel project without
// data, and the manager under test of that Core.
class DrawingFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_settings.SetBool("demoMode", false);
    m_project = std::make_unique<VoxelProject>();
    m_session.Core().SetCurrentProject(m_project.get());
    m_manager = std::make_unique<DrawingManager>(&m_session.Core());
  }
  void TearDown() override {
    m_manager.reset();
    m_session.Core().SetCurrentProject(nullptr);
    m_project.reset();
  }

  ITransformation& Placement() { return *m_project->GetTransformation(); }
  // Turned, moved, scaled and with an uneven voxel scale, so that the model
  // matrix is neither orthogonal nor uniform.
  void Place(float scale, const glm::vec3& position) {
    Placement().SetPosition(position);
    Placement().SetRotation(glm::rotate(glm::mat4(1.0f), 0.9f, glm::normalize(glm::vec3(1.0f, 2.0f, -0.5f))));
    Placement().SetScale(scale);
    Placement().SetVoxelScale(glm::vec3(1.0f, 1.0f, 2.5f));
  }
  glm::mat4 Model() { return Placement().GetModelMatrix(); }
  float Scale() { return Placement().GetScale(); }

  // `drawing` becomes the drawing of user slot `slot` (as the local drawing
  // of a user of that id).
  void PutInSlot(int slot, const Drawing& drawing) {
    m_session.Client().SetUserId(slot);
    m_manager->SetCurrentUserDrawing(drawing);
    m_session.Client().SetUserId(-1);
  }

  TestSupport::SettingsScope m_settings;
  Session m_session;
  std::unique_ptr<VoxelProject> m_project;
  std::unique_ptr<DrawingManager> m_manager;
};

// Strokes of slots 0, 3 and 31 in slot order, each node taken into the room
// by the current project's model matrix (positions), its scale (sizes) and
// its 3 x 3 part (orientations, not renormalised), the colours truncated
// (254.9 gives 254) with alpha 255; each stroke's index list 0..n-1 and the
// brush mode of its first node. A stroke of one node is built with one
// index. The strokes themselves do not change.
TEST_F(DrawingFrameTest, EveryStrokeOfEverySlotIsTakenIntoTheRoomAsNumpyDoes) {
  Place(0.35f, glm::vec3(0.1f, 0.25f, 1.4f));
  const Drawing slot0 = {Helix(glm::vec3(0.0f), 6, 1, 1), Helix(glm::vec3(-4.0f, 1.0f, 2.0f), 1, 2, 0)};
  const Drawing slot3 = {Helix(glm::vec3(5.0f, -2.0f, 0.0f), 3, 1, 0), Helix(glm::vec3(1.0f, 1.0f, -6.0f), 4, 9, 1)};
  const Drawing slot31 = {Helix(glm::vec3(-1.0f, 7.0f, 3.0f), 2, 40, 0)};
  PutInSlot(0, slot0);
  PutInSlot(3, slot3);
  PutInSlot(31, slot31);

  m_manager->Update(1.0f / 60.0f);

  const std::vector<ModelStroke> expected = NumpyFrame(Model(), Scale(), {slot0[0], slot0[1], slot3[0], slot3[1], slot31[0]});
  ASSERT_EQ(expected.size(), 5u);
  ExpectFrame(*m_manager, expected);
  // A colour just below a whole value is truncated, and a stroke of one node.
  ASSERT_EQ(m_manager->GetFrameVertices().size(), 5u);
  const Vertex& first = m_manager->GetFrameVertices()[0][0];
  EXPECT_EQ(first.color[0], 254);
  EXPECT_EQ(first.color[3], 255);
  EXPECT_EQ(m_manager->GetFrameIndices()[1], std::vector<std::uint32_t>{0});
  EXPECT_EQ(m_manager->GetFrameBrushModes()[0], 1);

  EXPECT_TRUE(SameDrawing(m_manager->GetUserDrawing(0), slot0));
  EXPECT_TRUE(SameDrawing(m_manager->GetUserDrawing(3), slot3));
  EXPECT_TRUE(SameDrawing(m_manager->GetUserDrawing(31), slot31));
}

// With the project moved and shown twice as large, the next frame's
// vertices follow it and their sizes double; the strokes and their record
// stay as they were.
TEST_F(DrawingFrameTest, MovedAndScaledByTwoTheVerticesFollowAndTheSizesDouble) {
  Store store;
  m_manager->InjectDB(store.Db());
  const Stroke stroke = Helix(glm::vec3(1.0f, -1.0f, 0.5f), 7, 3, 0);
  m_manager->AddStroke(stroke);
  const std::string stored = store.Stored();
  ASSERT_NE(stored.find("strokes 1"), std::string::npos) << stored;

  Place(0.25f, glm::vec3(0.0f, 1.0f, -0.5f));
  m_manager->Update(0.0f);
  ExpectFrame(*m_manager, NumpyFrame(Model(), Scale(), {stroke}));
  const std::vector<Vertex> before = m_manager->GetFrameVertices().at(0);
  m_manager->ClearFrameGeometry();

  Place(0.5f, glm::vec3(0.75f, -0.5f, 2.0f));
  m_manager->Update(0.0f);
  ExpectFrame(*m_manager, NumpyFrame(Model(), Scale(), {stroke}));
  const std::vector<Vertex>& after = m_manager->GetFrameVertices().at(0);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t j = 0; j < after.size(); ++j) {
    EXPECT_EQ(after[j].size, 2.0f * before[j].size) << j;
    EXPECT_GT(glm::length(after[j].position - before[j].position), 0.5f) << j;
  }
  EXPECT_TRUE(SameDrawing(m_manager->GetUserDrawing(0), {stroke}));
  EXPECT_EQ(store.Stored(), stored);
}

// Without a current project an update empties all 32 drawings (the local
// one, the other users' ones) and builds nothing; "drawings" stays in the
// store as it was, and the strokes do not come back with the project.
TEST_F(DrawingFrameTest, WithoutACurrentProjectEveryStrokeLeavesMemoryAndTheRecordStays) {
  Store store;
  m_manager->InjectDB(store.Db());
  m_manager->AddStroke(Helix(glm::vec3(0.0f), 4, 1, 0));
  m_manager->AddStroke(Helix(glm::vec3(2.0f), 2, 2, 1));
  PutInSlot(5, {Helix(glm::vec3(-3.0f), 3, 7, 0)});
  PutInSlot(31, {Helix(glm::vec3(3.0f), 1, 8, 0)});
  const std::string stored = store.Stored();
  ASSERT_EQ(stored, DrawingText(m_manager->GetUserDrawing(0)));

  m_session.Core().SetCurrentProject(nullptr);
  m_manager->Update(0.0f);
  for (int slot = 0; slot < DrawingManager::k_userSlots; ++slot)
    EXPECT_TRUE(m_manager->GetUserDrawing(slot).empty()) << "slot " << slot;
  ExpectFrameEmpty(*m_manager);
  EXPECT_EQ(store.Stored(), stored);

  m_session.Core().SetCurrentProject(m_project.get());
  m_manager->Update(0.0f);
  ExpectFrameEmpty(*m_manager);
}

// The other users' nodes (a section of 32 nodes that Python encodes, an add
// node at slot 4) are taken over by the update only while the client takes
// part in a session (state 2) or a narration plays (state 2), and before the
// frame is built: the node is in this very frame.
TEST_F(DrawingFrameTest, RemoteNodesAreTakenOverOnlyByAParticipantOrWhileANarrationPlays) {
  SectionMaker sections;
  const Node remote = AddNode(glm::vec3(1.5f, -2.0f, 0.25f), 12, 0.5f, glm::vec3(0.0f, 240.0f, 15.0f), 0);
  const std::string section = sections.Make(At(4, remote));
  Place(0.5f, glm::vec3(0.0f));
  const std::vector<ModelStroke> expected = NumpyFrame(Model(), Scale(), {Stroke{remote}});
  NarrationPlayer* narration = m_session.Core().GetNarrationPlayer();
  ASSERT_NE(narration, nullptr);
  for (const int client : {0, 1, 2, 3, 4}) {
    for (const int playing : {0, 1, 2, 3}) {
      SCOPED_TRACE("client state " + std::to_string(client) + ", narration state " + std::to_string(playing));
      m_manager = std::make_unique<DrawingManager>(&m_session.Core());
      m_session.Join(client, 1);
      m_session.Client().SetClientSlots((1u << 1) | (1u << 4));
      NarrationPlayerProbe::SetState(narration, playing);
      m_session.SetDrawingPoints(section);
      m_manager->Update(0.0f);
      const bool taken = client == 2 || playing == 2;
      EXPECT_EQ(m_manager->GetUserDrawing(4).size(), taken ? 1u : 0u);
      if (taken) {
        ExpectFrame(*m_manager, expected);
      } else {
        ExpectFrameEmpty(*m_manager);
      }
    }
  }
  NarrationPlayerProbe::SetState(narration, 0);
  m_session.Join(0, -1);
}

// The drawing tool's stroke under way goes into the same lists after the
// update's: its vertices as given (room coordinates, not transformed
// again), the low byte of each colour component and alpha 255, its index
// list made by the close and its brush mode pushed after. A close with
// nothing open does nothing, on a fresh frame as after a close.
TEST_F(DrawingFrameTest, TheToolsStrokeJoinsTheFrameWithTheLowBytesOfItsColour) {
  {
    DrawingManager fresh(&m_session.Core());
    fresh.CloseFrameStroke();
    ExpectFrameEmpty(fresh);
  }
  Place(2.0f, glm::vec3(1.0f, 2.0f, 3.0f));
  const Drawing drawing = {Helix(glm::vec3(0.0f), 3, 1, 0), Helix(glm::vec3(4.0f), 2, 2, 1)};
  PutInSlot(0, drawing);
  m_manager->Update(0.0f);

  struct ToolVertex {
    glm::vec3 position;
    float size;
    glm::ivec3 colour;
    glm::vec3 normal;
    std::uint8_t bytes[3];
  };
  const ToolVertex tool[] = {
      {glm::vec3(0.5f, 1.0f, -0.25f), 0.02f, glm::ivec3(300, -1, 15), glm::vec3(0.0f, 3.0f, 0.0f), {44, 255, 15}},
      {glm::vec3(0.5f, 1.1f, -0.25f), 0.03f, glm::ivec3(256, 511, -256), glm::vec3(1.0f, 0.0f, 0.0f), {0, 255, 0}},
      {glm::vec3(0.6f, 1.1f, -0.2f), 0.04f, glm::ivec3(255, 0, 139), glm::vec3(0.0f), {255, 0, 139}},
  };
  for (const ToolVertex& v : tool) m_manager->AddFrameVertex(v.position, v.size, v.colour, v.normal);
  m_manager->CloseFrameStroke();
  m_manager->PushFrameBrushMode(1);

  std::vector<ModelStroke> expected = NumpyFrame(Model(), Scale(), {drawing[0], drawing[1]});
  ModelStroke own;
  own.mode = 1;
  for (std::uint32_t i = 0; i < 3; ++i) {
    const ToolVertex& v = tool[i];
    own.indices.push_back(i);
    own.vertices.push_back({v.position.x, v.position.y, v.position.z, v.size, v.normal.x, v.normal.y, v.normal.z,
                            static_cast<double>(v.bytes[0]), static_cast<double>(v.bytes[1]),
                            static_cast<double>(v.bytes[2]), 255.0});
  }
  expected.push_back(own);
  ExpectFrame(*m_manager, expected);

  // Nothing is open now: another close changes nothing.
  m_manager->CloseFrameStroke();
  ExpectFrame(*m_manager, expected);
}

// The end of a frame empties the vertex, index and brush-mode lists and the
// count; the next update builds its frame from nothing (not on top of the
// last one).
TEST_F(DrawingFrameTest, ClearFrameGeometryEmptiesEverythingAndTheNextFrameStartsEmpty) {
  Place(0.75f, glm::vec3(-0.5f, 0.0f, 1.0f));
  const Drawing drawing = {Helix(glm::vec3(0.0f), 5, 1, 1), Helix(glm::vec3(1.0f), 1, 2, 0)};
  PutInSlot(0, drawing);
  m_manager->Update(0.0f);
  m_manager->AddFrameVertex(glm::vec3(1.0f), 0.1f, glm::ivec3(1, 2, 3), glm::vec3(0.0f, 0.0f, 1.0f));
  m_manager->CloseFrameStroke();
  m_manager->PushFrameBrushMode(0);
  ASSERT_EQ(m_manager->GetFrameStrokeCount(), 3);

  m_manager->ClearFrameGeometry();
  ExpectFrameEmpty(*m_manager);
  m_manager->Update(0.0f);
  ExpectFrame(*m_manager, NumpyFrame(Model(), Scale(), {drawing[0], drawing[1]}));
  m_manager->ClearFrameGeometry();
  ExpectFrameEmpty(*m_manager);
  // Clearing an empty frame is harmless.
  m_manager->ClearFrameGeometry();
  ExpectFrameEmpty(*m_manager);
}

// Hostile nodes: brush modes other than 0 and 1 are carried to the draw as
// they are (the program draws them as 0); colour components outside 0..255
// keep the low eight bits of their truncation; NaN positions, orientations
// and sizes give NaN vertices where numpy gives them and nothing else goes
// wrong. A stroke without nodes put in by a replay builds nothing and keeps
// the lists in step.
TEST_F(DrawingFrameTest, HostileNodesAreCarriedThroughWithoutHarm) {
  Place(0.5f, glm::vec3(0.25f, 0.0f, 0.0f));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Stroke modes = Helix(glm::vec3(0.0f), 3, 1, 0);
  modes[0].brushMode = 7;
  Stroke negative = Helix(glm::vec3(1.0f), 2, 2, 0);
  negative[0].brushMode = -3;
  Stroke largest = Helix(glm::vec3(2.0f), 1, 3, 0);
  largest[0].brushMode = std::numeric_limits<std::int32_t>::max();
  Stroke colours = Helix(glm::vec3(3.0f), 5, 4, 0);
  const glm::vec3 hostileColours[] = {glm::vec3(-1.0f, 256.0f, 300.7f), glm::vec3(-0.5f, 511.9f, 70000.5f),
                                      glm::vec3(3.0e9f, -3.0e9f, 1.0e-30f), glm::vec3(-255.9f, -256.0f, 1023.0f),
                                      glm::vec3(254.999f, 0.0f, 255.0f)};
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i].color = hostileColours[i];
  Stroke nans = Helix(glm::vec3(4.0f), 4, 5, 0);
  nans[0].position.x = nan;
  nans[1].position = glm::vec3(nan);
  nans[2].normal = glm::vec3(nan, 0.0f, 1.0f);
  nans[3].size = nan;

  PutInSlot(0, {modes, Stroke{}, negative, largest});
  PutInSlot(2, {colours, nans});
  m_manager->Update(0.0f);
  ExpectFrame(*m_manager, NumpyFrame(Model(), Scale(), {modes, negative, largest, colours, nans}));
  ASSERT_EQ(m_manager->GetFrameBrushModes().size(), 5u);
  EXPECT_EQ(m_manager->GetFrameBrushModes()[0], 7);
  EXPECT_EQ(m_manager->GetFrameBrushModes()[1], -3);
  EXPECT_TRUE(std::isnan(m_manager->GetFrameVertices()[4][1].position.y));
}

}  // namespace
