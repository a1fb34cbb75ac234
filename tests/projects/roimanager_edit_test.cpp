// Editing the region box in the room and its frame step, without a room: the
// handles the draw step queues and the drags against a float32 model
// (scripts/roi_edit_oracle.py), the 2-D segmentation slices and the corners
// they store (plyvel), publishing a box, and following the room's box, mask
// display, strokes and colours through a host that hands them in.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectio.h"
#include "support/logcapture.h"
#include "support/nullvoxelhost.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

// Runs the Python model and returns what it printed. Standard error is merged into the output, so
// a failing script shows its traceback in the test message. A wrong exit status is recorded as a
// non-fatal failure and the text is still returned, so the caller's own comparison runs as well.
std::string Oracle(const std::string& arguments, int expectedStatus = 0) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/roi_edit_oracle.py") +
          " " + arguments + " 2>&1",
      &output);
  EXPECT_EQ(status, expectedStatus) << output;
  return output;
}

// Nine significant digits are enough to carry any finite float32 through text and back unchanged,
// so comparing strings with the model amounts to comparing values.
std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
  return text;
}

std::string Vec(const glm::vec3& v) { return Number(v.x) + " " + Number(v.y) + " " + Number(v.z); }

// A placement whose bounding box the test sets; nothing else is asked of it.
class BoxTransformation : public ITransformation {
 public:
  std::pair<glm::vec3, glm::vec3> GetBoundingBox() const override { return box; }
  void SetBoundingBox(const glm::vec3& min, const glm::vec3& max) override { box = {min, max}; }
  std::pair<glm::vec3, glm::vec3> GetDataBox() const override { return box; }
  void SetDataBox(const glm::vec3&, const glm::vec3&) override {}
  void SetPosition(const glm::vec3&) override {}
  void SetRotation(const glm::mat4&) override {}
  void SetScale(float) override {}
  void SetRoomOffset(const glm::vec3&) override {}
  void SetRoomRotation(const glm::mat4&) override {}
  void SetVoxelScale(const glm::vec3&) override {}
  glm::vec3 GetVoxelScale() const override { return glm::vec3(1.0f); }
  glm::vec3 GetPosition() const override { return glm::vec3(0.0f); }
  glm::mat4 GetRotation() const override { return glm::mat4(1.0f); }
  float GetScale() const override { return 1.0f; }
  glm::vec3 GetRoomOffset() const override { return glm::vec3(0.0f); }
  glm::mat4 GetRoomRotation() const override { return glm::mat4(1.0f); }
  void DrawBoundingBox(GeometryRenderer*, const glm::ivec4&) override {}
  glm::mat4 GetMatrix() const override { return glm::mat4(1.0f); }
  glm::mat4 GetCorrectedTransform() const override { return glm::mat4(1.0f); }
  void SetMatrix(const glm::mat4&) override {}
  void SetRoomMatrix(const glm::mat4&) override {}
  void SetLocalMatrix(const glm::mat4&) override {}
  glm::mat4 GetInverseMatrix() const override { return glm::mat4(1.0f); }
  glm::mat4 GetInverseCorrectedTransform() const override { return glm::mat4(1.0f); }
  glm::mat4 GetLocalMatrix() const override { return glm::mat4(1.0f); }
  void Reset() override {}
  void RoomToLocalRay(glm::vec3&, glm::vec3&) const override {}
  glm::vec3 RoomToVoxel(const glm::vec3& point) const override { return point; }
  glm::vec3 VoxelToRoom(const glm::vec3& point) const override { return point; }
  glm::vec3 RoomToLocal(const glm::vec3& point) const override { return point; }
  float RoomToVoxelLength(float length) const override { return length; }
  float GetFitScale() const override { return 1.0f; }
  void Rotate(const glm::mat4&) override {}
  bool SetMirrorMode(bool) override { return false; }

  // The default volume spans 40 units per axis from -20. Slice numbers count from the lower face,
  // so tests that keep this default depend on it: with a slice thickness of 0.5, a box starting at
  // 0.5 lies in slice 42.
  std::pair<glm::vec3, glm::vec3> box{glm::vec3(-20.0f), glm::vec3(20.0f)};
};

struct DrawnBox {
  glm::vec3 min;
  glm::vec3 max;
  glm::mat4 transform;
  float dashLength;
  float width;
  glm::ivec4 colour;
};

// A room with one project (only a handle here) and a session whose shared
// items the test sets; it keeps what the manager asks of it.
class EditHost : public TestSupport::NullVoxelHost {
 public:
  VoxelProject* CurrentProject() const override { return Handle(); }
  VoxelProject* OwnVoxelProject(bool) const override { return Handle(); }
  // The interface is const but hands out a mutable placement, hence the cast. Tests change the
  // same object through the public member, so a new box is seen at the next call.
  ITransformation* MainTransformation() const override { return const_cast<BoxTransformation*>(&transformation); }
  ProjectIO::Project ProjectFileOf(VoxelProject*) const override { return project; }
  void DrawBoxOf(VoxelProject* into, const glm::vec3& min, const glm::vec3& max, const glm::mat4& transform,
                 float dashLength, float width, const glm::ivec4& colour) override {
    EXPECT_EQ(into, Handle());
    boxes.push_back({min, max, transform, dashLength, width, colour});
  }
  bool IsCapturingKeyFrames() const override { return capturing; }
  bool IsSessionUser() const override { return guest; }
  bool IsNarrationPlayingOrPaused() const override { return narration; }
  // Hands over a copy of the items and then consumes part of them. Strokes are delivered once.
  // Colour pairs are dropped only when the first pair's key is above zero; otherwise they stay and
  // are returned again by the next take. The emptiness test must come first, since front() on an
  // empty vector is undefined.
  SharedRoiItems TakeSharedRoiItems() override {
    ++takes;
    SharedRoiItems items = shared;
    shared.strokes.clear();
    if (!shared.colourPairs.empty() && shared.colourPairs.front().first > 0) shared.colourPairs.clear();
    return items;
  }
  void ShareRoi(const glm::vec3& min, const glm::vec3& max, bool locked, bool overlapping) override {
    sharedRois.push_back({min, max, locked, overlapping});
  }
  void RefreshMeshesFromRoi(VoxelProject*) override { ++meshRefreshes; }
  void CaptureWorldStateKeyFrame() override { ++keyFrames; }

  // The address of a private byte serves as a unique, non-null project handle. No VoxelProject
  // lives there, so the pointer may be compared and passed on but must not be dereferenced.
  VoxelProject* Handle() const { return reinterpret_cast<VoxelProject*>(const_cast<char*>(&m_projectTag)); }

  struct SharedRoi {
    glm::vec3 min;
    glm::vec3 max;
    bool locked;
    bool overlapping;
  };
  BoxTransformation transformation;
  ProjectIO::Project project;
  std::vector<DrawnBox> boxes;
  bool capturing = false;
  bool guest = false;
  bool narration = false;
  SharedRoiItems shared;
  int takes = 0;
  std::vector<SharedRoi> sharedRois;
  int meshRefreshes = 0;
  int keyFrames = 0;

 private:
  char m_projectTag = 0;
};

// Gives each test a manager on a fake room and a real project on disk. The host stands in for
// everything the manager asks of the room, and the tests steer it through m_host. Voxel size and
// database both come from the host's project, so a test that reads the store from another process
// has to release that project first.
class RoiEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto host = std::make_unique<EditHost>();
    // The raw pointer is taken before ownership moves to the registry; afterwards the unique_ptr
    // is empty. It may be used until TearDown unregisters the host.
    m_host = host.get();
    VoxelHost::Register(Room(), std::move(host));
    m_settings.SetBool("demoMode", false);
    m_settings.SetInt("imagingPlaneFor2DSegmentation", 2);
    m_dir = m_temp.Path();
    // A minimal valid project: one empty 4 x 4 x 4 block at a single level. It is written,
    // finished and closed through one object, then opened again below through another, so the
    // manager works on a store that was read back from disk.
    ProjectIO::Project file = ProjectIO::CreateProject(m_dir, "volume");
    file.SetUnpaddedImageDimensions(glm::ivec3(4));
    file.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(4), 1, 0);
    file.SetVoxelSize(glm::vec3(1.0f));
    Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(4));
    // The reservation is made while the raster still holds its data; the call to AddBlock moves
    // both away.
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    ASSERT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
    file.FinilizeConversion();
    file.Close();
    m_host->project = ProjectIO::OpenProject(m_dir / "volume");
    ASSERT_EQ(m_host->project.GetStatus(), ProjectIO::PS_VALID);
    // The host must already be registered under this room, and its project opened, before the
    // manager is built and given the database.
    m_manager = std::make_unique<ROIManager>(Room(), false);
    m_manager->InjectDB(m_host->project.GetDBAccessor());
  }
  void TearDown() override {
    // The manager goes first because it uses both the project's database and the host. The project
    // is released next, through m_host, which must not be touched once the host is unregistered.
    m_manager.reset();
    m_host->project = ProjectIO::Project();
    VoxelHost::Unregister(Room());
  }
  // As with the project handle, this is only an address used as a key for the host registry; there
  // is no Core behind it.
  Core* Room() { return reinterpret_cast<Core*>(&m_roomTag); }
  void SetVoxelSize(glm::vec3 size) { m_host->project.SetVoxelSize(size); }
  // A shown box drawn once, so that its handles can be held.
  void ShowBox(glm::vec3 min, glm::vec3 max) {
    m_manager->SetRoiBB(min, max, true);
    // The draw step is what produces the corners and edges that later drags refer to, so setting
    // the box alone is not enough. Both pointers may be null here: the handles' geometry is still
    // computed, only without a renderer to queue spheres in.
    m_manager->Update(nullptr, nullptr);
  }

  char m_roomTag = 0;
  EditHost* m_host = nullptr;
  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_temp;
  fs::path m_dir;
  std::unique_ptr<ROIManager> m_manager;
};

// One line per queued vertex: position, size and then the colour channels as numbers. The order is
// the order of queueing, so the comparison with the model also fixes the sequence of the handles.
// std::to_string turns each colour byte into digits, where streaming it would write a character.
std::string SpheresOf(const GeometryRenderer& renderer) {
  std::string text;
  const std::vector<GeometryVertex>& vertices = renderer.GetVertices();
  for (const GeometryVertex& v : vertices) {
    text += Vec(v.position) + " " + Number(v.size);
    for (const std::uint8_t c : v.colour) text += " " + std::to_string(c);
    text += "\n";
  }
  return text;
}

// The spheres of the handles, highlighted per hand, as the model queues
// them; the outline goes solid and unshared through the host.
TEST_F(RoiEditTest, TheDrawStepQueuesTheModelsHandlesAndASolidOutline) {
  struct Case {
    const char* what;
    int corner[2];  // right, left
    int edge[2];
    bool locked;
    bool resizing;
    bool handles;
  };
  // An index of -1 means that the hand holds nothing. The two locked cases differ in the resizing
  // flag: locking removes the handles, and resizing for the mask octree brings them back although
  // the box remains locked.
  const Case cases[] = {
      {"nothing held", {-1, -1}, {-1, -1}, false, false, true},
      {"right corner 7, left corner 2, edges 0 and 11", {7, 2}, {0, 11}, false, false, true},
      {"both hands on corner 3 and edge 5", {3, 3}, {5, 5}, false, false, true},
      {"locked: outline only", {1, -1}, {-1, -1}, true, false, false},
      {"locked while resizing for the mask octree", {-1, 6}, {4, -1}, true, true, true},
  };
  // All six coordinates differ, so a swapped axis or a mix-up of minimum and maximum changes the
  // expected spheres.
  const glm::vec3 lo(-1.5f, 0.25f, -3.0f);
  const glm::vec3 hi(2.0f, 4.75f, 1.125f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh renderer per case, since vertices accumulate and the comparison below covers the
    // whole list.
    GeometryRenderer renderer;
    m_host->boxes.clear();
    m_manager->SetRoiBB(lo, hi, true);
    m_manager->SetLocked(c.locked);
    m_manager->SetEnableResizingForMaskOctree(c.resizing);
    m_manager->HighlightCorner(c.corner[0], true);
    m_manager->HighlightCorner(c.corner[1], false);
    m_manager->HighlightEdge(c.edge[0], true);
    m_manager->HighlightEdge(c.edge[1], false);
    m_manager->Update(&renderer, nullptr);
    const std::string expected =
        Oracle("draw " + Vec(lo) + " " + Vec(hi) + " " + std::to_string(c.corner[0]) + " " +
               std::to_string(c.corner[1]) + " " + std::to_string(c.edge[0]) + " " + std::to_string(c.edge[1]) + " " +
               (c.handles ? "1" : "0"));
    EXPECT_EQ(SpheresOf(renderer), expected);
    // Twenty handles: one sphere for each of the 8 corners and one for each of the 12 edges.
    EXPECT_EQ(renderer.GetSphereIndices().size(), c.handles ? 20u : 0u);
    // The pending start marks where the next batch of vertices begins. When it equals the vertex
    // count, each queued sphere has been closed with its index; a lower value would let later
    // geometry pick up the leftovers.
    EXPECT_EQ(renderer.GetPendingStart(), static_cast<std::int32_t>(renderer.GetVertices().size()))
        << "vertices left unclosed";
    ASSERT_EQ(m_host->boxes.size(), 1u);
    EXPECT_EQ(m_host->boxes[0].min, lo);
    EXPECT_EQ(m_host->boxes[0].max, hi);
    EXPECT_EQ(m_host->boxes[0].transform, glm::mat4(1.0f));
    EXPECT_LE(m_host->boxes[0].dashLength, 0.0f);
    EXPECT_EQ(m_host->boxes[0].width, 0.002f);
    EXPECT_EQ(m_host->boxes[0].colour, glm::ivec4(10, 160, 10, 255));
    const std::vector<glm::vec3> corners = m_manager->GetRoiCorners();
    ASSERT_EQ(corners.size(), 8u);
    // A corner's index encodes its position: bit 4 selects the upper x, bit 2 the upper y and bit
    // 1 the upper z. Corner 6, for example, is (hi.x, hi.y, lo.z), and corners 0 and 7 are the two
    // extremes.
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ(corners[static_cast<std::size_t>(k)],
                glm::vec3((k & 4) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 1) ? hi.z : lo.z))
          << k;
    // Edges are listed as pairs of corner indices, and both the order of the rows and the order
    // within a pair are checked. Each pair differs in exactly one bit, which gives the edge's
    // axis: edge 0 joins corners 0 and 1 and runs along z, edge 2 joins 0 and 4 and runs along x.
    const int table[12][2] = {{0, 1}, {0, 2}, {0, 4}, {7, 6}, {7, 5}, {7, 3},
                              {6, 4}, {5, 4}, {2, 3}, {1, 3}, {1, 5}, {2, 6}};
    const auto edges = m_manager->GetRoiEdges();
    ASSERT_EQ(edges.size(), 12u);
    for (int e = 0; e < 12; ++e) {
      EXPECT_EQ(edges[static_cast<std::size_t>(e)].first, corners[static_cast<std::size_t>(table[e][0])]) << e;
      EXPECT_EQ(edges[static_cast<std::size_t>(e)].second, corners[static_cast<std::size_t>(table[e][1])]) << e;
    }
  }
}

// Hidden, during a key-frame capture, or with drawing off: nothing drawn,
// no geometry to hold, and every highlight let go.
TEST_F(RoiEditTest, NothingIsDrawnOrHeldWhileHiddenCapturingOrNotDrawing) {
  enum Why { Hidden, Capturing, DrawingOff };
  for (const Why why : {Hidden, Capturing, DrawingOff}) {
    SCOPED_TRACE(why);
    GeometryRenderer renderer;
    // Shows the box again as well, which undoes the hiding of the first round. The corner count is
    // asserted next, so that the empty lists further down are the result of the update under test.
    ShowBox(glm::vec3(0.0f), glm::vec3(1.0f));
    ASSERT_EQ(m_manager->GetRoiCorners().size(), 8u);
    m_host->boxes.clear();
    // Both hands get a corner and an edge, so that four separate highlights have to be released by
    // the one update.
    m_manager->HighlightCorner(2, true);
    m_manager->HighlightCorner(5, false);
    m_manager->HighlightEdge(1, true);
    m_manager->HighlightEdge(9, false);
    if (why == Hidden) m_manager->SetShowRoi(false);
    m_host->capturing = why == Capturing;
    m_manager->SetDrawBoundingBox(why != DrawingOff);
    m_manager->Update(&renderer, nullptr);
    EXPECT_TRUE(renderer.GetVertices().empty());
    EXPECT_TRUE(m_host->boxes.empty());
    EXPECT_TRUE(m_manager->GetRoiCorners().empty());
    EXPECT_TRUE(m_manager->GetRoiEdges().empty());
    for (const bool right : {true, false}) {
      EXPECT_EQ(m_manager->GetHighlightedCornerIndex(right), -1);
      EXPECT_EQ(m_manager->GetHighlightedEdgeIndex(right), -1);
    }
    // Capture and drawing are restored by hand because the next round's ShowBox needs a normal
    // frame to produce its corners.
    m_host->capturing = false;
    m_manager->SetDrawBoundingBox(true);
  }
}

// The worked cases: a corner dragged past the opposite face takes the
// index of where it went and the box is put in order; an edge moves the
// whole box; in 2-D mode by whole slices.
TEST_F(RoiEditTest, CornerAndEdgeDragsOfTheWorkedCases) {
  m_settings.SetInt("imagingPlaneFor2DSegmentation", 2);
  ShowBox(glm::vec3(0.0f), glm::vec3(10.0f));
  m_manager->HighlightCorner(7, true);
  // Corner 7 starts at (10, 10, 10) and its opposite, corner 0, stays at the origin. The new x and
  // y remain above 0, but z becomes -2 and passes below it, so the z bit is cleared and 7 turns
  // into 6. Sorting each axis then gives z from -2 to 0.
  m_manager->DragCorner(glm::vec3(12.0f, 5.0f, -2.0f), true);
  EXPECT_EQ(m_manager->GetHighlightedCornerIndex(true), 6);
  EXPECT_EQ(m_manager->GetMin(), glm::vec3(0.0f, 0.0f, -2.0f));
  EXPECT_EQ(m_manager->GetMax(), glm::vec3(12.0f, 5.0f, 0.0f));
  EXPECT_EQ(m_manager->GetROIDimensions(), glm::vec3(12.0f, 5.0f, 2.0f));

  ShowBox(glm::vec3(0.0f), glm::vec3(10.0f));
  m_manager->HighlightCorner(0, false);
  // The corner moves inwards to (3, 3, 3) without passing the opposite corner at 10, so its index
  // is still 0 and only the minimum changes.
  m_manager->DragCorner(glm::vec3(3.0f), false);
  EXPECT_EQ(m_manager->GetHighlightedCornerIndex(false), 0);
  EXPECT_EQ(m_manager->GetMin(), glm::vec3(3.0f));
  EXPECT_EQ(m_manager->GetMax(), glm::vec3(10.0f));

  ShowBox(glm::vec3(0.0f), glm::vec3(10.0f));
  // The left hand still holds corner 0 from the drag above and has to let go before the edge is
  // tried.
  m_manager->HighlightCorner(-1, false);
  m_manager->HighlightEdge(0, true);
  // An edge is dragged by its midpoint, here (0, 0, 5). The target is written as that midpoint
  // plus the wanted offset, so the box moves by (1, 2, 3) and keeps its size of 10.
  m_manager->DragEdge(glm::vec3(0.0f, 0.0f, 5.0f) + glm::vec3(1.0f, 2.0f, 3.0f), true);
  EXPECT_EQ(m_manager->GetMin(), glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(m_manager->GetMax(), glm::vec3(11.0f, 12.0f, 13.0f));
  EXPECT_EQ(m_manager->GetROIDimensions(), glm::vec3(10.0f));

  SetVoxelSize(glm::vec3(1.0f, 1.0f, 0.5f));
  ShowBox(glm::vec3(0.0f), glm::vec3(10.0f));
  m_manager->SetIs2DSegmentationMode(true);
  // Cleared first, so that the flags found set below come from the drag and not from earlier
  // steps.
  m_manager->SetAreMenusDirty({false, false});
  m_manager->HighlightEdge(0, true);
  // With slices 0.5 thick along z, a pull of 0.7 is 1.4 slices and moves the box by one whole
  // slice, from 0 to 0.5.
  m_manager->DragEdge(glm::vec3(0.0f, 0.0f, 5.0f + 0.7f), true);
  EXPECT_EQ(m_manager->GetMin(), glm::vec3(0.0f, 0.0f, 0.5f));
  EXPECT_EQ(m_manager->GetMax(), glm::vec3(10.0f, 10.0f, 10.5f));
  EXPECT_EQ(m_manager->GetAreMenusDirty(), std::make_pair(true, true));
  // Slice (0.5 - -20) / 0.5 + 1 = 42 of the volume from -20.
  EXPECT_EQ(m_manager->Get2DSegmentationSliceNumber(), 42);
}

// A thousand random drags of either hand, corner or edge, with and without
// 2-D mode and across every imaging plane value, against the model.
TEST_F(RoiEditTest, RandomDragsMatchTheModel) {
  const fs::path casesFile = m_dir / "cases.txt";
  const fs::path resultsFile = m_dir / "results.txt";
  const std::string text = Oracle("cases 168 1000");
  // The model's text is saved exactly as received, because the check at the end reads the cases
  // from this file and pairs them with the results.
  TestSupport::WriteFileBytes(casesFile, text);
  std::istringstream lines(text);
  std::string results;
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    std::istringstream words(line);
    int mode2d = 0, axis = 0, right = 0, edge = 0, index = 0;
    glm::vec3 voxel, lo, hi, bmin, bmax, position;
    // One case per line: mode, imaging plane, voxel size, volume box, region box, hand, edge or
    // corner, handle index and drag target. The order has to match what the script prints.
    words >> mode2d >> axis >> voxel.x >> voxel.y >> voxel.z >> lo.x >> lo.y >> lo.z >> hi.x >> hi.y >> hi.z >>
        bmin.x >> bmin.y >> bmin.z >> bmax.x >> bmax.y >> bmax.z >> right >> edge >> index >> position.x >>
        position.y >> position.z;
    ASSERT_TRUE(static_cast<bool>(words)) << line;
    m_settings.SetInt("imagingPlaneFor2DSegmentation", axis);
    SetVoxelSize(voxel);
    m_host->transformation.box = {lo, hi};
    // The manager is shared by all cases, so the mode is switched off and both hands are emptied
    // before the new box is shown. Otherwise a handle left over from the previous line would show
    // up in this line's result.
    m_manager->SetIs2DSegmentationMode(false);
    for (const bool hand : {true, false}) {
      m_manager->HighlightCorner(-1, hand);
      m_manager->HighlightEdge(-1, hand);
    }
    // Drawn after voxel size and volume have been set, and before the handle is taken, so that the
    // drag starts from this case's geometry.
    ShowBox(bmin, bmax);
    m_manager->SetIs2DSegmentationMode(mode2d == 1);
    m_manager->SetAreMenusDirty({false, false});
    if (edge == 1) {
      m_manager->HighlightEdge(index, right == 1);
      m_manager->DragEdge(position, right == 1);
    } else {
      m_manager->HighlightCorner(index, right == 1);
      m_manager->DragCorner(position, right == 1);
    }
    // One result line: minimum, maximum, dimensions, the corner held by the right and by the left
    // hand, the slice number and the first menu flag. The corner indices are included because a
    // drag across the opposite face changes them.
    results += Vec(m_manager->GetMin()) + " " + Vec(m_manager->GetMax()) + " " + Vec(m_manager->GetROIDimensions()) +
               " " + std::to_string(m_manager->GetHighlightedCornerIndex(true)) + " " +
               std::to_string(m_manager->GetHighlightedCornerIndex(false)) + " " +
               std::to_string(m_manager->Get2DSegmentationSliceNumber()) + " " +
               (m_manager->GetAreMenusDirty().first ? "1" : "0") + "\n";
    ++count;
  }
  // Without this, a script that printed fewer cases, or none, would still lead to a matching
  // check.
  EXPECT_EQ(count, 1000);
  TestSupport::WriteFileBytes(resultsFile, results);
  // The script does the comparison and reports it through its exit status; Oracle expects 0 and
  // prints the script's output otherwise.
  Oracle("check " + ShellQuote(casesFile.string()) + " " + ShellQuote(resultsFile.string()));
}

// A drag with no handle held moves nothing; a corner drag still
// recomputes the dimensions; switching 2-D mode mid-drag takes effect at the
// next step only.
TEST_F(RoiEditTest, DragsWithoutAHandleAndModeChangesDuringADrag) {
  ShowBox(glm::vec3(-2.0f), glm::vec3(3.0f));
  // Neither hand has taken a handle, so the far target of 9 must leave the box from -2 to 3 alone.
  // Its size of 5 is checked as well.
  m_manager->DragEdge(glm::vec3(9.0f), true);
  m_manager->DragCorner(glm::vec3(9.0f), false);
  EXPECT_EQ(m_manager->GetMin(), glm::vec3(-2.0f));
  EXPECT_EQ(m_manager->GetMax(), glm::vec3(3.0f));
  EXPECT_EQ(m_manager->GetROIDimensions(), glm::vec3(5.0f));

  SetVoxelSize(glm::vec3(0.5f));
  m_manager->HighlightEdge(0, true);  // corners 0 and 1, along z
  // The midpoint of edge 0 is (-2, -2, 0.5), so this pulls by 0.3 along z. The 2-D mode is still
  // off and the voxel size of 0.5 plays no part: the minimum goes to exactly the unrounded -1.7.
  m_manager->DragEdge(glm::vec3(-2.0f, -2.0f, 0.5f + 0.3f), true);
  EXPECT_FLOAT_EQ(m_manager->GetMin().z, -1.7f);
  m_manager->SetIs2DSegmentationMode(true);
  // The edge as drawn last frame still lies where the box was before this
  // step; the step across the slices rounds 0.3 + 0.3 to 0.5.
  m_manager->DragEdge(glm::vec3(-2.0f, -2.0f, 0.5f + 0.6f), true);
  // The box moves one slice of 0.5 on from where the first drag left it: -1.7 becomes -1.2 and 3.3
  // becomes 3.8. The approximate comparison allows for the rounding of such sums in float32.
  EXPECT_FLOAT_EQ(m_manager->GetMin().z, -1.2f);
  EXPECT_FLOAT_EQ(m_manager->GetMax().z, 3.8f);
}

// The slice operations: count, the first slice for 0, the count for what
// lies above it, and nothing without an imaging plane or a voxel size.
TEST_F(RoiEditTest, SliceCountAndSettingAndWithoutAPlaneOrAVoxelSize) {
  SetVoxelSize(glm::vec3(1.0f, 1.0f, 0.25f));
  m_host->transformation.box = {glm::vec3(-2.0f), glm::vec3(2.0f)};
  // The volume is 4 units deep and a slice is 0.25 thick, hence 16 slices, numbered from 1.
  EXPECT_EQ(m_manager->Get2DSegmentationSliceCount(), 16);
  m_manager->Set2DSegmentationSlice(0);
  EXPECT_EQ(m_manager->Get2DSegmentationSliceNumber(), 1);
  m_manager->Set2DSegmentationSlice(40);
  EXPECT_EQ(m_manager->Get2DSegmentationSliceNumber(), 16);
  m_manager->Set2DSegmentationSlice(-3);  // compared unsigned: above the count
  EXPECT_EQ(m_manager->Get2DSegmentationSliceNumber(), 16);
  m_manager->Set2DSegmentationSlice(5);
  EXPECT_EQ(m_manager->Get2DSegmentationSliceNumber(), 5);

  ShowBox(glm::vec3(-1.0f), glm::vec3(1.0f));
  m_manager->SetIs2DSegmentationMode(true);
  // Slice 5 begins four slices above the volume's lower face: -2 + 4 * 0.25 = -1, and ends at
  // -0.75. The box takes that range along z and keeps its extent in x and y.
  m_manager->Perform2DSegmentationSlice();
  EXPECT_EQ(m_manager->GetMin(), glm::vec3(-1.0f, -1.0f, -1.0f));
  EXPECT_EQ(m_manager->GetMax(), glm::vec3(1.0f, 1.0f, -0.75f));

  // This value selects no imaging plane. The count falls to 0, and the two calls below must leave
  // the box as the last slice set it.
  m_settings.SetInt("imagingPlaneFor2DSegmentation", 3);
  EXPECT_EQ(m_manager->Get2DSegmentationSliceCount(), 0);
  m_manager->Set2DSegmentationSlice(4);
  m_manager->Perform2DSegmentationSlice();
  EXPECT_EQ(m_manager->GetMin(), glm::vec3(-1.0f, -1.0f, -1.0f));
  EXPECT_EQ(m_manager->GetMax(), glm::vec3(1.0f, 1.0f, -0.75f));

  // A voxel size that cannot divide: no slices, and neither a slice nor an
  // edge moves the box.
  m_settings.SetInt("imagingPlaneFor2DSegmentation", 2);
  // Zero, not-a-number and infinity each spoil the division by the slice thickness in their own
  // way, so all three are tried.
  const float bad[] = {0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
  for (const float z : bad) {
    SCOPED_TRACE(z);
    SetVoxelSize(glm::vec3(1.0f, 1.0f, z));
    m_manager->SetIs2DSegmentationMode(true);
    EXPECT_EQ(m_manager->Get2DSegmentationSliceCount(), 0);
    ShowBox(glm::vec3(-1.0f), glm::vec3(1.0f));
    m_manager->Perform2DSegmentationSlice();
    // Slice and edge drag are tried on the same box before it is checked once; a move by either
    // would show in the comparison.
    m_manager->HighlightEdge(0, true);
    m_manager->DragEdge(glm::vec3(0.5f), true);
    EXPECT_EQ(m_manager->GetMin(), glm::vec3(-1.0f));
    EXPECT_EQ(m_manager->GetMax(), glm::vec3(1.0f));
    // Back to free mode before the next value is set and its box is shown.
    m_manager->SetIs2DSegmentationMode(false);
  }
}

// On a locked region the slice's corners replace the stored ones.
TEST_F(RoiEditTest, ASliceOfALockedRegionRewritesItsStoredCorners) {
  SetVoxelSize(glm::vec3(1.0f, 0.5f, 1.0f));
  m_settings.SetInt("imagingPlaneFor2DSegmentation", 1);
  m_host->transformation.box = {glm::vec3(-2.0f), glm::vec3(2.0f)};
  ShowBox(glm::vec3(-1.0f), glm::vec3(1.5f));
  // Selecting the region and locking it ties the box to a stored entry. The number 7 is the key
  // under which the script looks for the corners below.
  m_manager->SetSelectedRoiID(7);
  m_manager->SetLocked(true);
  m_manager->SetIs2DSegmentationMode(true);
  m_manager->Set2DSegmentationSlice(3);
  // Plane 1 cuts along y, where a slice is 0.5 thick. Slice 3 therefore runs from -2 + 2 * 0.5 =
  // -1 to -0.5, while x and z keep the range from -1 to 1.5.
  m_manager->Perform2DSegmentationSlice();
  EXPECT_EQ(m_manager->GetMin(), glm::vec3(-1.0f, -1.0f, -1.0f));
  EXPECT_EQ(m_manager->GetMax(), glm::vec3(1.5f, -0.5f, 1.5f));
  ProjectIO::DBAccessor database = m_host->project.GetDBAccessor();
  // The path is read while the accessor is still open; the script needs it after the project is
  // gone.
  const fs::path store = database.GetPath();
  // The store is a LevelDB database, which admits one process at a time. This accessor, the
  // manager's and the project are all released before the script opens it; a handle left open
  // would keep the lock and make the script fail.
  database.Close();
  m_manager->InjectDB(ProjectIO::DBAccessor());
  m_host->project = ProjectIO::Project();
  EXPECT_EQ(Oracle("corners " + ShellQuote(store.string()) + " 7"), "-1 -1 -1 1.5 -0.5 1.5\n");
}

// Publishing: the box with its locked rule, the surfaces and the key
// frame, once; the request is cleared.
TEST_F(RoiEditTest, APendingBoxIsPublishedOnceWithItsLockedRule) {
  struct Case {
    glm::vec3 min;
    glm::vec3 max;
    bool locked;
  };
  // The first box has its minimum at the origin and the last its maximum, and both are expected to
  // be published as unlocked. The middle one has neither corner there and is expected as locked.
  const Case cases[] = {
      {glm::vec3(0.0f), glm::vec3(1.0f), false},
      {glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(1.0f), true},
      {glm::vec3(-1.0f), glm::vec3(0.0f), false},
  };
  for (const Case& c : cases) {
    m_host->sharedRois.clear();
    m_host->meshRefreshes = m_host->keyFrames = 0;
    // As a session user the manager would also fetch shared items, which makes the order visible:
    // no take in the frame that publishes, one in the frame after.
    m_host->guest = true;  // publishing comes first, following waits
    m_manager->SetRoiBB(c.min, c.max, true);
    m_manager->SetPerformRoi(true);
    m_manager->Update(nullptr, nullptr);
    ASSERT_EQ(m_host->sharedRois.size(), 1u);
    EXPECT_EQ(m_host->sharedRois[0].min, c.min);
    EXPECT_EQ(m_host->sharedRois[0].max, c.max);
    EXPECT_EQ(m_host->sharedRois[0].locked, c.locked);
    EXPECT_FALSE(m_host->sharedRois[0].overlapping);
    EXPECT_EQ(m_host->meshRefreshes, 1);
    EXPECT_EQ(m_host->keyFrames, 1);
    EXPECT_EQ(m_host->takes, 0);
    EXPECT_FALSE(m_manager->GetPerformRoi());
    // A second frame with no request pending: the list of published boxes must not grow, and this
    // time the shared items are taken.
    m_manager->Update(nullptr, nullptr);
    EXPECT_EQ(m_host->sharedRois.size(), 1u);
    EXPECT_EQ(m_host->takes, 1);
    // The guest flag and the counter are reset here, since the next case again expects no take in
    // its first frame.
    m_host->guest = false;
    m_host->takes = 0;
  }
}

// The driver forgets the box after each traversal: every frame hands it
// the box again, and the renderer the box in its volume's unit cube.
TEST_F(RoiEditTest, TheBoxReachesTheDriverEveryFrame) {
  OctreeDriver driver;
  DenseVoxelRenderer renderer;
  // The manager keeps plain pointers to these two locals and outlives them, as it is destroyed in
  // TearDown. That is why both are set back to null at the end of the test.
  m_manager->SetOctreeDriver(&driver);
  m_manager->SetRenderer(&renderer);
  m_host->transformation.box = {glm::vec3(-2.0f), glm::vec3(2.0f)};
  OctreeDriverTestAccess access(driver);
  ShowBox(glm::vec3(-1.0f, 0.0f, 0.5f), glm::vec3(1.0f, 2.0f, 1.5f));
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    // Ending the traversal makes the driver drop its limit, which the next line confirms, so a
    // limit found after the update was set by that update. The second round shows that an
    // unchanged box is handed over again.
    access.EndTraversal();
    EXPECT_FALSE(access.RoiLimit().useRoi);
    m_manager->Update(nullptr, nullptr);
    const auto limit = access.RoiLimit();
    EXPECT_TRUE(limit.useRoi);
    EXPECT_EQ(limit.roiMin, glm::vec3(-1.0f, 0.0f, 0.5f));
    EXPECT_EQ(limit.roiMax, glm::vec3(1.0f, 2.0f, 1.5f));
  }
  // The volume is 4 units wide from -2. The box measures (2, 2, 1), which gives the scales 0.5,
  // 0.5 and 0.25, and its minimum lies (1, 2, 2.5) above the lower corner, which gives the offset
  // (0.25, 0.5, 0.625). glm stores columns, so the offset is the fourth vector.
  const glm::mat4 expected(glm::vec4(0.5f, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f, 0.5f, 0.0f, 0.0f),
                           glm::vec4(0.0f, 0.0f, 0.25f, 0.0f), glm::vec4(0.25f, 0.5f, 0.625f, 1.0f));
  EXPECT_EQ(renderer.GetRoiTransform(), expected);
  // A hidden box limits nothing.
  m_manager->SetShowRoi(false);
  // The limit from the last frame has to be cleared first; otherwise it would still be in place
  // and hide whether the update set a new one.
  access.EndTraversal();
  m_manager->Update(nullptr, nullptr);
  EXPECT_FALSE(access.RoiLimit().useRoi);
  m_manager->SetOctreeDriver(nullptr);
  m_manager->SetRenderer(nullptr);
}

}  // namespace
