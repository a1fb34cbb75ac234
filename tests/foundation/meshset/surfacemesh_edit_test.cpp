// Erasing the painted vertices of a surface on the CPU, against the numpy
// model of scripts/edit_oracle.py: kept vertices whole and in order, the
// triangles whose three corners stay, the index width, the new box; and a
// painted count that disagrees with the marks.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/meshset/surfacemesh.h"
#include "support/logcapture.h"
#include "support/stdoutcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

// Test input, apart from the SurfaceMesh under test. Indices are held as 32-bit values whatever
// the width, and are narrowed only when they are handed over as 16-bit.
struct Surface {
  int stride = 4;
  std::vector<float> words;
  std::vector<std::uint32_t> indices;
  int width = 2;  // 0: no indices
};

// `count` vertices of `stride` words, the painted bit set on `painted`.
Surface Make(int count, int stride, const std::set<int>& painted, std::vector<std::uint32_t> indices, int width) {
  Surface s;
  s.stride = stride;
  s.width = width;
  s.indices = std::move(indices);
  s.words.resize(static_cast<std::size_t>(count) * stride);
  for (int v = 0; v < count; ++v) {
    float* w = &s.words[static_cast<std::size_t>(v) * stride];
    w[0] = v * 0.5f - 3.0f;
    w[1] = static_cast<float>((v * 7) % 13);
    w[2] = -v / 7.0f;
    // The vertex number modulo 100 fills the top byte, at most 0x63, so the top bit stays free for
    // the painted mark. Vertex 5 gives 0x05010203, or 0x85010203 when painted.
    std::uint32_t normal = 0x00010203u + static_cast<std::uint32_t>(v % 100) * 0x01000000u;
    if (painted.count(v) != 0) normal |= 0x80000000u;
    // The bits are copied as they are; an assignment would convert the integer to a float value
    // and lose the mark.
    std::memcpy(&w[3], &normal, 4);
    // Each extra word names its own place and vertex, so a mixed-up copy shows: word 5 of vertex
    // 11 is 5011.
    for (int k = 4; k < stride; ++k) w[k] = static_cast<float>(k * 1000 + v);
  }
  return s;
}

// Lays a surface out as bytes for the model: four 32-bit integers (stride, vertex count, index
// count, index width), then the vertex words, then the indices. Callers give at most one index
// array; with none, both count and width are written as 0.
std::string Dump(int stride, int vertices, const float* words, int indexCount, const std::uint16_t* i16,
                 const std::uint32_t* i32) {
  std::string out;
  const int width = i32 ? 4 : (i16 ? 2 : 0);
  const std::int32_t header[4] = {stride, vertices, width ? indexCount : 0, width};
  out.append(reinterpret_cast<const char*>(header), sizeof(header));
  out.append(reinterpret_cast<const char*>(words), sizeof(float) * static_cast<std::size_t>(vertices) * stride);
  if (i32) out.append(reinterpret_cast<const char*>(i32), 4 * static_cast<std::size_t>(indexCount));
  if (i16) out.append(reinterpret_cast<const char*>(i16), 2 * static_cast<std::size_t>(indexCount));
  return out;
}

class RemovePaintedTest : public ::testing::Test {
 protected:
  // Removes with the count given (the marks' own count when negative) and
  // checks the result against the model.
  std::string Check(const std::string& name, Surface s, long count = -1) {
    SurfaceMesh surface(name);
    std::vector<std::uint16_t> i16(s.indices.begin(), s.indices.end());
    const int vertices = static_cast<int>(s.words.size() / static_cast<std::size_t>(s.stride));
    // Taken before the vertex words and indices are moved into the surface below, which leaves
    // nothing here to write.
    const std::string before =
        Dump(s.stride, vertices, s.words.data(), static_cast<int>(s.indices.size()),
             s.width == 2 ? i16.data() : nullptr, s.width == 4 ? s.indices.data() : nullptr);
    // Counts the same top bit that Make sets, so by default the surface is told the true number.
    std::uint32_t marks = 0;
    for (int v = 0; v < vertices; ++v) {
      std::uint32_t normal = 0;
      std::memcpy(&normal, &s.words[static_cast<std::size_t>(v) * s.stride + 3], 4);
      marks += (normal >> 31);
    }
    surface.SetVertices(std::move(s.words), s.stride);
    if (s.width == 4) surface.SetIndices32(std::move(s.indices));
    if (s.width == 2) surface.SetIndices16(std::move(i16));
    surface.SetPaintedVertexCount(count < 0 ? marks : static_cast<std::uint32_t>(count));
    surface.RemovePaintedVertices();
    EXPECT_EQ(surface.GetPaintedVertexCount(), 0u);
    std::string after = Dump(surface.GetStride(), surface.GetVertexCount(), surface.GetVertices(),
                             surface.GetIndexCount(), surface.GetIndices16(), surface.GetIndices32());
    const auto [low, high] = surface.GetBoundingBox();
    const float box[6] = {low.x, low.y, low.z, high.x, high.y, high.z};
    // The box goes only into the file written after the removal, as six floats behind the indices.
    after.append(reinterpret_cast<const char*>(box), sizeof(box));
    TestSupport::WriteFileBytes(m_dir.Path() / (name + ".before"), before);
    TestSupport::WriteFileBytes(m_dir.Path() / (name + ".after"), after);
    std::string output;
    const int status = TestSupport::RunCommand(
        std::string(VOXMIRA_PYTHON) + " " + ShellQuote(std::string(VOXMIRA_EDIT_ORACLE)) + " check " +
            ShellQuote((m_dir.Path() / (name + ".before")).string()) + " " +
            ShellQuote((m_dir.Path() / (name + ".after")).string()) + " 2>&1",
        &output);
    // Returning the model's own output on failure lets the caller's comparison with "ok" print the
    // reason.
    return status == 0 ? std::string("ok") : output;
  }
  TestSupport::TempDir m_dir;
};

// Joins each three successive vertices into a triangle and reverses every odd one, so that all
// wind the same way: 0 1 2, then 3 2 1. Ten vertices give 8 triangles; fewer than three give none.
std::vector<std::uint32_t> Strip(int count) {
  std::vector<std::uint32_t> indices;
  for (int t = 0; t + 2 < count; ++t) {
    const std::uint32_t a = static_cast<std::uint32_t>(t);
    if (t % 2 == 0) {
      indices.insert(indices.end(), {a, a + 1, a + 2});
    } else {
      indices.insert(indices.end(), {a + 2, a + 1, a});
    }
  }
  return indices;
}

TEST_F(RemovePaintedTest, MatchesTheModelOverATable) {
  EXPECT_EQ(Check("none", Make(10, 4, {}, Strip(10), 2)), "ok");
  // Vertex 2 takes triangles 0 to 2 with it and vertex 5 takes 3 to 5, so 6 of the 24 indices
  // remain. Vertices 3 and 4 are left without a triangle.
  EXPECT_EQ(Check("two", Make(10, 4, {2, 5}, Strip(10), 2)), "ok");
  EXPECT_EQ(Check("first_last", Make(10, 4, {0, 9}, Strip(10), 4)), "ok");
  EXPECT_EQ(Check("stride7", Make(12, 7, {1, 4, 11}, Strip(12), 2)), "ok");
  EXPECT_EQ(Check("noindices", Make(6, 5, {3}, {}, 0)), "ok");
  // Every vertex painted: nothing left, the empty box.
  EXPECT_EQ(Check("all", Make(6, 4, {0, 1, 2, 3, 4, 5}, Strip(6), 2)), "ok");
}

TEST_F(RemovePaintedTest, OnePaintedCornerRemovesItsTriangleAndKeepsTheOtherTwoVertices) {
  SurfaceMesh surface("corner");
  // The second triangle has the painted corner 3. Its other corners, 1 and 2, carry no mark and
  // stay.
  Surface s = Make(4, 4, {3}, {0, 1, 2, 1, 2, 3}, 2);
  std::vector<std::uint16_t> i16(s.indices.begin(), s.indices.end());
  surface.SetVertices(std::move(s.words), 4);
  surface.SetIndices16(std::move(i16));
  surface.SetPaintedVertexCount(1);
  surface.RemovePaintedVertices();
  ASSERT_EQ(surface.GetVertexCount(), 3);
  ASSERT_EQ(surface.GetIndexCount(), 3);
  EXPECT_EQ(std::vector<std::uint16_t>(surface.GetIndices16(), surface.GetIndices16() + 3),
            (std::vector<std::uint16_t>{0, 1, 2}));
  EXPECT_EQ(Check("corner", Make(4, 4, {3}, {0, 1, 2, 1, 2, 3}, 2)), "ok");
}

TEST_F(RemovePaintedTest, AWideSurfaceLeftWithFewerVerticesComesOut16Bit) {
  std::set<int> painted;
  // Marks 0, 7, 14 and so on, which leaves 60000 vertices, few enough for 16-bit indices.
  for (int v = 0; v < 70000; v += 7) painted.insert(v);
  ASSERT_EQ(painted.size(), 10000u);
  std::vector<std::uint32_t> indices = Strip(70000);
  // A triangle reaching across the whole surface. Only its middle corner, 0, is painted, so a
  // check that looked at the first or last corner alone would keep it.
  indices.insert(indices.end(), {69999, 0, 35001});
  EXPECT_EQ(Check("wide", Make(70000, 4, painted, indices, 4)), "ok");
  // 65536 left stays 32-bit.
  std::set<int> few;
  // Paints 4464 vertices, which leaves exactly 65536. The highest index, 65535, would still fit in
  // 16 bits, so this pins the width at the boundary itself.
  for (int v = 0; v < 70000 - 65536; ++v) few.insert(v * 3);
  EXPECT_EQ(Check("wide_kept", Make(70000, 4, few, Strip(70000), 4)), "ok");
}

TEST_F(RemovePaintedTest, ACountThatDisagreesWithTheMarksIsReportedAndTheMarksDecide) {
  // Three marked; the pass said five (sized from it, the kept seven would
  // not fit in five) and then one.
  for (const long count : {5L, 1L}) {
    SCOPED_TRACE(count);
    TestSupport::LogCapture log;
    std::string checked;
    {
      // The assertion's box is echoed on standard output.
      TestSupport::StdoutCapture out;
      // The wrong count replaces the one Check would work out. With 5 the room would be two
      // vertices short of the seven kept; with 1 it would be two too many.
      checked = Check("mismatch" + std::to_string(count), Make(10, 4, {1, 4, 8}, Strip(10), 2), count);
    }
    // The model sees only the marks, never the count given, so agreement means the marks decided.
    EXPECT_EQ(checked, "ok");
    // One warning line (the box echoes it too).
    EXPECT_EQ(log.Count("W: Raw buffer size is wrong. 3, " + std::to_string(count)), 1u) << log.Text();
    // The failed assertion is logged by its text, and the removal still runs to its end.
    EXPECT_TRUE(log.Has("maskedCount == m_paintedVertexCount")) << log.Text();
  }
}

}  // namespace
