/*
 * Checks the geometry queued for a camera gizmo and for a preview billboard against a Python
 * script that computes the same numbers independently. The script prints one case per line, each
 * line is parsed in a fixed order, and the parsed inputs are queued into a fresh renderer whose
 * vertices, line indices and billboards are then compared. Two further tests need no script: one
 * passes no label texture, the other a frustum whose corners cannot be divided by their fourth
 * component.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframegizmos.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vftexture/vftexture.h"

namespace {

// The script's error stream is merged into its output, so a failing run shows its message in the
// test log. A non-zero exit status does not stop the caller; the caller's own check of the line
// count does.
std::vector<std::string> ModelLines(const std::string& arguments) {
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/gizmo_model.py") +
                                        " " + arguments + " 2>&1",
                                    &output),
            0)
      << output;
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A number that cannot be read puts the stream into its failed state, and later reads then fail
// too. One check of the stream after the last Read therefore covers all of them.
template <std::size_t N>
std::array<float, N> Read(std::istream& in) {
  std::array<float, N> v{};
  for (float& x : v) in >> x;
  return v;
}

// `e` points at eight floats: position, size, then four colour channels. The position tolerance
// grows with the value: 1e-4 up to a magnitude of 1, but 0.005 at 50.
void ExpectVertex(const GeometryVertex& v, const float* e, const std::string& where) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(v.position[k], e[k], 1e-4 * std::max(1.0f, std::fabs(e[k]))) << where << " axis " << k;
  EXPECT_FLOAT_EQ(v.size, e[3]) << where;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(v.colour[k], static_cast<int>(e[4 + k])) << where << " channel " << k;
}

TEST(KeyFrameGizmos, VerticesFollowTheModel) {
  const auto lines = ModelLines("3 12");
  ASSERT_EQ(lines.size(), 12u);
  const auto label = std::make_shared<VF::Texture>();
  const auto preview = std::make_shared<VF::Texture>();
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    // The order of these reads is the line's format: 157 numbers after the first word, 112 of them
    // for the 14 vertices. A change here needs the same change in the script.
    const auto F = Read<16>(in);
    const auto position = Read<3>(in);
    const auto q = Read<4>(in);
    const auto colour = Read<3>(in);
    const auto vertices = Read<14 * 8>(in);
    const auto camera = Read<16>(in);
    const auto anchor = Read<3>(in);
    ASSERT_TRUE(in) << line;
    GeometryRenderer renderer;
    // The line holds the quaternion as x, y, z, w, while glm's constructor takes w first.
    ASSERT_TRUE(QueueCameraGizmo(renderer, glm::make_mat4(F.data()), glm::vec3(position[0], position[1], position[2]),
                                 glm::quat(q[3], q[0], q[1], q[2]),
                                 glm::ivec3(static_cast<int>(colour[0]), static_cast<int>(colour[1]), static_cast<int>(colour[2])),
                                 label));
    const auto& queued = renderer.GetVertices();
    ASSERT_EQ(queued.size(), 14u);
    for (std::size_t i = 0; i < 14; ++i) ExpectVertex(queued[i], &vertices[i * 8], "vertex " + std::to_string(i));
    // The first face is one closed strip, then four two-point edges.
    const auto& indices = renderer.GetLineIndices();
    // Vertex 4 closes the strip that starts at vertex 0, and vertices 5 to 12 are the edges'
    // pairs. Vertex 13 is in no line: it anchors the label's billboard.
    std::vector<std::uint32_t> expectedIndices = {0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(indices, expectedIndices);
    ASSERT_EQ(renderer.GetBillboards().size(), 1u);
    EXPECT_EQ(renderer.GetBillboards()[0].vertex, 13);
    EXPECT_EQ(renderer.GetBillboards()[0].rectangle, glm::ivec4(40, 32, 20, 16));
    EXPECT_EQ(renderer.GetBillboards()[0].texture, label);

    GeometryRenderer previewRenderer;
    QueuePreviewBillboard(previewRenderer, glm::make_mat4(F.data()), glm::make_mat4(camera.data()), preview);
    ASSERT_EQ(previewRenderer.GetVertices().size(), 1u);
    const float previewVertex[8] = {anchor[0], anchor[1], anchor[2], 0.0012f, 255, 255, 255, 255};
    ExpectVertex(previewRenderer.GetVertices()[0], previewVertex, "preview");
    ASSERT_EQ(previewRenderer.GetBillboards().size(), 1u);
    EXPECT_EQ(previewRenderer.GetBillboards()[0].rectangle, glm::ivec4(64, 36, 32, 18));
    EXPECT_EQ(previewRenderer.GetBillboards()[0].texture, preview);
  }
}

TEST(KeyFrameGizmos, NoLabelDrawsLinesOnly) {
  GeometryRenderer renderer;
  ASSERT_TRUE(QueueCameraGizmo(renderer, glm::mat4(1.0f), glm::vec3(0.0f), glm::quat(1, 0, 0, 0), glm::ivec3(1, 2, 3), nullptr));
  // One vertex fewer than with a label, since the billboard's anchor is left out.
  EXPECT_EQ(renderer.GetVertices().size(), 13u);
  EXPECT_TRUE(renderer.GetBillboards().empty());
  // At the identity pose the first face is the cube's z = -1 side.
  EXPECT_EQ(renderer.GetVertices()[0].position, glm::vec3(-1, -1, -1));
  EXPECT_EQ(renderer.GetVertices()[1].position, glm::vec3(1, -1, -1));
  EXPECT_EQ(renderer.GetVertices()[2].position, glm::vec3(1, 1, -1));
  EXPECT_EQ(renderer.GetVertices()[3].position, glm::vec3(-1, 1, -1));
  // Edge 0 -> 4 runs 0.15 % of the way towards z = +1.
  EXPECT_NEAR(renderer.GetVertices()[6].position.z, -1.0f + 0.003f, 1e-6);
}

TEST(KeyFrameGizmos, FrustumThatMapsToInfinityDrawsNothing) {
  // glm's first index is the column, so F[c][3] runs along the fourth row.
  glm::mat4 F(1.0f);
  // The fourth row is zero: every corner has a fourth component of 0.
  F[3][3] = 0.0f;
  F[2][3] = 0.0f;
  TestSupport::LogCapture log;
  GeometryRenderer renderer;
  EXPECT_FALSE(QueueCameraGizmo(renderer, F, glm::vec3(0.0f), glm::quat(1, 0, 0, 0), glm::ivec3(255), nullptr));
  QueuePreviewBillboard(renderer, F, glm::mat4(1.0f), nullptr);
  EXPECT_TRUE(renderer.GetVertices().empty());
  EXPECT_TRUE(renderer.GetBillboards().empty());
  // Counted after both calls, so the gizmo and the preview together log the warning once.
  EXPECT_EQ(log.Count("W: The project's stored frustum maps a corner to infinity"), 1u) << log.Text();
}

}  // namespace
