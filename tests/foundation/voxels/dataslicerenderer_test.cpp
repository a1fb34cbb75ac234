// The data slice renderer in a real context with the slice program of the
// build's archive: the rectangles it draws against a numpy projection of
// their corners (scripts/slice_cover_oracle.py), the colour of each slice's
// texture through the colour rule of Slice.fs, the records and textures it
// keeps, and the GL state it leaves.
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "foundation/voxels/dataslicerenderer.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/glframebuffer.h"
#include "support/testfiles.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

// The oracle gets the same size in its JSON, so that its rows line up with the pixels read back.
constexpr int k_size = 96;

// A texture of one colour, 4 x 4 texels.
VF::TexturePtr SolidTexture(const std::uint8_t rgba[4]) {
  VF::TexturePtr texture = VF::Texture::Create();
  std::vector<std::uint8_t> texels(4 * 16);
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 4; ++c) texels[4 * i + c] = rgba[c];
  texture->Bind(0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  // The default minifying filter expects mipmaps; with level 0 alone the texture would be
  // incomplete and would not sample as its colour.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  texture->Unbind();
  return texture;
}

// A slice added through the fixture's AddSlice is kept twice, in the renderer and in m_corners, so
// the oracle projects the corners without asking the renderer. The index in m_corners is the digit
// that ExpectPicture looks up as a label.
class DataSliceRendererTest : public TestSupport::GlTest {
 protected:
  // The context, the archive and the shader folder must be in place before Init, whose shader is
  // checked right after. A fatal failure here keeps the test body from running.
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

  // Adds no records; the tests call UpdateSliceRecords when the three corners should be drawn.
  void AddSlice(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2) {
    const int none[4] = {0, 0, 0, 0};
    m_slices.AddSlice(p0, 0.0f, none);
    m_slices.AddSlice(p1, 0.0f, none);
    m_slices.AddSlice(p2, 0.0f, none);
    m_corners.push_back({p0, p1, p2});
  }

  std::vector<std::uint8_t> DrawAndRead() {
    TestSupport::GlFramebuffer target(k_size, k_size);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    m_slices.Draw(&m_camera, glm::mat4(1.0f), nullptr);
    std::vector<std::uint8_t> pixels(4 * k_size * k_size);
    glReadPixels(0, 0, k_size, k_size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  // Rows top first, as the oracle prints them.
  std::vector<std::string> Oracle(std::size_t slices) {
    // The same camera as in Draw, whose model matrix is the identity and so is left out.
    const glm::mat4 mvp = m_camera.GetProjection() * m_camera.GetView();
    std::string json = "{\"width\":" + std::to_string(k_size) + ",\"height\":" + std::to_string(k_size) + ",\"mvp\":[";
    // The matrix goes out column by column, as glm's first index is the column: i = 6 is column 1,
    // row 2.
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
    // An EXPECT, since an ASSERT returns without a value and does not compile in a function that
    // returns one.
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
      // For a last line without a newline, end is npos and the length runs past the text, which
      // substr cuts to the rest.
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
    // Ends the check here if the oracle printed too little; the lookups below index the rows
    // without bounds checks.
    ASSERT_GE(rows.size(), static_cast<std::size_t>(k_size));
    int checked = 0;
    int wrong = 0;
    for (int y = 1; y + 1 < k_size; ++y) {
      for (int x = 1; x + 1 < k_size; ++x) {
        // glReadPixels gives the bottom row first and the oracle the top one: y = 1 is rows[94].
        const char label = rows[k_size - 1 - y][x];
        bool uniform = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) uniform = uniform && rows[k_size - 1 - (y + dy)][x + dx] == label;
        // Pixels near an edge are passed over, as two rasterisers may round an edge to different
        // sides.
        if (!uniform) continue;
        ++checked;
        const std::uint8_t* p = &pixels[4 * (y * k_size + x)];
        std::array<std::uint8_t, 4> expected{0, 0, 0, 0};
        if (label != '.') expected = colours[static_cast<std::size_t>(label - '0')];
        // Compares red, green and blue with a tolerance of 1; alpha is left out. The break makes
        // wrong count pixels, not channels, and five of them at most are printed.
        for (int c = 0; c < 3; ++c)
          if (std::abs(int(p[c]) - int(expected[c])) > 1) {
            if (++wrong <= 5)
              ADD_FAILURE() << "pixel " << x << "," << y << " label " << label << " channel " << c << ": "
                            << int(p[c]) << " not " << int(expected[c]);
            break;
          }
      }
    }
    // Guards against an empty pass: more than 4608 of the 8836 inner pixels must have been
    // compared.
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
  // The texture has to be set before UpdateSliceRecords, which stores the current one in the new
  // records.
  m_slices.SetSliceTexture(SolidTexture(red));
  m_slices.UpdateSliceRecords();
  AddSlice({0.2f, -0.8f, 0.3f}, {1.1f, -0.5f, -0.4f}, {0.3f, 0.5f, 0.3f});
  m_slices.SetSliceTexture(SolidTexture(teal));
  m_slices.UpdateSliceRecords();
  // A third slice's corners without records: not drawn.
  AddSlice({-0.5f, 0.7f, 0.5f}, {0.5f, 0.7f, 0.5f}, {-0.5f, 1.2f, 0.5f});

  RenderStats& stats = RenderStats::GetInstance();
  // The counters are read after an EndFrame, so this one closes off earlier calls and the next
  // leaves only those of DrawAndRead.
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
  // The indices run on over both updates, and the later texture has not reached the first three
  // records.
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

TEST_F(DataSliceRendererTest, ColourComponentsKeepTheirLowByte) {
  // The values tell wrapping from clamping: 256 is 0x100 and keeps 0x00 where a clamp would give
  // 0xFF, and -1 has all bits set and keeps 0xFF where a clamp would give 0.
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
    // Renderer and m_corners are emptied together, or the oracle would number slices the renderer
    // no longer has.
    m_slices.ResetSlices();
    m_corners.clear();
    if (withRecords) {
      AddSlice({-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f});
      // Two corners of a slice still being added.
      const int none[4] = {0, 0, 0, 0};
      // Goes to the renderer directly, so that m_corners holds just the whole slice for the
      // oracle.
      m_slices.AddSlice(glm::vec3(5.0f), 0.0f, none);
      m_slices.AddSlice(glm::vec3(6.0f), 0.0f, none);
      m_slices.UpdateSliceRecords();
      // Five records hold one whole slice and two corners over, so one draw call is expected
      // below.
      ASSERT_EQ(m_slices.GetRecords().size(), 5u);
    }
    // Blending, depth test and depth writes start opposite to what is checked below, so the checks
    // show that Draw sets them, even when it draws nothing. Culling starts on and must be on
    // afterwards.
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
    // The vertex arrays 0 to 3 must be off again, so a later draw does not read through them.
    for (GLuint a = 0; a < 4; ++a) {
      GLint enabled = 0;
      glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
      EXPECT_EQ(enabled, 0) << "attribute " << a;
    }
    if (withRecords) ExpectPicture(pixels, Oracle(1), {{{255, 255, 255, 255}}});
  }
}

}  // namespace
