/*
 * Takes a mesh from CPU arrays to an instanced draw. Callers fill the arrays that the Allocate
 * methods return and set the attribute offsets; Upload then checks both, hands the arrays to the
 * vertex buffer and settles m_drawable, which Draw relies on without checking again. Offsets
 * therefore have to be set before Upload. Upload also resets the vertex buffer, so instance
 * matrices and colours are sent after it.
 */
#include "vfframework/vfscene/vfmesh.h"

#include <cstdint>
#include <cstring>

#include "misc/logging.h"
#include "vfframework/vfmeshcollider.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/vfshader.h"

namespace VF {

namespace {

const char* const k_sourceName = "vfframework\\vfscene\\vfmesh";
// Where the index checks are reported; log readers search for these.
constexpr int k_intIndexLine = 46;
constexpr int k_shortIndexLine = 62;

// One row per attribute: `input` is a pointer to member, so the table is constant while Draw looks
// up the location in whichever shader it is given. `bytes` is the size of all components together
// and serves CheckLayout.
struct AttributeFormat {
  ShaderUniform Shader::*input;
  GLint components;
  GLenum type;
  int bytes;
};

// Indexed by Mesh::Attribute. Normals are three signed bytes that reach the
// shader unnormalised (-128..127).
constexpr AttributeFormat k_attributes[] = {
    {&Shader::m_aPos, 3, GL_FLOAT, 12}, {&Shader::m_aNormal, 3, GL_BYTE, 3}, {&Shader::m_aColor, 3, GL_FLOAT, 12},
    {&Shader::m_aUv, 2, GL_FLOAT, 8},   {&Shader::m_aUv2, 2, GL_FLOAT, 8},   {&Shader::m_aAlpha, 1, GL_FLOAT, 4},
};
// An attribute added to the enum without a row here stops the build instead of letting the loops
// read past the table.
static_assert(sizeof(k_attributes) / sizeof(k_attributes[0]) == static_cast<int>(Mesh::Attribute::Count));

}  // namespace

Mesh::Mesh() = default;

// Defined here because destroying m_collider needs the complete MeshCollider type, which the
// header only declares.
Mesh::~Mesh() { m_vertexBuffer.Release(); }

void Mesh::SetCollider(std::unique_ptr<MeshCollider> collider) { m_collider = std::move(collider); }

// An attribute outside the enum's range is ignored. The offset is stored as given; CheckLayout
// judges it at the next Upload.
void Mesh::SetAttributeOffset(Attribute attribute, int offset) {
  const int slot = static_cast<int>(attribute);
  if (slot >= 0 && slot < static_cast<int>(Attribute::Count)) m_offsets[slot] = offset;
}

int Mesh::GetAttributeOffset(Attribute attribute) const {
  const int slot = static_cast<int>(attribute);
  return slot >= 0 && slot < static_cast<int>(Attribute::Count) ? m_offsets[slot] : -1;
}

std::uint8_t* Mesh::AllocateVertices(int count, int stride) {
  if (count < 0 || stride < 0) return nullptr;
  // Widened before multiplying: 70000 vertices of 40000 bytes make 2800000000, which is beyond
  // int.
  const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(stride);
  m_rawVertices = std::make_unique<std::uint8_t[]>(bytes);
  m_verticesCount = count;
  m_stride = stride;
  return m_rawVertices.get();
}

std::uint16_t* Mesh::AllocateShortIndices(int count) {
  if (count < 0) return nullptr;
  // At most one index array may exist: Upload looks at the 32-bit one first and would pair a
  // leftover with the new m_indexCount.
  m_rawIntIndices.reset();
  m_rawShortIndices = std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(count));
  m_indexCount = count;
  return m_rawShortIndices.get();
}

std::uint32_t* Mesh::AllocateIntIndices(int count) {
  if (count < 0) return nullptr;
  m_rawShortIndices.reset();
  m_rawIntIndices = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(count));
  m_indexCount = count;
  return m_rawIntIndices.get();
}

template <typename Index>
bool Mesh::CheckIndices(const Index* indices, int level, int line) const {
  // The loop goes on after a bad index so that each one is logged. With 4 vertices, 3 passes and 4
  // fails; an empty index array passes.
  bool valid = true;
  for (std::int32_t i = 0; i < m_indexCount; ++i) {
    // Compared unsigned, so a negative 32-bit value fails as well.
    if (static_cast<std::int64_t>(indices[i]) >= static_cast<std::int64_t>(m_verticesCount)) {
      Print(level, "m_rawIntIndices[i] < 0 || m_rawIntIndices[i] >= m_verticesCount");
      PrintFunc("File:%s\nline:%d\n", k_sourceName, line);
      valid = false;
    }
  }
  return valid;
}

bool Mesh::CheckLayout() const {
  bool valid = true;
  for (int slot = 0; slot < static_cast<int>(Attribute::Count); ++slot) {
    // Held in 64 bits so that adding the attribute's size cannot overflow. With a stride of 20, a
    // Uv at byte 12 ends at 20 and fits; at 13 it would end at 21 and fail. Only -1 means absent,
    // so -2 is an error.
    const std::int64_t offset = m_offsets[slot];
    if (offset == -1) continue;
    if (offset < 0 || offset + k_attributes[slot].bytes > m_stride) {
      Print(2, "Mesh attribute %d at byte %lld does not fit a vertex of %d bytes; the mesh will not be drawn", slot,
            static_cast<long long>(offset), m_stride);
      PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
      valid = false;
    }
  }
  return valid;
}

void Mesh::Upload(bool release, bool /*flag*/) {
  m_vertexBuffer.Reset();
  m_vertexBuffer.CreateInstanceTextures();
  // Cleared first, so a mesh without an index array ends up not drawable. That includes a second
  // Upload after a release, which is why callers test the raw index pointers beforehand.
  m_drawable = false;
  if (m_rawIntIndices) {
    const bool indicesValid = CheckIndices(m_rawIntIndices.get(), 1, k_intIndexLine);
    m_vertexBuffer.SetData(m_rawVertices.get(), m_verticesCount, m_stride, m_rawIntIndices.get(), m_indexCount, 4);
    // The layout is checked only when the indices passed, so a mesh with both faults logs just the
    // index errors.
    m_drawable = indicesValid && CheckLayout();
    if (release) m_rawIntIndices.reset();
  } else if (m_rawShortIndices) {
    const bool indicesValid = CheckIndices(m_rawShortIndices.get(), 2, k_shortIndexLine);
    m_vertexBuffer.SetData(m_rawVertices.get(), m_verticesCount, m_stride, m_rawShortIndices.get(), m_indexCount, 2);
    m_drawable = indicesValid && CheckLayout();
    if (release) m_rawShortIndices.reset();
  }
  // The counts and the stride outlive the arrays; Draw still needs m_stride for the attribute
  // pointers.
  if (release) m_rawVertices.reset();
  m_vertexBuffer.UnbindAll();
}

void Mesh::UploadModelMatrices() {
  // Passes the address of the first float. Null is tested first because a null matrix pointer must
  // not be dereferenced. The pointer and the instance count both have to be set before this call.
  m_vertexBuffer.UploadInstanceMatrices(m_modelMatrices != nullptr ? &(*m_modelMatrices)[0][0] : nullptr,
                                        m_instanceCount);
}

void Mesh::UploadColors() {
  m_vertexBuffer.UploadInstanceColors(m_colors != nullptr ? &(*m_colors)[0] : nullptr, m_instanceCount);
}

void Mesh::Draw(Shader* shader) {
  if (!m_drawable || shader == nullptr) return;
  m_vertexBuffer.Bind();
  GLuint enabled[static_cast<int>(Attribute::Count)];
  int enabledCount = 0;
  for (int slot = 0; slot < static_cast<int>(Attribute::Count); ++slot) {
    const AttributeFormat& format = k_attributes[slot];
    const GLint location = (shader->*format.input).location;
    // Skipped when the shader lacks the input or the mesh lacks the data.
    if (location == -1 || m_offsets[slot] == -1) continue;
    const auto index = static_cast<GLuint>(location);
    glEnableVertexAttribArray(index);
    // OpenGL records the array buffer bound at this call, so the mesh's buffer is bound before the
    // loop and the instance buffers after it. The offset travels as a pointer value.
    glVertexAttribPointer(index, format.components, format.type, GL_FALSE, m_stride,
                          reinterpret_cast<const void*>(static_cast<std::uintptr_t>(m_offsets[slot])));
    // Divisor 0 advances the attribute per vertex, overriding a per-instance divisor set earlier
    // on this location.
    glVertexAttribDivisor(index, 0);
    enabled[enabledCount++] = index;
  }
  // The second binding replaces the first on the target; the shaders sample
  // the buffer textures that the uploads left on units 0 and 1.
  m_vertexBuffer.BindInstanceColorBuffer();
  m_vertexBuffer.BindInstanceMatrixBuffer();
  m_vertexBuffer.SetInstanceCount(m_instanceCount);
  m_vertexBuffer.DrawInstanced();
  m_vertexBuffer.UnbindAll();
  m_vertexBuffer.UnbindTextureBuffer();
  m_vertexBuffer.UnbindTextureBuffer();
  // Disables just the arrays enabled above, so none stays on for a later draw whose shader uses
  // other locations.
  for (int i = 0; i < enabledCount; ++i) glDisableVertexAttribArray(enabled[i]);
}

}  // namespace VF
