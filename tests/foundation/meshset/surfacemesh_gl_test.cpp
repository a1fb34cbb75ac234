// A surface on the GPU (a real context under Xvfb): upload and read-back of
// every stride and both index widths, the material texture's bytes back for
// the four layered formats, the texture refused before upload when its
// sizes and bytes disagree, and GL names dropped on a worker deleted by the
// frame thread's release queue.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/raster/raster.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/glreleasequeue.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vftexture/vftexture.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

// Runs surface meshes through a live GL context and compares what comes back with what went in.
// MakeSurface builds vertex and index arrays and RawList packs texture records; the tests send
// these through UploadBuffers, LoadMaterialTexture and Draw, then fetch results with
// ReadBackFromGpu, glGetTexImage or transform feedback. The GL error flag, the release queue, the
// render statistics and the texture manager outlive a single surface, so a test that counts
// something first drains the queue or ends a frame, and one that changes bindings puts them back.
class SurfaceMeshGlTest : public TestSupport::GlTest {};

std::shared_ptr<SurfaceMesh> MakeSurface(int stride, int vertices) {
  auto surface = std::make_shared<SurfaceMesh>("gpu");
  std::vector<float> words(static_cast<std::size_t>(stride) * static_cast<std::size_t>(vertices));
  // Word i holds i / 4 - 7. The largest array here has 65536 x 7 = 458752 words, so the values
  // stay exact in a float and no two are equal; a shifted or swapped word therefore shows up in a
  // byte comparison.
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<float>(i) * 0.25f - 7.0f;
  surface->SetVertices(std::move(words), stride);
  std::vector<std::uint32_t> indices;
  for (int t = 0; t + 2 < vertices; t += 3) {
    // The middle corner counts down from the last vertex, so the indices reach both ends of the
    // range and do not simply ascend. Nine vertices give (0,8,1), (3,5,4), (6,2,7); 65536 vertices
    // start with (0,65535,1).
    indices.insert(indices.end(), {static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(vertices - 1 - t),
                                   static_cast<std::uint32_t>(t + 1)});
  }
  // The read-back test computes `narrow` from this same constant, so the two conditions must
  // change together. The 16-bit branch narrows each index without a check, which is why the vertex
  // count has to be tested first.
  if (vertices > SurfaceMesh::k_lastShortIndexVertexCount) {
    surface->SetIndices32(std::move(indices));
  } else {
    surface->SetIndices16(std::vector<std::uint16_t>(indices.begin(), indices.end()));
  }
  return surface;
}

TEST_F(SurfaceMeshGlTest, UploadedArraysReadBackForEveryStrideAndWidth) {
  for (int vertices : {9, 65536}) {
    for (int stride : {4, 5, 6, 7}) {
      SCOPED_TRACE(std::to_string(vertices) + " x " + std::to_string(stride));
      auto surface = MakeSurface(stride, vertices);
      // Copied before the upload, because UploadBuffers(true) drops the CPU arrays and the
      // pointers become null.
      const std::vector<float> words(surface->GetVertices(), surface->GetVertices() + stride * vertices);
      const bool narrow = vertices <= SurfaceMesh::k_lastShortIndexVertexCount;
      std::vector<std::uint32_t> indices(static_cast<std::size_t>(surface->GetIndexCount()));
      for (std::size_t i = 0; i < indices.size(); ++i) {
        // Widened to 32 bits so that one expected list serves both index widths in the comparison
        // below.
        indices[i] = narrow ? surface->GetIndices16()[i] : surface->GetIndices32()[i];
      }
      // Dropping the CPU arrays is what gives the read-back its meaning: otherwise the comparison
      // could pass on data that never left main memory.
      surface->UploadBuffers(true);
      EXPECT_EQ(surface->GetVertices(), nullptr);
      // The width must still be known once the index arrays are gone.
      EXPECT_EQ(surface->HasShortIndices(), narrow);
      surface->ReadBackFromGpu(false);
      ASSERT_NE(surface->GetVertices(), nullptr);
      EXPECT_EQ(std::memcmp(surface->GetVertices(), words.data(), words.size() * 4), 0);
      // An assertion rather than an expectation, since the loop below picks the array to
      // dereference by `narrow`.
      ASSERT_EQ(surface->GetIndices16() != nullptr, narrow);
      for (std::size_t i = 0; i < indices.size(); ++i) {
        ASSERT_EQ(narrow ? surface->GetIndices16()[i] : surface->GetIndices32()[i], indices[i]) << i;
      }
      if (stride == 7) {
        surface->ReleaseCpuData();
        // With true, the read-back returns just the first four words of a vertex, packed together,
        // while GetStride still answers 7. Code that walks this array must step by 4, not by the
        // stride.
        surface->ReadBackFromGpu(true);
        EXPECT_EQ(surface->GetStride(), 7);
        // A sample is enough here: steps of 997 visit 66 of the 65536 vertices, and just vertex 0
        // of the nine. Vertex 997 starts at word 3988 of the packed array and at word 6979 of the
        // original; 16 bytes are its four floats.
        for (int v = 0; v < vertices; v += 997) {
          EXPECT_EQ(std::memcmp(surface->GetVertices() + 4 * v, words.data() + 7 * v, 16), 0) << v;
        }
      }
    }
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Twelve floats at stride 4 are three vertices, but without indices there is nothing to draw. The
// CPU array is freed all the same, and the later read-back finds no buffer to fill it from, so the
// vertices stay null.
TEST_F(SurfaceMeshGlTest, UploadWithoutIndicesUploadsNothingAndFrees) {
  auto surface = std::make_shared<SurfaceMesh>("no triangles");
  surface->SetVertices(std::vector<float>(12, 1.0f), 4);
  surface->UploadBuffers(true);
  EXPECT_EQ(surface->GetVertices(), nullptr);
  EXPECT_FALSE(surface->HasShortIndices());
  surface->ReadBackFromGpu(false);
  EXPECT_EQ(surface->GetVertices(), nullptr);
}

TEST_F(SurfaceMeshGlTest, GlNamesDroppedOnAWorkerAreDeletedByTheFrameThread) {
  // Empties whatever earlier tests left behind, so that the counts below belong to this surface
  // alone.
  VF::GLReleaseQueue::Drain();
  auto surface = MakeSurface(4, 9);
  surface->UploadBuffers(true);
  surface->ReadBackFromGpu(false);
  GLint buffer = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
  // Moving the pointer in makes the worker the sole owner, so the destructor runs on a thread
  // without a current GL context. The lambda is mutable because reset changes the captured
  // pointer.
  std::thread worker([held = std::move(surface)]() mutable { held.reset(); });
  worker.join();
  // Read after the join, when the destructor has certainly finished. The surface appears as one
  // queue entry, however many GL names it held.
  EXPECT_EQ(VF::GLReleaseQueue::GetPendingCount(), 1u);
  EXPECT_EQ(VF::GLReleaseQueue::Drain(), 1u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // A surface that never uploaded owns no GL name and queues nothing.
  { SurfaceMesh plain("cpu only"); }
  EXPECT_EQ(VF::GLReleaseQueue::GetPendingCount(), 0u);
}

// Packs a texture record: two 32-bit words, then the payload. The first word is -1 for bytes
// stored as they are; the LZ4 case below replaces it with the length of its block. `storedSize` is
// passed apart from `bytes` so that a test can make the two disagree.
MeshMaterialList RawList(Raster::DataType type, glm::ivec3 size, const std::string& bytes, std::int32_t storedSize) {
  MeshMaterialList list;
  list.textureType = type;
  list.textureSize[0] = size.x;
  list.textureSize[1] = size.y;
  list.textureSize[2] = size.z;
  const std::int32_t header[2] = {-1, storedSize};
  list.textureData.resize(8 + bytes.size());
  std::memcpy(list.textureData.data(), header, 8);
  std::memcpy(list.textureData.data() + 8, bytes.data(), bytes.size());
  return list;
}

TEST_F(SurfaceMeshGlTest, MaterialTexturesGiveTheirBytesBackWithLayersAsDepth) {
  struct Case {
    Raster::DataType type;
    GLenum format, component;
    int bytesPerTexel;
  };
  // Three different extents, so that exchanged axes would change the result. At width 4 the rows
  // take 12, 16, 24 and 32 bytes for the four formats, already multiples of 4, so the rounding
  // below adds no padding; a width of 5 in RGB8 would turn 15 into 16.
  const glm::ivec3 size(4, 3, 5);
  for (const Case& c : {Case{Raster::RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3},
                        Case{Raster::RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
                        Case{Raster::RGB16, GL_RGB, GL_UNSIGNED_SHORT, 6},
                        Case{Raster::RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8}}) {
    SCOPED_TRACE(c.type);
    // Rows padded to 4 bytes, as both a raster and GL's unpack alignment are.
    const std::size_t row = (static_cast<std::size_t>(size.x * c.bytesPerTexel) + 3) & ~std::size_t{3};
    const std::string bytes = TestSupport::PseudoRandomBytes(row * size.y * size.z, static_cast<std::uint64_t>(c.type));
    SurfaceMesh surface("textured");
    // Switched on before the load because a refused texture switches it off; the assertion after
    // the load relies on that.
    surface.SetHasMaterials(true);
    surface.LoadMaterialTexture(RawList(c.type, size, bytes, static_cast<std::int32_t>(bytes.size())));
    ASSERT_TRUE(surface.HasMaterials());
    ASSERT_TRUE(surface.GetMaterialTexture());
    EXPECT_EQ(surface.GetMaterialLayerCount(), 5.0f);
    glBindTexture(GL_TEXTURE_3D, surface.GetMaterialTexture()->GetName());
    GLint depth = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &depth);
    EXPECT_EQ(depth, 5);
    std::string back(bytes.size(), '\0');
    // Sets the row spacing glGetTexImage writes with to the one `row` was computed for, whatever
    // value was in force before.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_3D, 0, c.format, c.component, back.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    // Despite its name, `z` counts rows through the whole volume, 3 x 5 = 15 of them. Just the
    // texel bytes of a row are compared, as padding carries no image data.
    for (std::size_t z = 0; z < static_cast<std::size_t>(size.y * size.z); ++z) {
      const std::size_t used = static_cast<std::size_t>(size.x * c.bytesPerTexel);
      ASSERT_EQ(back.compare(z * row, used, bytes, z * row, used), 0) << "row " << z;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(SurfaceMeshGlTest, MaterialTexturesThatDisagreeWithTheirSizesAreNotUploaded) {
  const glm::ivec3 size(4, 2, 2);
  // Four RGBA8 texels make a 16-byte row, so 4 x 2 x 2 needs 64 bytes. The cases below depart from
  // this sound record.
  const std::string whole(16 * 2 * 2, 'x');
  struct Case {
    const char* what;
    MeshMaterialList list;
  };
  std::vector<Case> cases = {
      {"short payload", RawList(Raster::RGBA8, size, whole.substr(0, 40), 64)},
      {"stored size not the raster's", RawList(Raster::RGBA8, size, whole, 60)},
      {"zero width", RawList(Raster::RGBA8, {0, 2, 2}, whole, 64)},
      {"depth beyond GL", RawList(Raster::RGBA8, {4, 2, 1 << 20}, whole, 64)},
      {"negative size", RawList(Raster::RGBA8, {-4, 2, 2}, whole, 64)},
      {"header cut", RawList(Raster::RGBA8, size, "", 64)}};
  // Five bytes cannot hold the 8-byte header. This has to happen before the LZ4 case is appended,
  // since it reaches its target through back().
  cases.back().list.textureData.resize(5);
  // An LZ4 block that decodes to fewer bytes than stated.
  MeshMaterialList shortBlock = RawList(Raster::RGBA8, size, std::string("\x40xxxx", 5), 64);
  // Writes the block length, 5, in little-endian order. The token 0x40 announces four literal
  // bytes and no match, so the block decodes to \"xxxx\", 4 bytes where the header promises 64.
  std::memcpy(shortBlock.textureData.data(), "\x05\0\0\0", 4);
  cases.push_back({"block decoding short", shortBlock});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh capture for each case, so that a message from an earlier one cannot satisfy the
    // checks.
    TestSupport::LogCapture log;
    SurfaceMesh surface("broken");
    surface.SetHasMaterials(true);
    surface.LoadMaterialTexture(c.list);
    EXPECT_FALSE(surface.HasMaterials());
    EXPECT_FALSE(surface.GetMaterialTexture());
    EXPECT_TRUE(log.Has("uncompressedSize == compSize")) << log.Text();
    EXPECT_TRUE(log.Has("broken")) << log.Text();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(SurfaceMeshGlTest, EmptyOrUnsupportedTexturesDrawWithoutMaterials) {
  TestSupport::LogCapture log;
  SurfaceMesh untextured("plain");
  untextured.SetHasMaterials(true);
  untextured.LoadMaterialTexture(MeshMaterialList());
  EXPECT_FALSE(untextured.HasMaterials());
  EXPECT_TRUE(log.Has("texture image not found, rendering without material"));
  // The archive and the texture directory must be in place before the R8 surface loads, because
  // its texture is then taken from the manager.
  ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  SurfaceMesh grey("grey");
  grey.SetHasMaterials(true);
  grey.LoadMaterialTexture(RawList(Raster::R8, {4, 1, 1}, "abcd", 4));
  EXPECT_EQ(grey.GetMaterialLayerCount(), 1.0f);
  // The R8 bytes are not used: the surface ends up with one layer and the very texture the manager
  // returns for noise.pvr.
  EXPECT_EQ(grey.GetMaterialTexture(), TextureManager::GetInstance().GetTexture("noise.pvr", false));
  ASSERT_TRUE(grey.GetMaterialTexture());
  EXPECT_GT(grey.GetMaterialTexture()->GetWidth(), 0);
}

}  // namespace

namespace {

// Captures what the surface's attributes and uniforms give each vertex of
// the drawn triangles: a_pos, a_normal (as the shader gets it), a_color,
// a_uv, u_mtlCount, and the red of the 3D texture on unit 10.
constexpr const char* k_captureVertex = R"(#version 330
in vec3 a_pos;
in vec4 a_normal;
in vec3 a_color;
in vec2 a_uv;
uniform float u_mtlCount;
uniform sampler3D u_materials;
out vec3 v_pos;
out vec4 v_normal;
out vec3 v_color;
out vec2 v_uv;
out float v_mtl;
out float v_texel;
void main() {
  v_pos = a_pos;
  v_normal = a_normal;
  v_color = a_color;
  v_uv = a_uv;
  v_mtl = u_mtlCount;
  v_texel = texture(u_materials, vec3(0.5)).r;
  gl_Position = vec4(0.0);
}
)";
// Needed to link the program; with rasterization discarded it produces no pixels.
constexpr const char* k_captureFragment = "#version 330\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
// 3 position + 4 normal + 3 colour + 2 uv + 1 count + 1 texel. In the captured record they start
// at floats 0, 3, 7, 10, 12 and 13, the offsets the checks below use.
constexpr int k_capturedFloats = 14;

TEST_F(SurfaceMeshGlTest, DrawFeedsEveryAttributeAtItsOffsetForEveryStride) {
  VF::Shader shader;
  const GLuint vertex = shader.Compile(GL_VERTEX_SHADER, "", k_captureVertex);
  const GLuint fragment = shader.Compile(GL_FRAGMENT_SHADER, "", k_captureFragment);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  const char* varyings[] = {"v_pos", "v_normal", "v_color", "v_uv", "v_mtl", "v_texel"};
  // Must come before the link, since GL fixes the captured outputs when the program is linked. The
  // attribute and uniform locations are cached after it, as they exist only then.
  glTransformFeedbackVaryings(program, 6, varyings, GL_INTERLEAVED_ATTRIBS);
  shader.Link(program);
  shader.CacheAttributeLocations();
  shader.CacheStandardUniforms();
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_EQ(linked, GL_TRUE);
  shader.Use();
  glUniform1i(glGetUniformLocation(program, "u_materials"), 10);

  for (int stride : {4, 5, 6, 7}) {
    SCOPED_TRACE(stride);
    // Position and the packed normal take 4 words, a colour adds 1 and texture coordinates add 2.
    // So 4 is bare, 5 has colours, 6 has coordinates and 7 has both.
    const bool colours = stride % 2 == 1;
    const bool materials = stride > 5;
    std::vector<float> words;
    for (int i = 0; i < 4; ++i) {
      words.insert(words.end(), {static_cast<float>(i), 2.0f * i, 3.0f * i, 0.0f});
      // Four signed bytes share one word; vertex 0 gets (-3, 10, -20, 5). The shader must see
      // these very numbers as floats, so scaling to -1..1 or reading them as unsigned would fail.
      const std::int8_t normal[4] = {static_cast<std::int8_t>(i - 3), static_cast<std::int8_t>(10 + i),
                                     static_cast<std::int8_t>(-20 - i), static_cast<std::int8_t>(5 + i)};
      // Copies the bit pattern into the zero word just appended; assigning a number would convert
      // it instead.
      std::memcpy(&words.back(), normal, 4);
      if (colours) {
        words.push_back(0.0f);
        const std::uint8_t colour[4] = {static_cast<std::uint8_t>(100 + i), 50, 7, 99};
        std::memcpy(&words.back(), colour, 4);
      }
      if (materials) words.insert(words.end(), {0.25f * i, 1.0f - 0.25f * i});
    }
    SurfaceMesh surface("drawn");
    surface.SetVertices(std::move(words), stride);
    // Six indices over four vertices, so the capture also proves that vertices are fetched through
    // the index buffer.
    surface.SetIndices16({0, 1, 2, 2, 1, 3});
    surface.SetHasColours(colours);
    surface.SetHasMaterials(materials);
    if (materials) {
      surface.LoadMaterialTexture(RawList(Raster::RGBA8, {1, 1, 1}, std::string("\xff\0\0\xff", 4), 4));
      ASSERT_TRUE(surface.HasMaterials());
    }
    surface.UploadBuffers(true);

    GLuint captured = 0;
    glGenBuffers(1, &captured);
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, captured);
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, 6 * k_capturedFloats * 4, nullptr, GL_STATIC_READ);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, captured);
    // Closes the frame so far. The second EndFrame, after the draw, then leaves statistics that
    // hold this one draw of two triangles.
    RenderStats::GetInstance().EndFrame(0.0f);
    // Stops the pipeline after the vertex stage, so the constant gl_Position does not matter and
    // no framebuffer content is touched.
    glEnable(GL_RASTERIZER_DISCARD);
    glBeginTransformFeedback(GL_TRIANGLES);
    surface.Draw(shader);
    glEndTransformFeedback();
    glDisable(GL_RASTERIZER_DISCARD);
    RenderStats::GetInstance().EndFrame(0.0f);
    EXPECT_EQ(RenderStats::GetInstance().GetDrawCalls(), 1);
    EXPECT_EQ(RenderStats::GetInstance().GetTriangles(), 2);
    std::vector<float> out(6 * k_capturedFloats);
    glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, static_cast<GLsizeiptr>(out.size() * 4), out.data());
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    glDeleteBuffers(1, &captured);
    // Feedback writes vertices in drawing order with repeats, so this must match the indices
    // above. Entry k = 3 is vertex 2: x is 2, the first normal byte -1 and the third -22.
    const int order[6] = {0, 1, 2, 2, 1, 3};
    for (int k = 0; k < 6; ++k) {
      const float* v = out.data() + k * k_capturedFloats;
      const float i = static_cast<float>(order[k]);
      EXPECT_EQ(v[0], i);
      EXPECT_EQ(v[2], 3.0f * i);
      EXPECT_EQ(v[3], i - 3.0f);
      EXPECT_EQ(v[4], 10.0f + i);
      EXPECT_EQ(v[5], -20.0f - i);
      EXPECT_EQ(v[6], 5.0f + i) << "the layer byte is a_normal's fourth";
      // Checked just where the stride carries a colour; an attribute without an array yields GL's
      // current value, which this test does not set.
      if (colours) {
        EXPECT_EQ(v[7], 100.0f + i);
        EXPECT_EQ(v[9], 7.0f);
      }
      if (materials) {
        EXPECT_EQ(v[10], 0.25f * i);
        EXPECT_EQ(v[11], 1.0f - 0.25f * i);
        EXPECT_EQ(v[12], 1.0f) << "u_mtlCount";
        EXPECT_NEAR(v[13], 1.0f, 1e-3) << "the texture on unit 10";
      } else {
        EXPECT_EQ(v[12], 0.0f) << "u_mtlCount of an untextured surface";
      }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  glUseProgram(0);
  // glUseProgram(0) went past the Shader class, so its record of the current program is reset as
  // well.
  VF::Shader::ResetCurrentProgram();
}

}  // namespace
