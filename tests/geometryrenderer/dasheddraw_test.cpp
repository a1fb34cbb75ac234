// Dashed lines and box edges against scripts/dashed_model.py, a float32
// model of them: the renderer's vertices and line strips and the collector's
// outgoing text (one group per strip, announced before the renderer closes
// it: a strip the renderer had already closed leaves an empty group), for a
// table of lines, solid and dashed boxes, moved boxes against numpy's
// product, and the dashes that cannot advance or would be too many, each
// first drawn in a child with a time bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "floatbits.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "support/childprocess.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"

namespace {

using GeometryTests::Bits;

const float k_nan = std::numeric_limits<float>::quiet_NaN();
const float k_inf = std::numeric_limits<float>::infinity();

struct LineCase {
  std::string name;
  glm::vec3 from, to;
  float dash;
  float width;
  glm::ivec4 colour;
};

struct BoxCase {
  std::string name;
  glm::vec3 min, max;
  glm::mat4 transform;
  float dash;
  float width;
  glm::ivec4 colour;
};

std::uint32_t BitsOf(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

std::string Name(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

void Floats(std::ostringstream& out, const float* values, int count) {
  for (int i = 0; i < count; ++i) out << ' ' << Bits(values[i]);
}

// The rotating, scaling and translating transform of the moved boxes.
glm::mat4 Moved() {
  return glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, -1.2f, 2.0f)) *
         glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f))) *
         glm::scale(glm::mat4(1.0f), glm::vec3(2.0f, 0.5f, 1.5f));
}

// The identity with another fourth row (entries [c][3]).
glm::mat4 LastRow(const glm::vec4& row) {
  glm::mat4 m(1.0f);
  for (int c = 0; c < 4; ++c) m[c][3] = row[c];
  return m;
}

class DashedDrawTest : public ::testing::Test {
 protected:
  GeometryRenderer& Renderer() { return *Core().GetGeometryRenderer(); }
  UserGeometrySync& Sync() { return *Core().GetUserGeometrySync(); }
  // Made on first use, so that a test forks before the core's threads
  // (its sound decoder's) start.
  TestSupport::SessionCore& Core() {
    if (!m_core) {
      m_core.emplace();
      m_core->AddGeometrySync(/*shaders=*/false);
    }
    return *m_core;
  }

  // A fresh frame: nothing pending, no line, an empty outgoing text.
  void Begin() {
    Renderer().Clear(false);
    Sync().Send();
  }

  void Draw(const LineCase& c) {
    Begin();
    Renderer().DrawDashedLine(Sync(), c.from, c.to, c.dash, c.width, c.colour);
  }
  void Draw(const BoxCase& c) {
    Begin();
    Renderer().DrawDashedBox(Sync(), c.min, c.max, c.transform, c.dash, c.width, c.colour);
  }

  // What was drawn, in the model's input form.
  void DumpDrawn(std::ostringstream& out) {
    for (const GeometryVertex& v : Renderer().GetVertices()) {
      out << 'V';
      const float f[4] = {v.position.x, v.position.y, v.position.z, v.size};
      Floats(out, f, 4);
      for (int i = 0; i < 4; ++i) out << ' ' << int(v.colour[i]);
      out << '\n';
    }
    out << 'L';
    for (std::uint32_t index : Renderer().GetLineIndices()) out << ' ' << index;
    out << "\nTEXT " << Sync().GetOutgoing() << "\nEND\n";
  }
  void Add(std::ostringstream& out, const LineCase& c) {
    Draw(c);
    out << "CASE line " << Name(c.name) << "\nP";
    const float f[8] = {c.from.x, c.from.y, c.from.z, c.to.x, c.to.y, c.to.z, c.dash, c.width};
    Floats(out, f, 8);
    out << ' ' << c.colour.x << ' ' << c.colour.y << ' ' << c.colour.z << ' ' << c.colour.w << '\n';
    DumpDrawn(out);
  }
  void Add(std::ostringstream& out, const BoxCase& c) {
    Draw(c);
    out << "CASE box " << Name(c.name) << "\nP";
    const float corners[6] = {c.min.x, c.min.y, c.min.z, c.max.x, c.max.y, c.max.z};
    Floats(out, corners, 6);
    for (int column = 0; column < 4; ++column) Floats(out, &c.transform[column][0], 4);
    const float rest[2] = {c.dash, c.width};
    Floats(out, rest, 2);
    out << ' ' << c.colour.x << ' ' << c.colour.y << ' ' << c.colour.z << ' ' << c.colour.w << '\n';
    DumpDrawn(out);
  }

  // The model's verdict on the dump: empty when it agrees.
  static std::string Model(const std::string& dump) {
    TestSupport::TempDir dir;
    TestSupport::WriteFileBytes(dir / "dump.txt", dump);
    std::string output;
    const int status = TestSupport::RunCommand(
        std::string(VOXMIRA_PYTHON) + " " +
            TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/dashed_model.py") + " compare " +
            TestSupport::ShellQuote((dir / "dump.txt").string()) + " 2>&1",
        &output);
    if (status != 0 && output.empty()) return "the model exited with " + std::to_string(status);
    return status == 0 ? std::string() : output;
  }

  std::optional<TestSupport::SessionCore> m_core;
};

// A line of 2.5 and one of 2 with dashes of 1, spelled out.
TEST_F(DashedDrawTest, ALineOfTwoAndAHalfHasTwoDashesAndOneOfTwoOnlyTheFirst) {
  const glm::ivec4 colour(10, 20, 30, 40);
  Draw(LineCase{"2.5", glm::vec3(0.0f), glm::vec3(2.5f, 0.0f, 0.0f), 1.0f, 0.01f, colour});
  std::vector<float> xs;
  for (const GeometryVertex& v : Renderer().GetVertices()) xs.push_back(v.position.x);
  EXPECT_EQ(xs, (std::vector<float>{0.0f, 1.0f, 2.0f, 2.5f}));
  EXPECT_EQ(Renderer().GetLineIndices(), (std::vector<std::uint32_t>{0, 1, 2, 3}));

  Draw(LineCase{"2", glm::vec3(0.0f), glm::vec3(2.0f, 0.0f, 0.0f), 1.0f, 0.01f, colour});
  xs.clear();
  for (const GeometryVertex& v : Renderer().GetVertices()) xs.push_back(v.position.x);
  EXPECT_EQ(xs, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(Sync().GetOutgoing(), "0.000,0.000,0.000,0.010,10,20,30,40;1.000,0.000,0.000,0.010,10,20,30,40;l:");
}

// Lengths, dash lengths and directions (along the axes, both ways, and
// oblique), from a point off the origin; colours beyond a byte.
TEST_F(DashedDrawTest, LinesOfATableAreTheModelsDashes) {
  const float lengths[] = {0.05f, 1.0f, 2.0f, 2.5f, 3.7f, 10.0f, 123.4f};
  const float dashes[] = {0.02f, 0.3f, 1.0f, 4.0f, 200.0f};
  const glm::vec3 directions[] = {glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, -1.0f, 0.0f),
                                  glm::vec3(0.0f, 0.0f, 1.0f), glm::normalize(glm::vec3(1.0f, 2.0f, -3.0f)),
                                  glm::normalize(glm::vec3(-0.3f, 0.8f, 0.52f))};
  const glm::ivec4 colours[] = {glm::ivec4(255, 0, 0, 255), glm::ivec4(300, -1, 128, 511)};
  const glm::vec3 from(1.5f, -2.0f, 0.25f);
  std::ostringstream dump;
  int n = 0;
  for (float length : lengths) {
    for (float dash : dashes) {
      for (const glm::vec3& direction : directions) {
        const std::string name = "length " + std::to_string(length) + " dash " + std::to_string(dash) +
                                 " direction " + std::to_string(n % 5);
        Add(dump, LineCase{name, from, from + direction * length, dash, 0.002f * (1 + n % 3), colours[n % 2]});
        ++n;
      }
    }
  }
  EXPECT_EQ(Model(dump.str()), "");
}

TEST_F(DashedDrawTest, ASolidBoxIsSixteenVerticesInFourStrips) {
  const glm::vec3 lo(-1.0f, -2.0f, -3.0f);
  const glm::vec3 hi(4.0f, 5.0f, 6.0f);
  std::ostringstream dump;
  for (const float dash : {-1.0f, 0.0f, -0.0f, k_nan, -k_inf}) {
    SCOPED_TRACE(dash);
    const BoxCase box{"solid, dash " + std::to_string(dash), lo, hi, glm::mat4(1.0f), dash, 0.004f,
                      glm::ivec4(1, 2, 3, 4)};
    Draw(box);
    EXPECT_EQ(Renderer().GetVertices().size(), 16u);
    // Nine segments in the first strip, one in each of the others.
    EXPECT_EQ(Renderer().GetLineIndices().size(), 2u * 12u);
    Add(dump, box);
  }
  Add(dump, BoxCase{"solid, corners given the other way", hi, lo, glm::mat4(1.0f), -1.0f, 0.5f,
                    glm::ivec4(255, 255, 255, 255)});
  Add(dump, BoxCase{"solid, flat", glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(1.0f, 1.0f, 1.0f), glm::mat4(1.0f), 0.0f,
                    0.1f, glm::ivec4(-7, 256, 9, 1000)});
  EXPECT_EQ(Model(dump.str()), "");
}

// Every edge starts its own pattern at its first corner: a dash length that
// does not divide the edges makes each edge's last dash a different piece.
TEST_F(DashedDrawTest, ADashedBoxDashesEachOfItsTwelveEdgesFromItsFirstCorner) {
  std::ostringstream dump;
  const BoxCase box{"dashed 0.7", glm::vec3(0.0f), glm::vec3(2.0f, 3.0f, 1.5f), glm::mat4(1.0f), 0.7f, 0.01f,
                    glm::ivec4(0, 200, 100, 255)};
  Draw(box);
  // Edges of 2, 3 and 1.5 (four each) with dashes and gaps of 0.7: 2, 3
  // and 2 dashes of two vertices.
  EXPECT_EQ(Renderer().GetVertices().size(), 4u * 2u * (2 + 3 + 2));
  Add(dump, box);
  Add(dump, BoxCase{"dashed longer than the box", glm::vec3(-1.0f), glm::vec3(1.0f), glm::mat4(1.0f), 5.0f, 0.01f,
                    glm::ivec4(9, 9, 9, 9)});
  Add(dump, BoxCase{"dashed 1e-4 on a small box", glm::vec3(0.0f), glm::vec3(0.3f, 0.2f, 0.1f), glm::mat4(1.0f),
                    1e-4f, 0.001f, glm::ivec4(1, 1, 1, 1)});
  Add(dump, BoxCase{"dashed infinitely: each edge solid", glm::vec3(0.0f), glm::vec3(1.0f), glm::mat4(1.0f), k_inf,
                    0.01f, glm::ivec4(1, 2, 3, 4)});
  EXPECT_EQ(Model(dump.str()), "");
}

// The identity is not multiplied: a corner at negative zero stays negative
// zero, as no product (which would give positive zero) is taken. A
// transform that differs only in its fourth row moves nothing: that row is
// not used, and nothing is divided by w (0 or NaN there).
TEST_F(DashedDrawTest, TheIdentityAndATransformDifferingInTheLastRowGiveTheSameCorners) {
  const glm::vec3 lo(-0.0f, -0.0f, -0.0f);
  const glm::vec3 hi(1.0f, 2.0f, 3.0f);
  for (const float dash : {-1.0f, 0.4f}) {
    SCOPED_TRACE(dash);
    Draw(BoxCase{"identity", lo, hi, glm::mat4(1.0f), dash, 0.01f, glm::ivec4(255)});
    const std::vector<GeometryVertex> identity = Renderer().GetVertices();
    ASSERT_FALSE(identity.empty());
    // A solid box's strips start at the corner itself; a dash starts at
    // the corner plus a direction times 0, which is positive zero anyway.
    if (dash < 0.0f) EXPECT_EQ(BitsOf(identity[0].position.x), 0x80000000u) << "the identity was multiplied";
    for (const glm::vec4& row : {glm::vec4(0.0f), glm::vec4(k_nan), glm::vec4(1e30f, -2.0f, 3.0f, 7.0f),
                                 glm::vec4(0.0f, 0.0f, 0.0f, 2.0f)}) {
      Draw(BoxCase{"last row", lo, hi, LastRow(row), dash, 0.01f, glm::ivec4(255)});
      const std::vector<GeometryVertex>& moved = Renderer().GetVertices();
      ASSERT_EQ(moved.size(), identity.size());
      for (std::size_t i = 0; i < moved.size(); ++i)
        ASSERT_EQ(moved[i].position, identity[i].position) << "vertex " << i << " with last row " << row.x;
      EXPECT_EQ(BitsOf(moved[0].position.x), 0u) << "a transform other than the identity was not applied";
      EXPECT_EQ(Sync().GetOutgoing().find("nan"), std::string::npos) << "something was divided by w";
    }
  }
}

TEST_F(DashedDrawTest, AMovedBoxHasNumpysCorners) {
  std::ostringstream dump;
  Add(dump, BoxCase{"moved solid", glm::vec3(-0.5f, 0.0f, 0.25f), glm::vec3(0.5f, 1.0f, 1.0f), Moved(), -1.0f, 0.02f,
                    glm::ivec4(12, 34, 56, 78)});
  Add(dump, BoxCase{"moved dashed", glm::vec3(-0.5f, 0.0f, 0.25f), glm::vec3(0.5f, 1.0f, 1.0f), Moved(), 0.15f,
                    0.02f, glm::ivec4(12, 34, 56, 78)});
  Add(dump, BoxCase{"translated only", glm::vec3(1.0f), glm::vec3(2.0f),
                    glm::translate(glm::mat4(1.0f), glm::vec3(-3.0f, 4.0f, 0.5f)), 0.0f, 0.02f, glm::ivec4(1)});
  EXPECT_EQ(Model(dump.str()), "");
}

// The renderer's close comes after the collector's: each group of the
// outgoing text holds its strip's vertices, none is empty.
TEST_F(DashedDrawTest, EveryStripIsAnnouncedBeforeTheRendererClosesIt) {
  Draw(BoxCase{"dashed", glm::vec3(0.0f), glm::vec3(1.0f), glm::mat4(1.0f), 0.3f, 0.01f, glm::ivec4(5, 6, 7, 8)});
  const std::string& text = Sync().GetOutgoing();
  EXPECT_EQ(text.find(";l:l:"), std::string::npos);
  EXPECT_NE(text.rfind("0.000,0.000,0.000,0.010,5,6,7,8;0.300,0.000,0.000,0.010,5,6,7,8;l:", 0), std::string::npos)
      << text.substr(0, 200);
  // The model reads every group of every drawing above and below; this one
  // adds a box and lines drawn after other pending geometry was closed.
  std::ostringstream dump;
  Add(dump, BoxCase{"dashed", glm::vec3(0.0f), glm::vec3(1.0f), glm::mat4(1.0f), 0.3f, 0.01f, glm::ivec4(5, 6, 7, 8)});
  Add(dump, LineCase{"one dash", glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 0.5f), 1.0f, 0.01f, glm::ivec4(1, 2, 3, 4)});
  EXPECT_EQ(Model(dump.str()), "");
}

// Dashes that never advance (0, negative, NaN), infinite ones, dashes so
// short that a line would be millions of them, lines without a length or
// direction. Each is first drawn in a child bound to 20 s, so that a line
// that never ends fails here instead of hanging the run; then against the
// model, which draws a dash that is not positive and finite as the whole
// line and caps the dashes at 10,000.
TEST_F(DashedDrawTest, DegenerateDashesAndLinesEndAndAreCapped) {
  const glm::vec3 a(0.5f, -0.25f, 1.0f);
  const glm::vec3 b(0.5f, 0.75f, 1.0f);
  const glm::ivec4 colour(201, 99, 3, 255);
  const std::vector<LineCase> lines = {
      {"dash 0", a, b, 0.0f, 0.01f, colour},
      {"dash -0", a, b, -0.0f, 0.01f, colour},
      {"dash negative", a, b, -0.1f, 0.01f, colour},
      {"dash NaN", a, b, k_nan, 0.01f, colour},
      {"dash +inf", a, b, k_inf, 0.01f, colour},
      {"dash -inf", a, b, -k_inf, 0.01f, colour},
      {"dash 1e-30", a, b, 1e-30f, 0.01f, colour},
      {"dash denormal", a, b, std::numeric_limits<float>::denorm_min(), 0.01f, colour},
      {"dash of a 19,999th: lengthened", a, b, 1.0f / 19999.0f, 0.01f, colour},
      {"dash of a 9,999th: as given", a, b, 1.0f / 9999.0f, 0.01f, colour},
      {"coincident ends", a, a, 0.1f, 0.01f, colour},
      {"coincident ends, dash NaN", a, a, k_nan, 0.01f, colour},
      {"NaN from", glm::vec3(k_nan, 0.0f, 0.0f), b, 0.1f, 0.01f, colour},
      {"NaN to", a, glm::vec3(0.0f, k_nan, 0.0f), 0.1f, 0.01f, colour},
      {"infinite to", a, glm::vec3(k_inf, 0.0f, 0.0f), 0.1f, 0.01f, colour},
      {"a line of 1e30, dash 1e-3", glm::vec3(0.0f), glm::vec3(1e30f, 0.0f, 0.0f), 1e-3f, 0.01f, colour},
      {"a line of 1e30 obliquely, dash 1e-3", glm::vec3(-1e30f, 2e29f, 0.0f), glm::vec3(1e30f, -3e29f, 5e29f), 1e-3f,
       0.01f, colour},
      {"a line of 1e-30, dash 1e-3", glm::vec3(0.0f), glm::vec3(0.0f, 1e-30f, 0.0f), 1e-3f, 0.01f, colour},
  };
  for (const LineCase& line : lines) {
    const TestSupport::ForkRun run = TestSupport::RunForked(
        [&line] {
          GeometryRenderer renderer(0);
          UserGeometrySync collector;
          renderer.DrawDashedLine(collector, line.from, line.to, line.dash, line.width, line.colour);
          const std::size_t n = renderer.GetVertices().size();
          return n >= 2u && n <= 2u * GeometryRenderer::k_maxDashes ? 0 : 1;
        },
        20);
    ASSERT_TRUE(run.exited && run.code == 0) << line.name << ": " << run.Describe();
  }
  std::ostringstream dump;
  for (const LineCase& line : lines) {
    SCOPED_TRACE(line.name);
    Add(dump, line);
    const std::vector<GeometryVertex>& v = Renderer().GetVertices();
    ASSERT_GE(v.size(), 2u);
    EXPECT_LE(v.size(), 2u * GeometryRenderer::k_maxDashes);
    EXPECT_EQ(v.size() % 2, 0u);
  }
  // Drawn solid: one dash from a to b.
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(lines[i].name);
    Draw(lines[i]);
    ASSERT_EQ(Renderer().GetVertices().size(), 2u);
    EXPECT_EQ(Renderer().GetVertices()[0].position, a);
    EXPECT_EQ(Renderer().GetVertices()[1].position, b);
  }
  // No direction: one dash of two vertices where the line starts.
  for (std::size_t i = 10; i < 15; ++i) {
    SCOPED_TRACE(lines[i].name);
    Draw(lines[i]);
    ASSERT_EQ(Renderer().GetVertices().size(), 2u);
    for (const GeometryVertex& v : Renderer().GetVertices())
      for (int k = 0; k < 3; ++k) EXPECT_EQ(BitsOf(v.position[k]), BitsOf(lines[i].from[k])) << k;
  }
  // The long lines are capped, yet still run from one end to the other
  // (their squared length is beyond a float).
  for (std::size_t i = 15; i < 17; ++i) {
    SCOPED_TRACE(lines[i].name);
    Draw(lines[i]);
    const std::vector<GeometryVertex>& v = Renderer().GetVertices();
    EXPECT_GT(v.size(), 2u * 1000u);
    for (const GeometryVertex& vertex : v)
      ASSERT_TRUE(std::isfinite(vertex.position.x) && std::isfinite(vertex.position.y) &&
                  std::isfinite(vertex.position.z));
    EXPECT_EQ(v.front().position, lines[i].from);
  }
  EXPECT_EQ(Model(dump.str()), "");
}

}  // namespace
