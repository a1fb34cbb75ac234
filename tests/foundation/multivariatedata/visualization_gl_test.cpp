// The scatter plot as a person sees it: the labels it queues with the
// engine's fonts and label textures, and the picture of a four-point plot
// drawn by the room's geometry renderer, each point's colour where
// scripts/scatter_model.py projects it and a hovered point's label lit with
// its text.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/multivariatedata/multivariatefloatcolumn.h"
#include "foundation/multivariatedata/multivariateintcolumn.h"
#include "foundation/multivariatedata/visualization.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "projects/projectgltest.h"
#include "support/gldepthtarget.h"
#include "support/glprojectframe.h"
#include "support/jsontext.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

using TestSupport::ShellQuote;

constexpr int k_size = 256;
const glm::vec3 k_eye(0.5f, -1.6f, 1.3f);
const glm::vec3 k_target(0.5f, 0.5f, 0.5f);
const glm::vec3 k_up(0.0f, 0.0f, 1.0f);

// Four rows: x, y, z and a colour value of 0, 100, 50 and 100 (red, green,
// blue, green).
MultivariateTable FourPoints() {
  const char* const names[] = {"x", "y", "z", "c"};
  const char* const cells[4][4] = {{"0.1", "0.2", "0.3", "0"},
                                   {"0.9", "0.3", "0.7", "100"},
                                   {"0.4", "0.8", "0.2", "50"},
                                   {"0.6", "0.6", "0.9", "100"}};
  std::vector<std::shared_ptr<MultivariateColumn>> columns;
  for (int c = 0; c < 4; ++c) {
    std::shared_ptr<MultivariateColumn> column = std::make_shared<MultivariateFloatColumn>();
    column->SetName(names[c]);
    for (int r = 0; r < 4; ++r) column->AddValue("r" + std::to_string(r), cells[r][c]);
    columns.push_back(column);
  }
  return MultivariateTable("four", columns);
}

class VisualizationGlTest : public ProjectGlTest {
 protected:
  void SetUp() override {
    ProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_core.LoadFontStyles();
    ASSERT_TRUE(TextEngine::GetInstance().IsInitialised());
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    m_core.GetWorldState()->Reset();
  }
  void TearDown() override {
    TextEngine::GetInstance().SetShader(nullptr);
    TextEngine::GetInstance().Free();
    ProjectGlTest::TearDown();
  }
  Json::Value Model(const std::string& command, const Json::Value& input) {
    const std::filesystem::path file = m_dir.Path() / (command + ".json");
    TestSupport::WriteFileBytes(file, TestSupport::CompactJson(input));
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/scatter_model.py") +
                                          " " + command + " " + ShellQuote(file.string()),
                                      &output),
              0)
        << output;
    return TestSupport::ParseJson(output);
  }
  void Hover(MVD::Visualization& plot, int point) {
    const auto sphere = plot.GetPoints().at(static_cast<std::size_t>(point)).m_object;
    sphere->SetHovered(true, true);
    sphere->GetHoverEnterCallback()(true);
  }

  TestSupport::TempDir m_dir;
};

// Axis and legend labels in "Large", point labels in "ScaleBar" lifted by
// their measured height; one billboard each.
TEST_F(VisualizationGlTest, LabelsAreQueuedAsBillboardsWhereTheyBelong) {
  GeometryRenderer* renderer = m_core.GetGeometryRenderer();
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    MVD::Visualization plot(&m_core, FourPoints());
    plot.GetTransformObject()->SetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(scale)));
    plot.Rebuild();
    Hover(plot, 1);
    renderer->Clear(false);
    plot.Update();
    // x, y and z: name and maximum; the legend: name, maximum and minimum;
    // the hovered point's label.
    const auto& billboards = renderer->GetBillboards();
    ASSERT_EQ(billboards.size(), 3u * 2u + 3u + 1u);
    const auto& vertices = renderer->GetVertices();
    for (std::size_t i = 0; i + 1 < billboards.size(); ++i) {
      const GeometryVertex& v = vertices.at(static_cast<std::size_t>(billboards[i].vertex));
      EXPECT_FLOAT_EQ(v.size, scale * 0.0005f) << i;
      EXPECT_NE(billboards[i].texture, nullptr);
    }
    // The x axis' name sits at (0.5, -0.01, -0.01) of the plot.
    EXPECT_LT(glm::distance(vertices.at(static_cast<std::size_t>(billboards[0].vertex)).position,
                            scale * glm::vec3(0.5f, -0.01f, -0.01f)),
              1e-5f);
    // The legend's minimum, "%.0f"-less for a float column: at (1.01, 1.01, 0).
    EXPECT_LT(glm::distance(vertices.at(static_cast<std::size_t>(billboards[8].vertex)).position,
                            scale * glm::vec3(1.01f, 1.01f, 0.0f)),
              1e-5f);
    const GeometryVertex& label = vertices.at(static_cast<std::size_t>(billboards.back().vertex));
    EXPECT_FLOAT_EQ(label.size, 0.0005f) << "point labels keep their size";
    TextEngine& engine = TextEngine::GetInstance();
    const glm::ivec2 pixels = engine.MeasureText(plot.GetHoveredHandA().m_label, glm::ivec4(255),
                                                 engine.GetFontStyle("ScaleBar"));
    const glm::vec3 point = scale * plot.GetPoints()[1].m_position;
    EXPECT_NEAR(label.position.z, point.z + pixels.y * 0.00033333333f + 0.1f / 4.0f, 1e-5f);
    EXPECT_NEAR(label.position.x, point.x, 1e-5f);
    // The texture's size and its centre on the vertex.
    EXPECT_EQ(billboards.back().rectangle, glm::ivec4(pixels, pixels / 2));
  }
}

TEST_F(VisualizationGlTest, APictureOfFourPointsShowsTheirColoursWhereTheyAreProjected) {
  MVD::Visualization plot(&m_core, FourPoints());
  plot.Rebuild();
  VF::Camera camera;
  TestSupport::Aim(camera, k_eye, k_target, k_up);
  GeometryRenderer* renderer = m_core.GetGeometryRenderer();
  const auto frame = [&] {
    renderer->Clear(false);
    plot.Update();
    TestSupport::GlDepthTarget target(k_size);
    EXPECT_TRUE(target.Complete());
    target.BindCleared();
    renderer->Draw(&camera);
    return target.ReadAndUnbind();
  };
  const std::vector<std::uint8_t> pixels = frame();
  TestSupport::WriteRgba(m_dir.Path() / "plot.rgba", pixels);

  Json::Value input(Json::arrayValue);
  Json::Value view;
  view["eye"] = Json::Value(Json::arrayValue);
  view["target"] = Json::Value(Json::arrayValue);
  view["up"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < 3; ++i) {
    view["eye"].append(k_eye[i]);
    view["target"].append(k_target[i]);
    view["up"].append(k_up[i]);
  }
  view["fov"] = 60.0;
  view["size"] = k_size;
  view["points"] = Json::Value(Json::arrayValue);
  for (const auto& point : plot.GetPoints()) {
    Json::Value p(Json::arrayValue);
    for (int i = 0; i < 3; ++i) p.append(point.m_position[i]);
    view["points"].append(p);
  }
  // The lattice's far corner and the origin of the axes.
  for (const glm::vec3& corner : {glm::vec3(1.0f, 1.0f, 0.0f), glm::vec3(0.0f)}) {
    Json::Value p(Json::arrayValue);
    for (int i = 0; i < 3; ++i) p.append(corner[i]);
    view["points"].append(p);
  }
  input.append(view);
  const Json::Value projected = Model("project", input)[0];
  ASSERT_EQ(projected.size(), 6u);
  const auto at = [&pixels](int x, int y) {
    const std::size_t i = 4u * (static_cast<std::size_t>(y) * k_size + static_cast<std::size_t>(x));
    return glm::ivec3(pixels[i], pixels[i + 1], pixels[i + 2]);
  };
  // The channel the point's colour is strongest in leads at its pixel.
  const int dominant[] = {0, 1, 2, 1};
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    const int x = static_cast<int>(projected[p][0].asDouble());
    const int y = static_cast<int>(projected[p][1].asDouble());
    ASSERT_TRUE(x > 2 && x < k_size - 2 && y > 2 && y < k_size - 2) << x << " " << y;
    const glm::ivec3 c = at(x, y);
    const int d = dominant[p];
    EXPECT_GT(c[d], 60) << c.x << " " << c.y << " " << c.z;
    EXPECT_GT(c[d], 2 * c[(d + 1) % 3]) << c.x << " " << c.y << " " << c.z;
    EXPECT_GT(c[d], 2 * c[(d + 2) % 3]) << c.x << " " << c.y << " " << c.z;
  }
  // The lattice's lines reach its projected far corner: something is drawn
  // within two pixels of it, on a cleared black target.
  const auto litNear = [&](const Json::Value& place, int reach, int threshold) {
    const int cx = static_cast<int>(place[0].asDouble()), cy = static_cast<int>(place[1].asDouble());
    for (int y = std::max(0, cy - reach); y <= std::min(k_size - 1, cy + reach); ++y)
      for (int x = std::max(0, cx - reach); x <= std::min(k_size - 1, cx + reach); ++x)
        if (std::max({at(x, y).x, at(x, y).y, at(x, y).z}) > threshold) return true;
    return false;
  };
  EXPECT_TRUE(litNear(projected[4], 2, 4)) << "no lattice at its far corner";

  // Hovered, a point's label stands above it holding lit (white) text;
  // seen from close by, as a person leaning in reads it.
  Hover(plot, 2);
  frame();
  const auto& billboards = renderer->GetBillboards();
  ASSERT_FALSE(billboards.empty());
  const glm::vec3 label = renderer->GetVertices().at(static_cast<std::size_t>(billboards.back().vertex)).position;
  EXPECT_GT(label.z, plot.GetPoints()[2].m_position.z) << "the label stands above its point";
  const glm::vec3 near = label + glm::vec3(0.0f, -0.25f, 0.0f);
  TestSupport::Aim(camera, near, label, k_up);
  const std::vector<std::uint8_t> hovered = frame();
  TestSupport::WriteRgba(m_dir.Path() / "hovered.rgba", hovered);
  Json::Value labelView = view;
  labelView["eye"] = Json::Value(Json::arrayValue);
  labelView["target"] = Json::Value(Json::arrayValue);
  labelView["points"] = Json::Value(Json::arrayValue);
  Json::Value p(Json::arrayValue);
  for (int i = 0; i < 3; ++i) {
    labelView["eye"].append(near[i]);
    labelView["target"].append(label[i]);
    p.append(label[i]);
  }
  labelView["points"].append(p);
  Json::Value labelInput(Json::arrayValue);
  labelInput.append(labelView);
  const Json::Value labelPixel = Model("project", labelInput)[0][0];
  // Lit text inside the label's rectangle, black (its opaque background)
  // around it, nothing lit beside it.
  const int cx = static_cast<int>(labelPixel[0].asDouble()), cy = static_cast<int>(labelPixel[1].asDouble());
  const auto whiteIn = [&](int x0, int x1, int y0, int y1) {
    int white = 0;
    for (int y = std::max(0, y0); y <= std::min(k_size - 1, y1); ++y)
      for (int x = std::max(0, x0); x <= std::min(k_size - 1, x1); ++x) {
        const std::size_t i = 4u * (static_cast<std::size_t>(y) * k_size + static_cast<std::size_t>(x));
        if (hovered[i] > 150 && hovered[i + 1] > 150 && hovered[i + 2] > 150) ++white;
      }
    return white;
  };
  EXPECT_GT(whiteIn(cx - 40, cx + 40, cy - 20, cy + 20), 50) << "no text around the label at " << cx << "," << cy;
  EXPECT_EQ(whiteIn(cx + 90, k_size - 1, cy - 20, cy + 20), 0) << "text far right of the label";
}

}  // namespace
