// The data slice renderer in a real context with the slice program of the
// build's archive: the rectangles it draws against a numpy projection of
// their corners (scripts/slice_cover_oracle.py), the colour of each slice's
// texture through the colour rule of Slice.fs, the records and textures it
// keeps, and the GL state it leaves.
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "foundation/voxels/render/dataslicerenderer.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "octreedrivertestaccess.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/glframebuffer.h"
#include "support/logcapture.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

constexpr int k_size = 96;

// A texture of one colour, 4 x 4 texels.
VF::TexturePtr SolidTexture(const std::uint8_t rgba[4]) {
  VF::TexturePtr texture = VF::Texture::Create();
  std::vector<std::uint8_t> texels(4 * 16);
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 4; ++c) texels[4 * i + c] = rgba[c];
  texture->Bind(0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  texture->Unbind();
  return texture;
}

class DataSliceRendererTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    m_slices.Init();
    ASSERT_NE(m_slices.GetShader(), nullptr);
    ASSERT_NE(m_slices.GetShader()->GetProgram(), 0u);
    m_camera.SetFieldOfView(60.0f, 1.0f);
    m_camera.SetClipPlanes(0.1f, 100.0f);
    m_camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    m_camera.SetEye(glm::vec3(0.4f, 0.3f, 3.0f));
    m_camera.LookAt(glm::vec3(0.0f));
    m_camera.Update();
  }

  void AddSlice(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2) {
    const int none[4] = {0, 0, 0, 0};
    m_slices.AddSlice(p0, 0.0f, none);
    m_slices.AddSlice(p1, 0.0f, none);
    m_slices.AddSlice(p2, 0.0f, none);
    m_corners.push_back({p0, p1, p2});
  }

  std::vector<std::uint8_t> DrawAndRead(VoxelProject* project = nullptr) {
    TestSupport::GlFramebuffer target(k_size, k_size);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    m_slices.Draw(&m_camera, glm::mat4(1.0f), project);
    std::vector<std::uint8_t> pixels(4 * k_size * k_size);
    glReadPixels(0, 0, k_size, k_size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  // Rows top first, as the oracle prints them.
  std::vector<std::string> Oracle(std::size_t slices) {
    const glm::mat4 mvp = m_camera.GetProjection() * m_camera.GetView();
    std::string json = "{\"width\":" + std::to_string(k_size) + ",\"height\":" + std::to_string(k_size) + ",\"mvp\":[";
    for (int i = 0; i < 16; ++i) json += (i > 0 ? "," : "") + std::to_string(mvp[i / 4][i % 4]);
    json += "],\"slices\":[";
    for (std::size_t s = 0; s < slices; ++s) {
      json += s > 0 ? ",[" : "[";
      for (int c = 0; c < 3; ++c) {
        const glm::vec3& p = m_corners[s][c];
        json += (c > 0 ? ",[" : "[") + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + "]";
      }
      json += "]";
    }
    json += "]}";
    const std::filesystem::path path = m_dir / "slices.json";
    TestSupport::WriteFileBytes(path, json);
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/slice_cover_oracle.py") +
                                          " " + TestSupport::ShellQuote(path.string()) + " 2>&1",
                                      &output),
              0)
        << output;
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < output.size()) {
      const std::size_t end = output.find('\n', start);
      rows.push_back(output.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return rows;
  }

  // Pixels whose whole 3 x 3 neighbourhood the oracle gives one label must
  // show that label's colour (the background for '.').
  void ExpectPicture(const std::vector<std::uint8_t>& pixels, const std::vector<std::string>& rows,
                     const std::vector<std::array<std::uint8_t, 4>>& colours) {
    ASSERT_GE(rows.size(), static_cast<std::size_t>(k_size));
    int checked = 0;
    int wrong = 0;
    for (int y = 1; y + 1 < k_size; ++y) {
      for (int x = 1; x + 1 < k_size; ++x) {
        const char label = rows[k_size - 1 - y][x];
        bool uniform = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) uniform = uniform && rows[k_size - 1 - (y + dy)][x + dx] == label;
        if (!uniform) continue;
        ++checked;
        const std::uint8_t* p = &pixels[4 * (y * k_size + x)];
        std::array<std::uint8_t, 4> expected{0, 0, 0, 0};
        if (label != '.') expected = colours[static_cast<std::size_t>(label - '0')];
        for (int c = 0; c < 3; ++c)
          if (std::abs(int(p[c]) - int(expected[c])) > 1) {
            if (++wrong <= 5)
              ADD_FAILURE() << "pixel " << x << "," << y << " label " << label << " channel " << c << ": "
                            << int(p[c]) << " not " << int(expected[c]);
            break;
          }
      }
    }
    EXPECT_GT(checked, k_size * k_size / 2);
    EXPECT_EQ(wrong, 0);
  }

  TestSupport::TempDir m_dir;
  DataSliceRenderer m_slices;
  VF::Camera m_camera;
  std::vector<std::array<glm::vec3, 3>> m_corners;
};

TEST_F(DataSliceRendererTest, SlicesCoverTheirProjectedRectanglesInTheirTexturesColour) {
  const std::uint8_t red[4] = {200, 30, 10, 255};
  const std::uint8_t teal[4] = {20, 180, 160, 255};
  // An upright square on the left and an oblique one on the right.
  AddSlice({-1.3f, -0.6f, 0.0f}, {-0.2f, -0.6f, 0.0f}, {-1.3f, 0.6f, 0.0f});
  m_slices.SetSliceTexture(SolidTexture(red));
  m_slices.UpdateSliceRecords();
  AddSlice({0.2f, -0.8f, 0.3f}, {1.1f, -0.5f, -0.4f}, {0.3f, 0.5f, 0.3f});
  m_slices.SetSliceTexture(SolidTexture(teal));
  m_slices.UpdateSliceRecords();
  // A third slice's corners without records: not drawn.
  AddSlice({-0.5f, 0.7f, 0.5f}, {0.5f, 0.7f, 0.5f}, {-0.5f, 1.2f, 0.5f});

  RenderStats& stats = RenderStats::GetInstance();
  stats.EndFrame(0.016f);
  const std::vector<std::uint8_t> pixels = DrawAndRead();
  stats.EndFrame(0.016f);
  EXPECT_EQ(stats.GetDrawCalls(), 2);
  EXPECT_EQ(stats.GetTriangles(), 4);
  // The colour rule without a project: identity colour matrix, intensity 1.
  ExpectPicture(pixels, Oracle(2), {{{200, 30, 10, 255}}, {{20, 180, 160, 255}}});
}

TEST_F(DataSliceRendererTest, RecordsShareTheTextureCurrentWhenTheyWereMadeUntilTheReset) {
  const std::uint8_t grey[4] = {90, 90, 90, 255};
  VF::TexturePtr first = SolidTexture(grey);
  VF::TexturePtr second = SolidTexture(grey);
  AddSlice({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  m_slices.SetSliceTexture(first);
  m_slices.UpdateSliceRecords();
  // A second update makes no second set of records.
  m_slices.UpdateSliceRecords();
  ASSERT_EQ(m_slices.GetRecords().size(), 3u);
  m_slices.SetSliceTexture(second);
  AddSlice({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
  m_slices.UpdateSliceRecords();
  const std::vector<SliceDrawRecord>& records = m_slices.GetRecords();
  ASSERT_EQ(records.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(records[i].index, i);
    EXPECT_EQ(records[i].texture, i < 3 ? first : second) << "record " << i;
  }
  // Three records and the caller hold the first texture; three records, the
  // current texture and the caller the second.
  EXPECT_EQ(first.use_count(), 4);
  EXPECT_EQ(second.use_count(), 5);
  m_slices.ResetSlices();
  EXPECT_TRUE(m_slices.GetVertices().empty());
  EXPECT_TRUE(m_slices.GetRecords().empty());
  EXPECT_EQ(first.use_count(), 1);
  EXPECT_EQ(second.use_count(), 2);
  // The texture stays current across the reset.
  AddSlice({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  m_slices.UpdateSliceRecords();
  EXPECT_EQ(m_slices.GetRecords()[0].texture, second);
}

TEST_F(DataSliceRendererTest, ThreeHundredSlicesOfATextureEachAreEachDrawnInTheirOwnColour) {
  // A grid of 20 x 15 small squares, each with a texture of its own colour:
  // far more textures than units, bound one at a time.
  constexpr int k_columns = 20;
  constexpr int k_rows = 15;
  constexpr int k_target = 480;
  constexpr float k_pitch = 0.15f;
  constexpr float k_side = 0.1f;
  std::vector<std::array<std::uint8_t, 4>> colours;
  std::vector<VF::TexturePtr> textures;
  std::vector<glm::vec3> centres;
  for (int row = 0; row < k_rows; ++row) {
    for (int column = 0; column < k_columns; ++column) {
      const int i = row * k_columns + column;
      const std::array<std::uint8_t, 4> colour{static_cast<std::uint8_t>(20 + (i * 37) % 220),
                                               static_cast<std::uint8_t>(20 + (i * 11) % 220),
                                               static_cast<std::uint8_t>(20 + i % 220), 255};
      const glm::vec3 p0((column - k_columns / 2) * k_pitch, (row - k_rows / 2) * k_pitch, 0.0f);
      AddSlice(p0, p0 + glm::vec3(k_side, 0.0f, 0.0f), p0 + glm::vec3(0.0f, k_side, 0.0f));
      textures.push_back(SolidTexture(colour.data()));
      m_slices.SetSliceTexture(textures.back());
      m_slices.UpdateSliceRecords();
      colours.push_back(colour);
      centres.push_back(p0 + glm::vec3(0.5f * k_side, 0.5f * k_side, 0.0f));
    }
  }
  ASSERT_EQ(m_slices.GetRecords().size(), 900u);

  TestSupport::GlFramebuffer target(k_target, k_target);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  RenderStats& stats = RenderStats::GetInstance();
  stats.EndFrame(0.016f);
  m_slices.Draw(&m_camera, glm::mat4(1.0f), nullptr);
  stats.EndFrame(0.016f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(stats.GetDrawCalls(), 300);
  EXPECT_EQ(stats.GetTriangles(), 600);
  std::vector<std::uint8_t> pixels(4 * k_target * k_target);
  glReadPixels(0, 0, k_target, k_target, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

  const glm::mat4 mvp = m_camera.GetProjection() * m_camera.GetView();
  int wrong = 0;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const glm::vec4 clip = mvp * glm::vec4(centres[i], 1.0f);
    const int x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * k_target);
    const int y = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * k_target);
    ASSERT_TRUE(x >= 0 && x < k_target && y >= 0 && y < k_target) << "slice " << i << " is out of view";
    const std::uint8_t* p = &pixels[4 * (y * k_target + x)];
    for (int c = 0; c < 3; ++c) {
      if (std::abs(int(p[c]) - int(colours[i][c])) > 1) {
        if (++wrong <= 5) ADD_FAILURE() << "slice " << i << " channel " << c << ": " << int(p[c]) << " not " << int(colours[i][c]);
        break;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // The reset lets every texture go.
  m_slices.ResetSlices();
  m_slices.SetSliceTexture(nullptr);
  for (const VF::TexturePtr& texture : textures) EXPECT_EQ(texture.use_count(), 1);
}

TEST_F(DataSliceRendererTest, ColourComponentsKeepTheirLowByte) {
  const int colour[4] = {0x1FF, -1, 256, 0x7A};
  m_slices.AddSlice(glm::vec3(1, 2, 3), 0.5f, colour);
  const SliceVertex& v = m_slices.GetVertices()[0];
  EXPECT_EQ(v.colour[0], 0xFF);
  EXPECT_EQ(v.colour[1], 0xFF);
  EXPECT_EQ(v.colour[2], 0x00);
  EXPECT_EQ(v.colour[3], 0x7A);
  EXPECT_EQ(v.weight, 0.5f);
}

TEST_F(DataSliceRendererTest, APartialSliceIsNotDrawnAndTheStateIsLeftAsDocumented) {
  const std::uint8_t white[4] = {255, 255, 255, 255};
  m_slices.SetSliceTexture(SolidTexture(white));
  for (bool withRecords : {false, true}) {
    SCOPED_TRACE(withRecords ? "with records" : "without records");
    m_slices.ResetSlices();
    m_corners.clear();
    if (withRecords) {
      AddSlice({-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f});
      // Two corners of a slice still being added.
      const int none[4] = {0, 0, 0, 0};
      m_slices.AddSlice(glm::vec3(5.0f), 0.0f, none);
      m_slices.AddSlice(glm::vec3(6.0f), 0.0f, none);
      m_slices.UpdateSliceRecords();
      ASSERT_EQ(m_slices.GetRecords().size(), 5u);
    }
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    RenderStats& stats = RenderStats::GetInstance();
    stats.EndFrame(0.016f);
    const std::vector<std::uint8_t> pixels = DrawAndRead();
    stats.EndFrame(0.016f);
    EXPECT_EQ(stats.GetDrawCalls(), withRecords ? 1 : 0);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);
    GLint source = 0, destination = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    glGetIntegerv(GL_BLEND_DST_RGB, &destination);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
    for (GLuint a = 0; a < 4; ++a) {
      GLint enabled = 0;
      glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
      EXPECT_EQ(enabled, 0) << "attribute " << a;
    }
    if (withRecords) ExpectPicture(pixels, Oracle(1), {{{255, 255, 255, 255}}});
  }
}

}  // namespace

namespace {

// The colour uniforms of the slice program after a draw for a project,
// read back from the GL, against the options and sliders of the project's
// current render. Render 0 has every slider the draw reads, each next to a
// decoy that a lookup by the wrong key (name for uniform, a later slider of
// the same name, another vector size) would take instead; render 1 lacks
// "u_intensity_alpha"; render 2 lacks both "Brightness" sliders. The
// programs of these renders are never built (no shader files): the slice
// draw reads only their options and sliders.
const char* const k_optionSchemes = R"(<RenderSchemes>
  <render name="All sliders" fshader="none" vshader="none">
    <parameter type="float" name="u_intensity_alpha" uniform="u_decoyAlpha" min="0" max="1" default="0.9"/>
    <parameter type="float" name="Alpha" uniform="u_intensity_alpha" min="0" max="1" default="0.35"/>
    <parameter type="float" name="Second alpha" uniform="u_intensity_alpha" min="0" max="1" default="0.8"/>
    <parameter type="vec3" name="Tint" uniform="u_tint" min="0 0 0" max="1 1 1" default="0.9 0.9 0.9"/>
    <parameter type="float" name="Brightness" uniform="u_brightness" min="-19" max="3" default="-0.5" logScale="1"/>
    <parameter type="float" name="Brightness" uniform="u_brightnessAgain" min="-19" max="3" default="-2" logScale="1"/>
    <parameter type="vec3" name="Brightness" uniform="u_brightnessRGB" min="-19 -19 -19" max="3 3 3" default="-1 -2 0.5" logScale="1"/>
    <parameter type="vec3" name="Brightness" uniform="u_brightnessRGBAgain" min="-19 -19 -19" max="3 3 3" default="0 0 0" logScale="1"/>
    <parameter type="vec4" name="Brightness" uniform="u_brightnessRGBA" min="0 0 0 0" max="1 1 1 1" default="0.6 0.6 0.6 0.6"/>
    <option name="COLORMAP" defines="COLORMAP"/>
    <option name="ZMAP" defines="ZMAP"/>
    <option name="GRAD" defines="GRAD"/>
    <option name="COLORRGB" defines="COLORRGB"/>
  </render>
  <render name="No alpha" fshader="none" vshader="none">
    <parameter type="float" name="Brightness" uniform="u_brightness" min="-19" max="3" default="-0.5" logScale="1"/>
    <parameter type="vec3" name="Brightness" uniform="u_brightnessRGB" min="-19 -19 -19" max="3 3 3" default="-1 -2 0.5" logScale="1"/>
    <option name="COLORRGB" defines="COLORRGB"/>
  </render>
  <render name="No brightness" fshader="none" vshader="none">
    <parameter type="float" name="Alpha" uniform="u_intensity_alpha" min="0" max="1" default="0.35"/>
    <option name="COLORRGB" defines="COLORRGB"/>
  </render>
</RenderSchemes>
)";

class DataSliceUniformsTest : public DataSliceRendererTest {
 protected:
  void SetUp() override {
    DataSliceRendererTest::SetUp();
    if (HasFatalFailure()) return;
    VF::FileSystem::AddResourcesSearchPath(m_dir.Path());
    TestSupport::WriteFileBytes(m_dir / "sliceoptions.xml", k_optionSchemes);
    GetSchemeRenders().clear();
    {
      // Each variant's program fails to load, loudly; it is not drawn with.
      TestSupport::LogCapture quiet;
      ASSERT_TRUE(RenderSchemes::OpenSchemeFile("sliceoptions.xml"));
    }
    // The project's schemes copy the render list when it opens.
    m_core = std::make_unique<TestSupport::SessionCore>();
    m_project = std::make_unique<VoxelProject>(m_core.get());
    m_project->Init();
    m_core->SetProject(m_project.get());
    ASSERT_EQ(m_project->GetRenderSchemes()->GetRenderCount(), 3);
    std::filesystem::create_directories(m_dir / "store");
    m_project->GetOctree()->Init(OctreeTesting::WriteProject(m_dir / "store", glm::ivec3(8), 1, 1),
                                 m_project->GetTransformation(), m_project->GetRenderSchemes(),
                                 m_project->GetDVR().lock().get(), m_core.get(), false, m_project->GetROIManager());
    ASSERT_TRUE(m_project->GetDVR().lock()->SetColorMatrix(k_volumeColours));
    m_savedIntensity = FloatUniform("u_intensity", 1);
    m_savedIntensityRgba = FloatUniform("u_intensity_rgba", 4);
  }
  void TearDown() override {
    // A draw without a "Brightness" slider leaves these as they are: the
    // program, which later tests share, gets back what it held.
    if (m_savedIntensity.size() == 1 && m_savedIntensityRgba.size() == 4) {
      glUseProgram(m_slices.GetShader()->GetProgram());
      glUniform1f(Location("u_intensity"), m_savedIntensity[0]);
      glUniform4fv(Location("u_intensity_rgba"), 1, m_savedIntensityRgba.data());
      glUseProgram(0);
      VF::Shader::ResetCurrentProgram();
    }
    if (m_core != nullptr) m_core->SetProject(nullptr);
    m_project.reset();
    m_core.reset();
    GetSchemeRenders().clear();
    DataSliceRendererTest::TearDown();
  }

  // Switches the render's options to exactly these (the renders have no
  // rules, so every subset has its variant).
  static bool Choose(RenderSchemes::Render& render, const std::set<std::string>& options) {
    bool exact = true;
    for (const RenderSchemes::Render::Option& option : render.GetOptions())
      render.EnableOption(option.name, options.count(option.name) != 0, false);
    for (const RenderSchemes::Render::Option& option : render.GetOptions())
      exact = exact && render.IsOptionEnabled(option.name) == (options.count(option.name) != 0);
    return exact;
  }

  // The sliders at the values of the scheme file. Switching renders carries
  // slider values over by uniform name, which gives the sliders that share a
  // uniform one value; each is set again by its name and uniform.
  static void SetSliders(RenderSchemes::Render& render) {
    const std::map<std::pair<std::string, std::string>, float> floats = {
        {{"u_intensity_alpha", "u_decoyAlpha"}, 0.9f}, {{"Alpha", "u_intensity_alpha"}, 0.35f},
        {{"Second alpha", "u_intensity_alpha"}, 0.8f}, {{"Brightness", "u_brightness"}, -0.5f},
        {{"Brightness", "u_brightnessAgain"}, -2.0f}};
    const std::map<std::pair<std::string, std::string>, glm::vec3> vectors = {
        {{"Tint", "u_tint"}, glm::vec3(0.9f)},
        {{"Brightness", "u_brightnessRGB"}, glm::vec3(-1.0f, -2.0f, 0.5f)},
        {{"Brightness", "u_brightnessRGBAgain"}, glm::vec3(0.0f)}};
    for (auto& slider : render.GetFloatVect()) slider.value = floats.at({slider.name, slider.uniform});
    for (auto& slider : render.GetVect3()) slider.value = vectors.at({slider.name, slider.uniform});
  }

  GLint Location(const char* name) const {
    const GLint location = glGetUniformLocation(m_slices.GetShader()->GetProgram(), name);
    EXPECT_NE(location, -1) << name << " is not declared by the slice program";
    return location;
  }

  // Values no draw sets, so that a uniform the draw leaves alone shows.
  void SetSentinels() {
    // Errors left by earlier GL work are not this one's.
    while (glGetError() != GL_NO_ERROR) {
    }
    glUseProgram(m_slices.GetShader()->GetProgram());
    // Samplers take only texture units.
    for (const char* name : {"u_texture", "u_colormap"}) glUniform1i(Location(name), k_samplerSentinel);
    for (const char* name : {"u_mapMode", "u_gradMode", "u_rgbaMode"}) glUniform1i(Location(name), k_intSentinel);
    glUniformMatrix4fv(Location("u_colorMatrix"), 1, GL_FALSE, &k_matrixSentinel[0][0]);
    glUniform4fv(Location("u_intensity_rgba"), 1, &k_vectorSentinel[0]);
    glUniform1f(Location("u_intensity"), k_floatSentinel);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The draw must make its program current itself.
    glUseProgram(0);
    VF::Shader::ResetCurrentProgram();
  }

  void DrawOneSlice(VoxelProject* project) {
    const std::uint8_t grey[4] = {128, 128, 128, 255};
    m_slices.ResetSlices();
    AddSlice({-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f});
    m_slices.SetSliceTexture(SolidTexture(grey));
    m_slices.UpdateSliceRecords();
    DrawAndRead(project);
  }

  int IntUniform(const char* name) const {
    GLint value = 0;
    glGetUniformiv(m_slices.GetShader()->GetProgram(), Location(name), &value);
    return value;
  }
  std::vector<float> FloatUniform(const char* name, int size) const {
    std::vector<float> values(static_cast<std::size_t>(size), std::nanf(""));
    glGetUniformfv(m_slices.GetShader()->GetProgram(), Location(name), values.data());
    return values;
  }

  static std::vector<float> Values(const glm::mat4& m) { return std::vector<float>(&m[0][0], &m[0][0] + 16); }
  static std::vector<float> Values(const glm::vec4& v) { return std::vector<float>(&v[0], &v[0] + 4); }

  static constexpr int k_samplerSentinel = 3;
  static constexpr int k_intSentinel = -7;
  static constexpr float k_floatSentinel = -3.0f;
  static inline const glm::vec4 k_vectorSentinel{-5.0f, -6.0f, -7.0f, -8.0f};
  static inline const glm::mat4 k_matrixSentinel{9.0f};
  // The volume's colour matrix: channel 0 drawn orange.
  static inline const glm::mat4 k_volumeColours{glm::vec4(1.0f, 0.55f, 0.1f, 0.0f), glm::vec4(0.0f, 1.0f, 0.0f, 0.0f),
                                                glm::vec4(0.0f, 0.0f, 1.0f, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)};

  std::unique_ptr<TestSupport::SessionCore> m_core;
  std::unique_ptr<VoxelProject> m_project;
  std::vector<float> m_savedIntensity;
  std::vector<float> m_savedIntensityRgba;
};

TEST_F(DataSliceUniformsTest, TheCurrentRendersOptionsAndSlidersReachTheSliceProgram) {
  // The shader values of the sliders the draw must take: the exponents of
  // the log-scaled values of the first "Brightness" sliders, and the value
  // of the first slider whose uniform is "u_intensity_alpha".
  const float brightness = std::exp(-0.5f);
  const glm::vec3 rgb(std::exp(-1.0f), std::exp(-2.0f), std::exp(0.5f));
  const float alpha = 0.35f;
  const glm::mat4 identity(1.0f);
  const std::optional<glm::vec4> unset;
  const struct {
    const char* name;
    bool withProject;
    int render;
    std::set<std::string> options;
    int mapMode, gradMode, rgbaMode;
    glm::mat4 colorMatrix;
    std::optional<glm::vec4> intensityRgba;  // unset: left as it was
    std::optional<float> intensity;
  } cases[] = {
      {"no project", false, 0, {"COLORMAP", "GRAD", "COLORRGB"}, 0, 0, 0, identity, unset, std::nullopt},
      {"colour map and depth colours", true, 0, {"COLORMAP", "ZMAP"}, 1, 0, 0, identity, unset, brightness},
      {"colour map", true, 0, {"COLORMAP"}, 1, 0, 0, identity, unset, brightness},
      {"depth colours", true, 0, {"ZMAP"}, 2, 0, 0, identity, unset, brightness},
      {"neither map", true, 0, {}, 0, 0, 0, k_volumeColours, unset, brightness},
      {"gradient", true, 0, {"GRAD"}, 0, 1, 0, k_volumeColours, unset, brightness},
      {"gradient over depth colours", true, 0, {"GRAD", "ZMAP"}, 2, 1, 0, identity, unset, brightness},
      {"colour channels", true, 0, {"COLORRGB"}, 0, 0, 1, k_volumeColours, glm::vec4(rgb, alpha), brightness},
      {"colour channels over the colour map", true, 0, {"COLORRGB", "COLORMAP", "GRAD"}, 1, 1, 1, identity,
       glm::vec4(rgb, alpha), brightness},
      {"colour channels without an alpha slider", true, 1, {"COLORRGB"}, 0, 0, 1, k_volumeColours,
       glm::vec4(rgb, 0.0f), brightness},
      {"colour channels without brightness sliders", true, 2, {"COLORRGB"}, 0, 0, 1, k_volumeColours,
       glm::vec4(0.0f, 0.0f, 0.0f, alpha), std::nullopt},
      {"no brightness slider", true, 2, {}, 0, 0, 0, k_volumeColours, unset, std::nullopt},
  };
  RenderSchemes* schemes = m_project->GetRenderSchemes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Switching renders carries sliders and options over: set both after.
    schemes->ActivateRender(c.render);
    RenderSchemes::Render& render = *schemes->GetCurrentRender();
    SetSliders(render);
    ASSERT_TRUE(Choose(render, c.options));
    SetSentinels();
    DrawOneSlice(c.withProject ? m_project.get() : nullptr);
    EXPECT_EQ(IntUniform("u_texture"), 0);
    EXPECT_EQ(IntUniform("u_colormap"), 5);
    EXPECT_EQ(IntUniform("u_mapMode"), c.mapMode);
    EXPECT_EQ(IntUniform("u_gradMode"), c.gradMode);
    EXPECT_EQ(IntUniform("u_rgbaMode"), c.rgbaMode);
    EXPECT_EQ(FloatUniform("u_colorMatrix", 16), Values(c.colorMatrix));
    const std::vector<float> rgba = FloatUniform("u_intensity_rgba", 4);
    const std::vector<float> wantRgba = Values(c.intensityRgba.value_or(k_vectorSentinel));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rgba[i], wantRgba[i], 1e-6f) << "u_intensity_rgba[" << i << "]";
    EXPECT_NEAR(FloatUniform("u_intensity", 1)[0], c.intensity.value_or(k_floatSentinel), 1e-6f);
  }
}

}  // namespace
