// Vertex buffers and meshes on a real context: buffer contents read back
// from the GPU, instance data in buffer textures, attribute formats as the
// GL records them, pixels drawn by instanced meshes with a material, the
// render statistics, and the handling of indices that point past the
// vertices.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "meshdrawtestsupport.h"
#include "shadertestsupport.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfmeshcollider.h"
#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfscene/vfvertexbuffer.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

using MeshDrawTestSupport::Take;
using MeshDrawTestSupport::Target;
using Attribute = VF::Mesh::Attribute;

// The interleaved vertex of the test meshes, 48 bytes.
struct TestVertex {
  // Position takes bytes 0 to 11, the three normal bytes and the pad 12 to 15, and the colour then
  // starts on a multiple of four at 16.
  float pos[3];
  std::int8_t normal[3];
  std::int8_t pad;
  float color[3];
  float uv[2];
  float uv2[2];
  float alpha;
};
// The tests use 48 as a plain number, for the stride and for buffer sizes, so a change to the
// struct must fail here first.
static_assert(sizeof(TestVertex) == 48);
static_assert(offsetof(TestVertex, normal) == 12 && offsetof(TestVertex, color) == 16 &&
              offsetof(TestVertex, uv) == 28 && offsetof(TestVertex, uv2) == 36 && offsetof(TestVertex, alpha) == 44);

// Adds the test shader, a standard mesh and a one-instance draw to the drawing fixture. The usual
// order is LeftHalf, Upload, then DrawOnce; Upload is left to the test, so that it can change
// offsets or indices before the data goes to the GPU.
class MeshTest : public MeshDrawTestSupport::DrawTest {
 protected:

  // The number becomes a MESH_SHOW define, so each value gives a separate program that outputs
  // other attributes. EXPECT is used because the fatal ASSERT macros cannot be used in a function
  // that returns a value.
  static VF::Shader* MeshShader(int show) {
    VF::Shader* shader = ShaderManager::GetInstance().GetShaderWithDefines("MESH_SHOW=" + std::to_string(show),
                                                                           "tests/mesh.fs", "tests/mesh.vs", "");
    EXPECT_NE(shader->GetProgram(), VF::Shader::k_noProgram);
    return shader;
  }

  // A square over the left half of clip space with every attribute, the
  // same values at every corner.
  static std::shared_ptr<VF::Mesh> LeftHalf(bool shortIndices) {
    auto mesh = std::make_shared<VF::Mesh>();
    const float corners[4][2] = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}};
    // The allocation returns the mesh's own storage as raw bytes, so the corners are written in
    // place and no separate set call is needed.
    auto* vertices = reinterpret_cast<TestVertex*>(mesh->AllocateVertices(4, sizeof(TestVertex)));
    for (int i = 0; i < 4; ++i) {
      vertices[i] = TestVertex{{corners[i][0], corners[i][1], 0.0f}, {100, -50, 0}, 0, {1.0f, 0.5f, 1.0f},
                               {0.25f, 0.75f}, {0.0f, 0.5f}, 1.0f};
    }
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    if (shortIndices) {
      std::uint16_t* target = mesh->AllocateShortIndices(6);
      for (int i = 0; i < 6; ++i) target[i] = static_cast<std::uint16_t>(indices[i]);
    } else {
      std::uint32_t* target = mesh->AllocateIntIndices(6);
      for (int i = 0; i < 6; ++i) target[i] = static_cast<std::uint32_t>(indices[i]);
    }
    // Allocating fixes only the stride. The mesh learns which attributes exist, and where, from
    // these offsets.
    mesh->SetAttributeOffset(Attribute::Position, offsetof(TestVertex, pos));
    mesh->SetAttributeOffset(Attribute::Normal, offsetof(TestVertex, normal));
    mesh->SetAttributeOffset(Attribute::Color, offsetof(TestVertex, color));
    mesh->SetAttributeOffset(Attribute::Uv, offsetof(TestVertex, uv));
    mesh->SetAttributeOffset(Attribute::Uv2, offsetof(TestVertex, uv2));
    mesh->SetAttributeOffset(Attribute::Alpha, offsetof(TestVertex, alpha));
    return mesh;
  }

  // Draws the mesh once, identity matrix and white instance colour.
  static void DrawOnce(VF::Mesh& mesh, VF::Shader* shader) {
    // Static storage keeps both addresses valid after this function returns, since the setters are
    // given pointers.
    static const glm::mat4 identity(1.0f);
    static const glm::vec4 white(1.0f);
    mesh.SetInstanceCount(1);
    mesh.SetModelMatrices(&identity);
    mesh.SetColors(&white);
    mesh.UploadColors();
    mesh.UploadModelMatrices();
    shader->Use();
    // The location is -1 when the chosen shader variant does not use u_color. glUniform acts on
    // the current program, so this has to follow Use().
    GLint location = glGetUniformLocation(shader->GetProgram(), "u_color");
    if (location != -1) glUniform3f(location, 1.0f, 1.0f, 1.0f);
    mesh.Draw(shader);
  }
};

// Leaves the target unbound, so a caller cannot count on an earlier binding. The result stays -1
// if the query fails.
GLint BufferSize(GLenum target, GLuint buffer) {
  glBindBuffer(target, buffer);
  GLint size = -1;
  glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
  glBindBuffer(target, 0);
  return size;
}

// Asks for exactly count floats. If the buffer is smaller, GL rejects the whole read and the zeros
// stay in the vector.
std::vector<float> BufferFloats(GLuint buffer, std::size_t count) {
  std::vector<float> values(count);
  glBindBuffer(GL_TEXTURE_BUFFER, buffer);
  glGetBufferSubData(GL_TEXTURE_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(float)), values.data());
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  return values;
}

// ---- VertexBuffer ----------------------------------------------------------

TEST_F(MeshTest, SetDataSelectsTheIndexTypeFromTheIndexSize) {
  const float vertices[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // The last index of both arrays lies far outside the three vertices. A vertex buffer stores
  // indices as they are; checking their range is the mesh's job.
  const std::uint16_t shortIndices[4] = {2, 1, 0, 65535};
  const std::uint32_t intIndices[4] = {2, 1, 0, 0xFFFFFFFFu};
  struct Case {
    int indexSize;
    const void* indices;
    GLenum type;
  };
  for (const Case& c : {Case{2, shortIndices, GL_UNSIGNED_SHORT}, Case{4, intIndices, GL_UNSIGNED_INT}}) {
    SCOPED_TRACE(c.indexSize);
    VF::VertexBuffer buffer;
    buffer.Reset();
    buffer.SetData(vertices, 3, 12, c.indices, 4, c.indexSize);
    EXPECT_EQ(buffer.GetIndexType(), static_cast<std::int32_t>(c.type));
    EXPECT_EQ(buffer.GetIndexSize(), c.indexSize);
    EXPECT_EQ(buffer.GetVertexCount(), 3);
    EXPECT_EQ(buffer.GetStride(), 12);
    EXPECT_EQ(buffer.GetIndexCount(), 4);
    // Three vertices of 12 bytes each.
    EXPECT_EQ(BufferSize(GL_ARRAY_BUFFER, buffer.GetVertexBufferId()), 36);
    EXPECT_EQ(BufferSize(GL_ELEMENT_ARRAY_BUFFER, buffer.GetIndexBufferId()), 4 * c.indexSize);

    // The filler shows how far the read writes: 8 bytes for 16-bit indices and 16 for 32-bit ones.
    // The byte right after that must still be 0xCD.
    std::vector<std::uint8_t> indices(20, 0xCD);
    buffer.ReadIndices(indices.data(), 4);
    EXPECT_EQ(std::memcmp(indices.data(), c.indices, 4u * static_cast<unsigned>(c.indexSize)), 0);
    EXPECT_EQ(indices[4u * static_cast<unsigned>(c.indexSize)], 0xCD) << "read past the count";
    float readVertices[9] = {};
    buffer.ReadVertices(readVertices, 3, 3);
    EXPECT_EQ(std::memcmp(readVertices, vertices, sizeof(readVertices)), 0);
    // A leftover element buffer binding could be picked up by a later draw, so reading must end
    // with none.
    GLint bound = -1;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    buffer.Release();
  }
}

// Only sizes 2 and 4 select a type; any other size leaves the earlier one in force, and the upload
// is sized by that type and not by the argument.
TEST_F(MeshTest, AnotherIndexSizeKeepsThePreviousIndexType) {
  const float vertices[3] = {0, 0, 0};
  // Has to be a full 12 bytes even though the last call says one byte per index, because that call
  // still uploads 3 x 4 bytes.
  const std::uint32_t indices[3] = {0, 0, 0};
  VF::VertexBuffer buffer;
  buffer.Reset();
  // Fresh: no type yet, so the index buffer gets no bytes.
  buffer.SetData(vertices, 1, 12, indices, 3, 3);
  EXPECT_EQ(buffer.GetIndexSize(), 0);
  EXPECT_EQ(BufferSize(GL_ELEMENT_ARRAY_BUFFER, buffer.GetIndexBufferId()), 0);
  buffer.SetData(vertices, 1, 12, indices, 3, 4);
  buffer.SetData(vertices, 1, 12, indices, 3, 1);
  EXPECT_EQ(buffer.GetIndexType(), GL_UNSIGNED_INT);
  EXPECT_EQ(BufferSize(GL_ELEMENT_ARRAY_BUFFER, buffer.GetIndexBufferId()), 12);
  buffer.Release();
}

// Seven indices make 7 / 3 = 2 whole triangles, times 3 instances is 6. Multiplying first would
// give 21 / 3 = 7.
TEST_F(MeshTest, TriangleCountsTruncateBeforeMultiplyingByInstances) {
  const float vertices[3] = {0, 0, 0};
  const std::uint16_t indices[7] = {0, 0, 0, 0, 0, 0, 0};
  VF::VertexBuffer buffer;
  buffer.Reset();
  // All indices name the same vertex, so the triangles have no area. Only the statistics matter
  // here.
  buffer.SetData(vertices, 1, 12, indices, 7, 2);
  buffer.Bind();
  buffer.SetInstanceCount(3);
  buffer.DrawInstanced();
  MeshDrawTestSupport::Counts counts = Take();
  EXPECT_EQ(counts.drawCalls, 1);
  EXPECT_EQ(counts.triangles, 6);
  // The instance count of 3 is still set, but this draw ignores it and counts 2 triangles. Take
  // starts the count afresh, which is why one draw call is expected again.
  buffer.DrawTriangles();
  counts = Take();
  EXPECT_EQ(counts.drawCalls, 1);
  EXPECT_EQ(counts.triangles, 2);
  buffer.UnbindAll();
  buffer.Release();
}

// Two RGBA colours take 2 x 4 x 4 = 32 bytes and three matrices 3 x 16 x 4 = 192. Colours belong
// on texture unit 0 and matrices on unit 1, and both must still be bound there after the uploads.
TEST_F(MeshTest, InstanceDataGoesIntoRgba32fBufferTextures) {
  VF::VertexBuffer buffer;
  buffer.Reset();
  buffer.CreateInstanceTextures();
  const float colours[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  std::vector<float> matrices(3 * 16);
  // Halves are exact in a float, so the values can be compared for equality after the round trip,
  // and each one is different, so a shifted or swapped upload shows.
  for (std::size_t i = 0; i < matrices.size(); ++i) matrices[i] = static_cast<float>(i) * 0.5f;
  buffer.UploadInstanceColors(&colours[0][0], 2);
  buffer.UploadInstanceMatrices(matrices.data(), 3);
  // The count comes from the matrix upload; the two colours sent before it do not decide it.
  EXPECT_EQ(buffer.GetInstanceCount(), 3);

  struct Case {
    GLenum unit;
    GLuint texture;
    GLuint store;
    GLint bytes;
  };
  for (const Case& c : {Case{GL_TEXTURE0, buffer.GetInstanceColorTextureId(), buffer.GetInstanceColorBufferId(), 32},
                        Case{GL_TEXTURE1, buffer.GetInstanceMatrixTextureId(), buffer.GetInstanceMatrixBufferId(),
                             192}}) {
    SCOPED_TRACE(c.unit - GL_TEXTURE0);
    // The binding and level queries below refer to the active unit, so it has to be selected
    // first.
    glActiveTexture(c.unit);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_BUFFER, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), c.texture);
    EXPECT_NE(c.texture, 0u);
    GLint format = 0;
    GLint store = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexLevelParameteriv(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, &store);
    EXPECT_EQ(format, GL_RGBA32F);
    EXPECT_EQ(static_cast<GLuint>(store), c.store);
    EXPECT_EQ(BufferSize(GL_TEXTURE_BUFFER, c.store), c.bytes);
    glBindBuffer(GL_TEXTURE_BUFFER, c.store);
    GLint usage = 0;
    glGetBufferParameteriv(GL_TEXTURE_BUFFER, GL_BUFFER_USAGE, &usage);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    EXPECT_EQ(usage, GL_DYNAMIC_DRAW);
  }
  EXPECT_EQ(BufferFloats(buffer.GetInstanceColorBufferId(), 8), std::vector<float>(&colours[0][0], &colours[0][0] + 8));
  EXPECT_EQ(BufferFloats(buffer.GetInstanceMatrixBufferId(), 48), matrices);
  GLint textureBuffer = -1;
  glGetIntegerv(GL_TEXTURE_BUFFER_BINDING, &textureBuffer);
  EXPECT_EQ(textureBuffer, 0);
  buffer.Release();
}

// Releasing must work on a buffer that was never set up and also a second time after everything is
// gone.
TEST_F(MeshTest, ReleaseDeletesEveryNameAndIsHarmlessWhenEmpty) {
  VF::VertexBuffer never;
  never.Release();

  VF::VertexBuffer buffer;
  buffer.Reset();
  buffer.CreateInstanceTextures();
  const float colour[4] = {1, 1, 1, 1};
  buffer.UploadInstanceColors(colour, 1);
  // No data and a count of zero, but the call still binds the buffer, which turns its name into a
  // real object that Release has to delete.
  buffer.UploadInstanceMatrices(nullptr, 0);
  // Copied before Release, because the getters return 0 afterwards and the old names could no
  // longer be checked.
  const GLuint names[4] = {buffer.GetVertexBufferId(), buffer.GetIndexBufferId(), buffer.GetInstanceColorBufferId(),
                           buffer.GetInstanceMatrixBufferId()};
  const GLuint textures[2] = {buffer.GetInstanceColorTextureId(), buffer.GetInstanceMatrixTextureId()};
  // Names become objects when first bound.
  buffer.SetData(colour, 1, 16, nullptr, 0, 2);
  buffer.Release();
  for (GLuint name : names) EXPECT_FALSE(glIsBuffer(name)) << name;
  for (GLuint name : textures) EXPECT_FALSE(glIsTexture(name)) << name;
  EXPECT_EQ(buffer.GetVertexBufferId(), 0u);
  EXPECT_EQ(buffer.GetIndexBufferId(), 0u);
  EXPECT_EQ(buffer.GetInstanceColorBufferId(), 0u);
  EXPECT_EQ(buffer.GetInstanceMatrixBufferId(), 0u);
  EXPECT_EQ(buffer.GetInstanceColorTextureId(), 0u);
  EXPECT_EQ(buffer.GetInstanceMatrixTextureId(), 0u);
  buffer.Release();
}

// ---- Mesh -----------------------------------------------------------------

TEST_F(MeshTest, MeshWithMaterialDrawsEveryInstanceInOneInstancedCall) {
  for (bool shortIndices : {true, false}) {
    SCOPED_TRACE(shortIndices ? "16-bit indices" : "32-bit indices");
    VF::Shader* shader = MeshShader(0);
    VF::MaterialPtr material = VF::MaterialLibrary::GetInstance().CreateMaterial("meshTest", shader);
    ASSERT_NE(material, nullptr);
    VF::MaterialInstancePtr instance = material->CreateInstance("meshTest");
    // The blue factor of 0.5 makes the material's own value visible in the pixels, so a parameter
    // that never reached the shader would be noticed.
    instance->SetVec3Parameter("u_color", glm::vec3(1.0f, 1.0f, 0.5f));

    std::shared_ptr<VF::Mesh> mesh = LeftHalf(shortIndices);
    mesh->Upload(true, false);
    EXPECT_EQ(mesh->GetVertexBuffer().GetIndexSize(), shortIndices ? 2 : 4);
    // Instance 0 stays on the left half, instance 1 moves to the right half,
    // instance 2 moves off screen.
    const glm::mat4 matrices[3] = {glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 0.0f)),
                                   glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, 0.0f, 0.0f))};
    const glm::vec4 colours[3] = {{1, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 1, 1}};
    mesh->SetInstanceCount(3);
    mesh->SetModelMatrices(matrices);
    mesh->SetColors(colours);
    mesh->UploadColors();
    mesh->UploadModelMatrices();

    Target target(16);
    target.Clear(0, 0, 0, 0);
    // Discards what was counted so far, so that the next Take holds this draw only.
    Take();
    // Has to come before Draw: it makes the shader current and sets the material's parameters,
    // while Draw only adds the geometry and the instance data.
    instance->Apply();
    mesh->Draw(instance->GetShader());
    const MeshDrawTestSupport::Counts counts = Take();
    EXPECT_EQ(counts.drawCalls, 1);
    EXPECT_EQ(counts.triangles, 6);

    // Instance colour x u_color x a_color: (1,0,1)(1,1,.5)(1,.5,1) on the
    // left, (0,1,0)(1,1,.5)(1,.5,1) on the right.
    EXPECT_EQ(target.Pixel(3, 8), (std::vector<std::uint8_t>{255, 0, 128, 255}));
    // The target is 16 pixels wide, so columns 0 to 7 belong to instance 0 and columns 8 to 15 to
    // instance 1. The green here is 1 x 1 x 0.5, which is stored as 128.
    EXPECT_EQ(target.Pixel(12, 8), (std::vector<std::uint8_t>{0, 128, 0, 255}));
    // Nothing is left bound or enabled.
    GLint binding = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &binding);
    EXPECT_EQ(binding, 0);
    glGetIntegerv(GL_TEXTURE_BUFFER_BINDING, &binding);
    EXPECT_EQ(binding, 0);
    // GL guarantees at least 16 attribute locations, so every index in this loop is valid.
    for (GLuint location = 0; location < 16; ++location) {
      GLint enabled = -1;
      glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
      EXPECT_EQ(enabled, GL_FALSE) << location;
    }
  }
}

// Checks each attribute twice: by the pixel a shader variant makes of it and by the format GL has
// recorded for its location. The three cases with show 2 share one picture and differ in the input
// that is queried.
TEST_F(MeshTest, AttributesAreSetUpWithTheirFormatsAndOffsets) {
  std::shared_ptr<VF::Mesh> mesh = LeftHalf(true);
  mesh->Upload(true, false);
  struct Case {
    int show;
    const char* input;
    GLint size;
    GLenum type;
    std::uintptr_t offset;
    std::vector<std::uint8_t> pixel;
  };
  // The normal gives 100 / 200 + 0.5 = 1.0, -50 / 200 + 0.5 = 0.25 and 0.5, so 255, 64 and 128.
  // The uv pair (0.25, 0.75) gives 64 and 191.
  const Case cases[] = {
      // The normal (100, -50, 0) as n / 200 + 0.5: normalised bytes would
      // give values near 0.5.
      {1, "a_normal", 3, GL_BYTE, offsetof(TestVertex, normal), {255, 64, 128, 255}},
      {2, "a_uv", 2, GL_FLOAT, offsetof(TestVertex, uv), {64, 191, 128, 255}},
      {2, "a_uv2", 2, GL_FLOAT, offsetof(TestVertex, uv2), {64, 191, 128, 255}},
      {2, "a_alpha", 1, GL_FLOAT, offsetof(TestVertex, alpha), {64, 191, 128, 255}},
      {0, "a_pos", 3, GL_FLOAT, offsetof(TestVertex, pos), {255, 128, 255, 255}},
      {0, "a_color", 3, GL_FLOAT, offsetof(TestVertex, color), {255, 128, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    VF::Shader* shader = MeshShader(c.show);
    Target target(16);
    target.Clear(0, 0, 0, 0);
    DrawOnce(*mesh, shader);
    EXPECT_EQ(target.Pixel(3, 8), c.pixel);
    // The square covers only the left half, so the right half must keep the clear colour.
    EXPECT_EQ(target.Pixel(12, 8), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    const GLint location = glGetAttribLocation(shader->GetProgram(), c.input);
    ASSERT_NE(location, -1);
    // The start values are ones the checks would reject, so a query that fails cannot pass for a
    // right answer.
    GLint size = 0, type = 0, normalised = -1, stride = 0, divisor = -1;
    void* pointer = nullptr;
    // Draw disables the arrays again, but GL keeps the size, type, stride and pointer of a
    // disabled attribute, so they can still be read afterwards.
    glGetVertexAttribiv(static_cast<GLuint>(location), GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
    glGetVertexAttribiv(static_cast<GLuint>(location), GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
    glGetVertexAttribiv(static_cast<GLuint>(location), GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalised);
    glGetVertexAttribiv(static_cast<GLuint>(location), GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
    glGetVertexAttribiv(static_cast<GLuint>(location), GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &divisor);
    glGetVertexAttribPointerv(static_cast<GLuint>(location), GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(type, static_cast<GLint>(c.type));
    EXPECT_EQ(normalised, GL_FALSE);
    EXPECT_EQ(stride, 48);
    // Zero means the attribute advances per vertex. Data per instance comes from the buffer
    // textures and not from vertex attributes.
    EXPECT_EQ(divisor, 0);
    // With a vertex buffer bound, the pointer GL records is a byte offset into that buffer.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pointer), c.offset);
  }
}

TEST_F(MeshTest, AbsentAttributeIsLeftDisabledAndAMeshWithoutAttributesStillDraws) {
  VF::Shader* shader = MeshShader(0);
  const GLint colourLocation = glGetAttribLocation(shader->GetProgram(), "a_color");
  ASSERT_NE(colourLocation, -1);
  // A disabled a_color reads the current generic value.
  glVertexAttrib3f(static_cast<GLuint>(colourLocation), 0.0f, 1.0f, 0.0f);

  std::shared_ptr<VF::Mesh> mesh = LeftHalf(true);
  // An offset of -1 marks the attribute as absent. The bytes stay in the vertex, but nothing reads
  // them.
  mesh->SetAttributeOffset(Attribute::Color, -1);
  mesh->Upload(true, false);
  Target target(16);
  target.Clear(0, 0, 0, 0);
  DrawOnce(*mesh, shader);
  // Pure green is the generic value set above. The colour stored in the vertices would have given
  // 255, 128, 255.
  EXPECT_EQ(target.Pixel(3, 8), (std::vector<std::uint8_t>{0, 255, 0, 255}));

  auto bare = std::make_shared<VF::Mesh>();
  // No offset is ever set, so the four bytes per vertex have no meaning. Valid indices alone make
  // the mesh drawable.
  bare->AllocateVertices(3, 4);
  std::uint16_t* indices = bare->AllocateShortIndices(3);
  indices[0] = 0, indices[1] = 1, indices[2] = 2;
  bare->Upload(true, false);
  ASSERT_TRUE(bare->IsDrawable());
  Take();
  DrawOnce(*bare, shader);
  EXPECT_EQ(Take().drawCalls, 1);
  // Generic attribute values belong to the context and not to the mesh or program, so without this
  // the green would carry over into later tests on the same context.
  glVertexAttrib3f(static_cast<GLuint>(colourLocation), 0.0f, 0.0f, 0.0f);
}

// Upload checks the indices but does not change them: they reach the GPU as given, and the mesh is
// marked as not drawable instead. Drawing it is then a silent no-op.
TEST_F(MeshTest, OutOfRangeIndicesAreReportedUploadedUnchangedAndNeverDrawn) {
  const std::string message = "m_rawIntIndices[i] < 0 || m_rawIntIndices[i] >= m_verticesCount\n";
  struct Case {
    const char* name;
    bool shortIndices;
    std::vector<std::uint32_t> indices;
    std::string report;
    std::size_t reports;
  };
  // The square has vertices 0 to 3. Of the 32-bit indices 0xFFFFFFFF, which is -1 when read as
  // signed, and 4 are out of range, so two warnings are due; the 16-bit list has one bad index and
  // gives one error.
  const Case cases[] = {
      {"32-bit -1 and 4", false, {0, 1, 0xFFFFFFFFu, 0, 2, 4}, "W: " + message + "File:vfframework\\vfscene\\vfmesh\nline:46\n", 2},
      {"16-bit 65535", true, {0, 1, 2, 0, 2, 65535}, "E: " + message + "File:vfframework\\vfscene\\vfmesh\nline:62\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<VF::Mesh> mesh = LeftHalf(c.shortIndices);
    if (c.shortIndices) {
      // Allocating again replaces the six valid indices that LeftHalf wrote.
      std::uint16_t* target = mesh->AllocateShortIndices(6);
      for (int i = 0; i < 6; ++i) target[i] = static_cast<std::uint16_t>(c.indices[static_cast<std::size_t>(i)]);
    } else {
      std::memcpy(mesh->AllocateIntIndices(6), c.indices.data(), 6 * sizeof(std::uint32_t));
    }
    TestSupport::LogCapture log;
    mesh->Upload(true, false);
    EXPECT_EQ(log.Count(c.report), c.reports) << log.Text();
    EXPECT_FALSE(mesh->IsDrawable());

    std::vector<std::uint32_t> uploaded(6);
    if (c.shortIndices) {
      std::vector<std::uint16_t> shorts(6);
      mesh->GetVertexBuffer().ReadIndices(shorts.data(), 6);
      // Widened to 32 bits, so both widths can be compared with the same expected list.
      uploaded.assign(shorts.begin(), shorts.end());
    } else {
      mesh->GetVertexBuffer().ReadIndices(uploaded.data(), 6);
    }
    EXPECT_EQ(uploaded, c.indices);

    Target target(16);
    // Cleared to blue, so that a square drawn by mistake would show up in the pixel check as well
    // as in the draw count.
    target.Clear(0.0f, 0.0f, 1.0f, 1.0f);
    Take();
    DrawOnce(*mesh, MeshShader(0));
    EXPECT_EQ(Take().drawCalls, 0);
    EXPECT_EQ(target.Pixel(3, 8), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  }
}

// With 65536 vertices the highest valid index is 65535, so it must be treated as an ordinary index
// and not as a marker or as -1. The vertices are left unfilled because the test never draws them.
TEST_F(MeshTest, ShortIndex65535IsValidWhenTheMeshHasMoreVertices) {
  auto mesh = std::make_shared<VF::Mesh>();
  mesh->AllocateVertices(65536, 12);
  mesh->SetAttributeOffset(Attribute::Position, 0);
  std::uint16_t* indices = mesh->AllocateShortIndices(3);
  indices[0] = 0, indices[1] = 1, indices[2] = 65535;
  TestSupport::LogCapture log;
  mesh->Upload(true, false);
  EXPECT_FALSE(log.Has("m_rawIntIndices")) << log.Text();
  EXPECT_TRUE(mesh->IsDrawable());
}

// An attribute must lie wholly inside the 48-byte vertex: a position at 40 would end at 52 and a
// normal at 46 would end at 49. The offset -7 is refused too, since -1 is the only negative value
// that means absent.
TEST_F(MeshTest, AttributeReachingPastTheStrideIsReportedAndNotDrawn) {
  struct Case {
    Attribute attribute;
    int offset;
  };
  for (const Case& c : {Case{Attribute::Position, 40}, Case{Attribute::Normal, 46}, Case{Attribute::Alpha, -7}}) {
    SCOPED_TRACE(c.offset);
    std::shared_ptr<VF::Mesh> mesh = LeftHalf(true);
    mesh->SetAttributeOffset(c.attribute, c.offset);
    TestSupport::LogCapture log;
    mesh->Upload(true, false);
    EXPECT_TRUE(log.Has("E: Mesh attribute")) << log.Text();
    EXPECT_FALSE(mesh->IsDrawable());
    Take();
    DrawOnce(*mesh, MeshShader(0));
    EXPECT_EQ(Take().drawCalls, 0);
  }
  // An attribute that ends exactly at the stride fits.
  std::shared_ptr<VF::Mesh> mesh = LeftHalf(true);
  // Three bytes from 45 end at exactly 48, so the limit itself is allowed.
  mesh->SetAttributeOffset(Attribute::Normal, 45);
  mesh->Upload(true, false);
  EXPECT_TRUE(mesh->IsDrawable());
}

// The mesh has valid vertices, indices and offsets here, but no GPU data yet, so Draw must return
// without a draw call.
TEST_F(MeshTest, MeshIsNotDrawnBeforeItIsUploaded) {
  std::shared_ptr<VF::Mesh> mesh = LeftHalf(true);
  VF::Shader* shader = MeshShader(0);
  shader->Use();
  Take();
  mesh->Draw(shader);
  EXPECT_EQ(Take().drawCalls, 0);
}

// The first argument of Upload decides whether the CPU arrays are freed once the data has been
// handed over. GPU state must come out the same either way.
TEST_F(MeshTest, ReleaseDecidesWhetherTheCpuCopiesStay) {
  struct Case {
    bool release;
    bool withIndices;
    bool shortIndices;
  };
  // The last two cases have no indices, so nothing goes to the GPU. The release flag still applies
  // there: the vertex array is dropped or kept just as in the other cases.
  const Case cases[] = {{false, true, true}, {false, true, false}, {true, true, true},
                        {true, true, false}, {false, false, true}, {true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.release << c.withIndices << c.shortIndices);
    auto mesh = std::make_shared<VF::Mesh>();
    mesh->AllocateVertices(3, 12);
    if (c.withIndices && c.shortIndices) mesh->AllocateShortIndices(3);
    if (c.withIndices && !c.shortIndices) mesh->AllocateIntIndices(3);
    mesh->Upload(c.release, true);
    EXPECT_EQ(mesh->GetRawVertices() != nullptr, !c.release);
    EXPECT_EQ(mesh->GetRawShortIndices() != nullptr, !c.release && c.withIndices && c.shortIndices);
    EXPECT_EQ(mesh->GetRawIntIndices() != nullptr, !c.release && c.withIndices && !c.shortIndices);
    // Without indices nothing is uploaded and nothing can be drawn.
    EXPECT_EQ(mesh->GetVertexBuffer().GetIndexCount(), c.withIndices ? 3 : -1);
    EXPECT_EQ(mesh->IsDrawable(), c.withIndices);
  }
}

// A mesh holds one index array at a time, so a new allocation of either width frees the other and
// sets the count.
TEST_F(MeshTest, AllocatingOneIndexWidthDropsTheOther) {
  VF::Mesh mesh;
  mesh.AllocateIntIndices(4);
  mesh.AllocateShortIndices(2);
  EXPECT_EQ(mesh.GetRawIntIndices(), nullptr);
  EXPECT_NE(mesh.GetRawShortIndices(), nullptr);
  EXPECT_EQ(mesh.GetIndexCount(), 2);
  EXPECT_EQ(mesh.AllocateVertices(-1, 12), nullptr);
  // A negative count returns null and leaves the existing array alone, which is why the count
  // below is still 2.
  EXPECT_EQ(mesh.AllocateIntIndices(-1), nullptr);
  EXPECT_EQ(mesh.GetIndexCount(), 2);
  // The switch to 32-bit indices comes at 65536. This is only advice for callers:
  // AllocateShortIndices itself does not refuse a mesh of that size, as a test above shows.
  EXPECT_TRUE(VF::Mesh::UsesShortIndices(65535));
  EXPECT_FALSE(VF::Mesh::UsesShortIndices(65536));
}

TEST_F(MeshTest, MeshOwnsItsCollider) {
  VF::Mesh mesh;
  EXPECT_EQ(mesh.GetCollider(), nullptr);
  auto collider = std::make_unique<VF::MeshCollider>();
  // Taken before the move, because the unique_ptr is empty once the mesh has taken ownership.
  VF::MeshCollider* raw = collider.get();
  mesh.SetCollider(std::move(collider));
  EXPECT_EQ(mesh.GetCollider(), raw);
}

// A second Upload must replace the GPU buffers of the first and not leave them behind.
TEST_F(MeshTest, UploadingAgainMakesFreshBuffers) {
  std::shared_ptr<VF::Mesh> mesh = LeftHalf(true);
  // The CPU copies have to be kept here, since the second Upload reads them again. That one may
  // then free them.
  mesh->Upload(false, false);
  const GLuint first = mesh->GetVertexBuffer().GetVertexBufferId();
  mesh->Upload(true, false);
  EXPECT_NE(mesh->GetVertexBuffer().GetVertexBufferId(), 0u);
  EXPECT_TRUE(mesh->IsDrawable());
  // The first buffers were deleted (the name may be handed out again, but
  // then it names the new buffer with the new data).
  if (first != mesh->GetVertexBuffer().GetVertexBufferId()) {
    EXPECT_FALSE(glIsBuffer(first));
  }
  // Four vertices of 48 bytes, so the new buffer holds the full data and is not just a fresh,
  // empty name.
  EXPECT_EQ(BufferSize(GL_ARRAY_BUFFER, mesh->GetVertexBuffer().GetVertexBufferId()), 4 * 48);
}

}  // namespace
