// The controller's laser beam: its two vertices against a numpy model
// (scripts/menuaction_model.py) from the pointer's matrix and position in a
// turned and moved world, the full length for lengths that are not a
// positive number, the line closed in the renderer, what is handed to the
// other users with and without sharing, and poses that are no pose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "support/jsonnumbers.h"
#include "support/jsontext.h"
#include "support/sessioncore.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/linepointercomponent.h"
#include "toolchain/tool.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

// Used both as a beam length and as a position coordinate. A comparison with it is false, so the
// length checks below also fail if a computed vertex turns into no number.
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr float k_inf = std::numeric_limits<float>::infinity();

// Passes the request through a file in a directory that lives until this function returns, and
// parses what the script prints. Error output is folded into the same text, so a failing script's
// message shows in the failure, and a script that succeeds must print nothing but its JSON.
Json::Value Model(const std::string& command, const std::string& request) {
  TestSupport::TempDir dir;
  const auto file = dir / "request.json";
  TestSupport::WriteFileBytes(file, request);
  std::string output;
  const std::string line = std::string(VOXMIRA_PYTHON) + " " +
                           TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/menuaction_model.py") +
                           " " + command + " " + TestSupport::ShellQuote(file.string()) + " 2>&1";
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_EQ(TestSupport::RunCommand(line, &output), 0) << line << "\n" << output;
  return TestSupport::ParseJson(output);
}

// JSON has no literal for these values: no number travels as the string "nan", and an infinity as
// 1e400, which is beyond a double and reads as infinite in Python. Nine significant digits bring a
// float32 back exactly; 0.4f is written 0.400000006.
std::string Number(float value) {
  if (std::isnan(value)) return "\"nan\"";
  std::ostringstream text;
  text.precision(9);
  text << value;
  return std::isinf(value) ? (value > 0 ? "1e400" : "-1e400") : text.str();
}

glm::vec3 Vec3(const Json::Value& v) { return glm::vec3(v[0].asFloat(), v[1].asFloat(), v[2].asFloat()); }

// GoogleTest builds a new fixture for each test, so poses and queued vertices do not carry over
// from one test to the next.
class LinePointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_core.AddGeometrySync(/*shaders=*/false);
    m_world = m_core.GetVRWorldTransform();
    // The angle and translation are repeated as literals in the model's request in the first test;
    // change both places together.
    m_world->SetRotation(0.7f);
    m_world->SetTranslation(glm::vec3(1.0f, -2.0f, 0.5f));
    m_tool = std::make_unique<Tool>(&m_core, "pointerTool");
    m_pointer = m_tool->CreateComponent<LinePointerComponent>();
    m_controller->SetPosition(glm::vec3(0.2f, 0.3f, 1.1f));
    m_controller->SetOrientation(glm::rotate(glm::mat4(1.0f), 0.9f, glm::normalize(glm::vec3(0.3f, -1.0f, 0.4f))));
    m_tool->SetController(m_controller);
  }

  GeometryRenderer& Renderer() { return *m_core.GetGeometryRenderer(); }

  TestSupport::SessionCore m_core;
  VF::VRWorldTransform* m_world = nullptr;
  // Declared after m_core and so destroyed before it: the tool is given m_core's address.
  std::unique_ptr<Tool> m_tool;
  LinePointerComponent* m_pointer = nullptr;
  std::shared_ptr<TestSupport::TestController> m_controller = TestSupport::MakeTestController("right");
};

TEST_F(LinePointerTest, TheBeamRunsFromFiveCentimetresAheadToTheLengthOrAThousandWithoutOne) {
  // Three usable lengths, then zero, a negative, no number and both infinities, which are to give
  // the full beam.
  const std::vector<float> lengths = {0.4f, 2.5f, 1e-4f, 0.0f, -1.0f, k_nan, -k_inf, k_inf};
  std::string request = "{\"pointer_matrix\":" + TestSupport::JsonMatrix(m_controller->GetPointerMatrix()) +
                        ",\"pointer_position\":" + TestSupport::JsonVector(m_controller->GetPointerPosition()) +
                        ",\"world\":{\"angle\":0.7,\"translation\":[1,-2,0.5]},\"lengths\":[";
  for (std::size_t i = 0; i < lengths.size(); ++i) request += (i > 0 ? "," : "") + Number(lengths[i]);
  const Json::Value model = Model("beam", request + "]}");
  ASSERT_EQ(model["beams"].size(), lengths.size());

  for (std::size_t i = 0; i < lengths.size(); ++i) {
    SCOPED_TRACE("length " + std::to_string(lengths[i]));
    // Without this the vertices would pile up, and the second length would find four of them and
    // the indices 2 and 3.
    Renderer().Clear(false);
    m_pointer->Draw(m_controller, lengths[i], 0.0015f, glm::ivec3(52, 152, 219), /*share=*/false);
    const std::vector<GeometryVertex>& vertices = Renderer().GetVertices();
    ASSERT_EQ(vertices.size(), 2u);
    const glm::vec3 start = Vec3(model["beams"][static_cast<int>(i)][0]);
    const glm::vec3 end = Vec3(model["beams"][static_cast<int>(i)][1]);
    EXPECT_LT(glm::length(vertices[0].position - start), 1e-5f) << vertices[0].position.x;
    // A thousand units away float32 keeps about four decimals.
    EXPECT_LT(glm::length(vertices[1].position - end), 4e-6f + 4e-7f * glm::length(end));
    for (const GeometryVertex& v : vertices) {
      EXPECT_FLOAT_EQ(v.size, 0.0015f);
      EXPECT_EQ(v.colour[0], 52);
      EXPECT_EQ(v.colour[1], 152);
      EXPECT_EQ(v.colour[2], 219);
      EXPECT_EQ(v.colour[3], 255);
    }
    EXPECT_EQ(Renderer().GetLineIndices(), (std::vector<std::uint32_t>{0, 1}));
    // Equal to the vertex count, so no vertex of the beam is left waiting to join a later line.
    EXPECT_EQ(Renderer().GetPendingStart(), 2);
  }
}

TEST_F(LinePointerTest, OnlyASharedBeamIsHandedToTheOtherUsers) {
  UserGeometrySync& sync = *m_core.GetUserGeometrySync();
  m_pointer->Draw(m_controller, 0.6f, 0.001f, glm::ivec3(255, 0, 0), /*share=*/false);
  EXPECT_EQ(sync.GetOutgoing(), "");
  ASSERT_EQ(Renderer().GetLineIndices().size(), 2u);

  // The renderer is not cleared in between, so this beam takes vertices 2 and 3 behind the
  // unshared one.
  m_pointer->Draw(m_controller, 0.6f, 0.001f, glm::ivec3(255, 0, 0), /*share=*/true);
  // Both vertices of the second beam, then the line tag: the beam was
  // handed over before the renderer consumed its vertices.
  const std::vector<GeometryVertex>& vertices = Renderer().GetVertices();
  ASSERT_EQ(vertices.size(), 4u);
  std::string expected;
  // Built from the renderer's own vertices, so this checks the text handed over and not the
  // geometry. Three decimals just keep the size: 0.001 is written as 0.001.
  for (std::size_t i = 2; i < 4; ++i) {
    char text[160];
    std::snprintf(text, sizeof text, "%.3f,%.3f,%.3f,%.3f,255,0,0,255;", vertices[i].position.x,
                  vertices[i].position.y, vertices[i].position.z, vertices[i].size);
    expected += text;
  }
  EXPECT_EQ(sync.GetOutgoing(), expected + "l:");
  EXPECT_EQ(Renderer().GetLineIndices(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

TEST_F(LinePointerTest, APoseThatIsNoPoseDrawsNothing) {
  UserGeometrySync& sync = *m_core.GetUserGeometrySync();
  m_controller->SetPosition(glm::vec3(k_nan, 0.0f, 0.0f));
  m_pointer->Draw(m_controller, 0.6f, 0.001f, glm::ivec3(255, 0, 0), /*share=*/true);
  // A finite position again, so that the orientation alone is at fault in the next draw.
  m_controller->SetPosition(glm::vec3(0.0f));
  // A scalar fills only the diagonal: infinities there, zeros elsewhere.
  m_controller->SetOrientation(glm::mat4(k_inf));
  m_pointer->Draw(m_controller, 0.6f, 0.001f, glm::ivec3(255, 0, 0), /*share=*/true);
  m_pointer->Draw(nullptr, 0.6f, 0.001f, glm::ivec3(255, 0, 0), /*share=*/true);
  // Nothing clears the renderer between the three draws, so a vertex from any one of them would
  // show here. They ask for sharing so that the outgoing text is tested too.
  EXPECT_TRUE(Renderer().GetVertices().empty());
  EXPECT_TRUE(Renderer().GetLineIndices().empty());
  EXPECT_EQ(sync.GetOutgoing(), "");

  // A component of no tool, or of a tool without a Core, has no renderer.
  LinePointerComponent loose(nullptr);
  loose.Draw(m_controller, 0.6f, 0.001f, glm::ivec3(255, 0, 0), /*share=*/true);
  Tool bare(nullptr, "bare");
  bare.CreateComponent<LinePointerComponent>()->Draw(m_controller, 0.6f, 0.001f, glm::ivec3(255), true);
  EXPECT_TRUE(Renderer().GetVertices().empty());
}

}  // namespace
