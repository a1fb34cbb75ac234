// Closing pending vertices into index lists and records, persistence across
// Clear(true), colour packing, and the clip-plane count held to what the
// renderer and the caller really have. No context needed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "geometryrenderer/geometryrenderer.h"

namespace {

using Indices = std::vector<std::uint32_t>;

// Leaves the new vertices pending, so the caller must close them with one of the End methods. The
// x coordinate restarts at 0 in every call, which means two runs can hold equal positions and only
// the indices tell them apart.
void AddVertices(GeometryRenderer& renderer, int count) {
  for (int i = 0; i < count; ++i) {
    renderer.AddVertex(glm::vec3(static_cast<float>(i), 0.0f, 0.0f), 0.1f, glm::ivec3(255, 255, 255));
  }
}

// One scenario and the complete lists it must produce. An empty list is an expectation too: it
// says that kind received nothing. pendingStart is the index of the first vertex that no close has
// consumed yet.
struct ListCase {
  const char* name;
  std::function<void(GeometryRenderer&)> build;
  Indices points, lines, cylinders, spheres, tubes;
  std::int32_t pendingStart;
};

// A run closed as lines, cylinders or tubes gives index pairs in which neighbouring segments share
// a vertex, while points and spheres give one index per vertex. Two points followed by three
// cylinder vertices therefore give points 0, 1 and cylinder pairs 2-3 and 3-4, with 5 as the next
// pending index.
TEST(GeometryRendererListsTest, ClosingBuildsTheIndexListsOfEachKind) {
  const std::vector<ListCase> cases = {
      {"ten vertices as lines make nine segments",
       [](GeometryRenderer& r) { AddVertices(r, 10); r.EndLines(); },
       {}, {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9}, {}, {}, {}, 10},
      {"one vertex as lines adds nothing but is consumed",
       [](GeometryRenderer& r) { AddVertices(r, 1); r.EndLines(); }, {}, {}, {}, {}, {}, 1},
      {"points after lines on the same run add nothing",
       [](GeometryRenderer& r) { AddVertices(r, 3); r.EndLines(); r.EndPoints(); },
       {}, {0, 1, 1, 2}, {}, {}, {}, 3},
      {"a second run starts after the first",
       [](GeometryRenderer& r) { AddVertices(r, 2); r.EndPoints(); AddVertices(r, 3); r.EndCylinders(); },
       {0, 1}, {}, {2, 3, 3, 4}, {}, {}, 5},
      {"lines with points",
       [](GeometryRenderer& r) { AddVertices(r, 3); r.EndLinesWithPoints(); },
       {0, 1, 2}, {0, 1, 1, 2}, {}, {}, {}, 3},
      {"spheres and tubes",
       [](GeometryRenderer& r) { AddVertices(r, 3); r.EndSpheresAndTubes(); },
       {}, {}, {}, {0, 1, 2}, {0, 1, 1, 2}, 3},
      {"spheres then tubes",
       [](GeometryRenderer& r) { AddVertices(r, 2); r.EndSpheres(); AddVertices(r, 2); r.EndTubes(); },
       {}, {}, {}, {0, 1}, {2, 3}, 4},
      {"closing with nothing pending adds nothing",
       [](GeometryRenderer& r) { r.EndLinesWithPoints(); r.EndSpheresAndTubes(); r.EndPoints(); },
       {}, {}, {}, {}, {}, 0},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Indices are absolute positions in the renderer's vertex list, so the expected numbers hold
    // only when each case starts from an empty renderer.
    GeometryRenderer renderer;
    c.build(renderer);
    EXPECT_EQ(renderer.GetPointIndices(), c.points);
    EXPECT_EQ(renderer.GetLineIndices(), c.lines);
    EXPECT_EQ(renderer.GetCylinderIndices(), c.cylinders);
    EXPECT_EQ(renderer.GetSphereIndices(), c.spheres);
    EXPECT_EQ(renderer.GetTubeIndices(), c.tubes);
    // The start moves even when a close adds no index. A single vertex closed as lines forms no
    // segment, yet the start goes from 0 to 1, so that vertex can't become the first end of the
    // next run.
    EXPECT_EQ(renderer.GetPendingStart(), c.pendingStart);
  }
}

// Changing the current texture and rectangle must not reach back into records that are already
// closed. The two corner arguments are stored joined, so (1, 2) and (3, 4) come back as the
// rectangle (1, 2, 3, 4).
TEST(GeometryRendererListsTest, RecordsCarryTheTextureAndRectangleSetWhenClosed) {
  GeometryRenderer renderer;
  const VF::TexturePtr first = std::make_shared<VF::Texture>();
  const VF::TexturePtr second = std::make_shared<VF::Texture>();
  renderer.SetBillboardTexture(first, glm::ivec2(1, 2), glm::ivec2(3, 4));
  AddVertices(renderer, 2);
  renderer.EndBillboards();
  renderer.SetBillboardTexture(second, glm::ivec2(5, 6), glm::ivec2(7, 8));
  AddVertices(renderer, 3);
  // The argument comes back as ignoreDepth on the record.
  renderer.EndAlphaPlanes(1);
  AddVertices(renderer, 3);
  renderer.EndRoundedPlanes();

  ASSERT_EQ(renderer.GetBillboards().size(), 2u);
  EXPECT_EQ(renderer.GetBillboards()[1].texture, first);
  EXPECT_EQ(renderer.GetBillboards()[1].rectangle, glm::ivec4(1, 2, 3, 4));
  // The vertex field indexes the whole vertex list, not the run. Billboards take vertices 0 to 1,
  // alpha planes 2 to 4 and rounded planes start at 5, which is why the third alpha plane refers
  // to vertex 4.
  EXPECT_EQ(renderer.GetBillboards()[1].vertex, 1);
  ASSERT_EQ(renderer.GetAlphaPlanes().size(), 3u);
  EXPECT_EQ(renderer.GetAlphaPlanes()[0].ignoreDepth, 1);
  EXPECT_EQ(renderer.GetAlphaPlanes()[2].vertex, 4);
  EXPECT_EQ(renderer.GetAlphaPlanes()[2].rectangle, glm::ivec4(5, 6, 7, 8));
  ASSERT_EQ(renderer.GetRoundedPlanes().size(), 3u);
  EXPECT_EQ(renderer.GetRoundedPlanes()[0].vertex, 5);
  // Records hold their own reference: clearing lets it go.
  EXPECT_EQ(first.use_count(), 3);
  // Before this call the three references to the first texture are the local pointer and the two
  // billboard records, since the renderer's current texture has moved on to the second one.
  // Dropping the records leaves only the local pointer.
  renderer.Clear(false);
  EXPECT_EQ(first.use_count(), 1);
  EXPECT_EQ(second.use_count(), 2);  // still the current texture
}

// Boxes have their own mark, separate from the pending start of vertices. EndBoxes adds the boxes
// from the mark up to the newest and moves the mark there, so closing again without a new box must
// add nothing.
TEST(GeometryRendererListsTest, BoxesAreClosedFromTheBoxMark) {
  GeometryRenderer renderer;
  renderer.AddBox(glm::mat4(1.0f), glm::ivec3(1, 2, 3));
  renderer.AddBox(glm::mat4(2.0f), glm::ivec4(4, 5, 6, 7));
  renderer.EndBoxes();
  renderer.AddBox(glm::mat4(3.0f), glm::ivec3(0, 0, 0));
  renderer.EndBoxes();
  renderer.EndBoxes();
  EXPECT_EQ(renderer.GetBoxIndices(), (Indices{0, 1, 2}));
  EXPECT_EQ(renderer.GetBoxMark(), 3);
  // A three-component colour gets alpha 255; a four-component one keeps the alpha it was given,
  // here 7.
  EXPECT_EQ(renderer.GetBoxes()[0].colour[3], 255);
  EXPECT_EQ(renderer.GetBoxes()[1].colour[3], 7);
  renderer.Clear(true);
  EXPECT_TRUE(renderer.GetBoxes().empty());
  EXPECT_TRUE(renderer.GetBoxIndices().empty());
  // The mark has to fall back together with the list. If it stayed at 3, the next box would get
  // index 0, lie before the mark and never be closed.
  EXPECT_EQ(renderer.GetBoxMark(), 0);
}

// Colour components wrap to a byte instead of being clamped: 263 becomes 7, -1 becomes 255 and 300
// becomes 44.
TEST(GeometryRendererListsTest, ColoursKeepTheirLowEightBitsAndThePackedLayout) {
  GeometryRenderer renderer;
  renderer.AddVertex(glm::vec3(1.5f, -2.0f, 3.25f), 0.5f, glm::ivec4(256 + 7, -1, 300, 128));
  renderer.AddVertex(glm::vec3(0.0f), 0.0f, glm::ivec3(1, 2, 3));
  // The bytes OpenGL reads with stride 20.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(renderer.GetVertices().data());
  // Copying the floats out avoids reading them through a byte pointer, which would break the
  // aliasing rules. The 16 bytes are x, y, z and size, and the four colour bytes follow directly.
  float position[4];
  std::memcpy(position, bytes, 16);
  EXPECT_EQ(position[0], 1.5f);
  EXPECT_EQ(position[2], 3.25f);
  EXPECT_EQ(position[3], 0.5f);
  EXPECT_EQ(bytes[16], 7);
  EXPECT_EQ(bytes[17], 255);
  EXPECT_EQ(bytes[18], 300 & 0xFF);
  EXPECT_EQ(bytes[19], 128);
  // The second vertex begins at byte 20, so its colour sits at bytes 36 to 39. Padding or an extra
  // field in the vertex struct would shift these and break the stride.
  EXPECT_EQ(bytes[20 + 16], 1);
  EXPECT_EQ(bytes[20 + 19], 255);
}

// MarkPersistent covers what is closed when it is called: three vertices with their sphere and
// tube indices. The lines, points and box that follow are not part of it.
TEST(GeometryRendererListsTest, PersistentSkeletonSurvivesClearTrueOnly) {
  GeometryRenderer renderer;
  renderer.AddVertex(glm::vec3(1.0f), 1.0f, glm::ivec3(10, 20, 30));
  renderer.AddVertex(glm::vec3(2.0f), 2.0f, glm::ivec3(10, 20, 30));
  renderer.AddVertex(glm::vec3(3.0f), 3.0f, glm::ivec3(10, 20, 30));
  renderer.EndSpheresAndTubes();
  renderer.MarkPersistent();
  AddVertices(renderer, 4);
  renderer.EndLinesWithPoints();
  renderer.AddBox(glm::mat4(1.0f), glm::ivec3(0, 0, 0));
  renderer.EndBoxes();

  renderer.Clear(true);
  EXPECT_EQ(renderer.GetSphereIndices(), (Indices{0, 1, 2}));
  EXPECT_EQ(renderer.GetTubeIndices(), (Indices{0, 1, 1, 2}));
  // Clear(true) empties the later index lists but keeps the whole vertex list, three skeleton
  // vertices plus four others. New vertices therefore start at 7, and the next line is 7-8 rather
  // than 3-4.
  ASSERT_EQ(renderer.GetVertices().size(), 7u);
  EXPECT_EQ(renderer.GetVertices()[2].position, glm::vec3(3.0f));
  EXPECT_EQ(renderer.GetVertices()[2].size, 3.0f);
  EXPECT_TRUE(renderer.GetPointIndices().empty());
  EXPECT_TRUE(renderer.GetLineIndices().empty());
  EXPECT_TRUE(renderer.GetBoxIndices().empty());
  EXPECT_EQ(renderer.GetPendingStart(), 7);
  AddVertices(renderer, 2);
  renderer.EndLines();
  EXPECT_EQ(renderer.GetLineIndices(), (Indices{7, 8}));

  // Kept again by a second Clear(true), gone after Clear(false).
  renderer.Clear(true);
  EXPECT_EQ(renderer.GetSphereIndices().size(), 3u);
  renderer.Clear(false);
  EXPECT_TRUE(renderer.GetSphereIndices().empty());
  EXPECT_TRUE(renderer.GetTubeIndices().empty());
  EXPECT_TRUE(renderer.GetVertices().empty());
  EXPECT_EQ(renderer.GetPendingStart(), 0);
  // Gone for good: a later Clear(true) keeps nothing of it.
  AddVertices(renderer, 2);
  renderer.EndPoints();
  // If Clear(false) had dropped the lists but left the persistent mark set, this call would keep
  // vertices again. Empty lists show that the mark went too.
  renderer.Clear(true);
  EXPECT_TRUE(renderer.GetSphereIndices().empty());
  EXPECT_TRUE(renderer.GetVertices().empty());
  EXPECT_EQ(renderer.GetPendingStart(), 0);
}

// The accepted count is limited below by 0 and above by both the capacity and the number of planes
// passed. An empty vector lifts the second limit, because it means the planes stay as they are: a
// count of 4 stays 4, while 40 is still cut to the capacity of 10.
TEST(GeometryRendererListsTest, ClipPlaneCountIsHeldToCapacityAndToThePlanesGiven) {
  const std::vector<glm::vec4> ten(10, glm::vec4(1.0f, 2.0f, 3.0f, 4.0f));
  struct Case {
    const char* name;
    int capacity;
    std::vector<glm::vec4> planes;
    int count;
    int expected;
  };
  const std::vector<Case> cases = {
      {"five of ten", 10, ten, 5, 5},
      {"all ten", 10, ten, 10, 10},
      {"above capacity is clamped", 10, ten, 11, 10},
      {"the core renderer has no room", 0, ten, 3, 0},
      {"negative is none", 10, ten, -2, 0},
      {"fewer planes than the count", 10, {glm::vec4(1.0f), glm::vec4(2.0f)}, 6, 2},
      {"empty vector sets only the count", 10, {}, 4, 4},
      {"empty vector, count above capacity", 10, {}, 40, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeometryRenderer renderer(c.capacity);
    renderer.SetClipPlanes(c.planes, c.count);
    EXPECT_EQ(renderer.GetClipPlaneCount(), c.expected);
    // The storage has the size of the capacity whatever count is set, so planes beyond the count
    // exist but are not in use.
    EXPECT_EQ(renderer.GetClipPlanes().size(), static_cast<std::size_t>(c.capacity));
    // The cases with an empty vector expect a count above zero yet have no planes to compare with,
    // so the loop must skip them.
    for (int i = 0; i < c.expected && !c.planes.empty(); ++i) EXPECT_EQ(renderer.GetClipPlanes()[i], c.planes[i]);
    renderer.ClearClipPlanes();
    EXPECT_EQ(renderer.GetClipPlaneCount(), 0);
  }
  // Planes given earlier stay when only the count changes.
  GeometryRenderer renderer(10);
  renderer.SetClipPlanes({glm::vec4(9.0f)}, 1);
  // The count may grow past the number of planes given earlier. It goes from 1 to 3 here and plane
  // 0 must keep its value.
  renderer.SetClipPlanes({}, 3);
  EXPECT_EQ(renderer.GetClipPlanes()[0], glm::vec4(9.0f));
  EXPECT_EQ(renderer.GetClipPlaneCount(), 3);
}

TEST(GeometryRendererListsTest, DrawingWithoutProgramsDoesNothing) {
  // Before LoadShaders (no context) a draw must neither crash nor call GL.
  GeometryRenderer renderer;
  AddVertices(renderer, 3);
  renderer.EndLines();
  VF::Camera camera;
  // Neither a real camera nor a null one may matter while there are no programs.
  renderer.Draw(&camera);
  renderer.Draw(nullptr);
  // Drawing does not consume the lists: three vertices closed as lines still give their two
  // segments, four indices.
  EXPECT_EQ(renderer.GetLineIndices().size(), 4u);
}

}  // namespace
