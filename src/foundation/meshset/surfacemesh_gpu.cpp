// A surface's GPU side and collider: the record constructor (it builds the
// collider), the collider's queries, the buffers, drawing, read-back and the
// material texture.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshset/meshdata.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/meshset/surfacemesh_hooks.h"
#include "foundation/voxels/raster/rasterlayout.h"
#include "misc/logging.h"
#include "vfframework/glreleasequeue.h"
#include "vfframework/vfmeshcollider.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscene/vfvertexbuffer.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexture.h"
#include "vfframework/vftexture/vftexturemanager.h"

#include <lz4.h>

namespace {

constexpr int k_materialUnit = 10;

// A GL object whose last holder may let go on any thread: its deletion goes
// to the frame thread's release queue.
template <typename T>
std::shared_ptr<T> HeldForFrameThread(std::shared_ptr<T> object) {
  // The pointer is read before the lambda below moves from object; taken inside the same call, it
  // could come out null, because the order in which arguments are evaluated is not fixed.
  T* raw = object.get();
  // The returned pointer has a reference count of its own, and its deleter ignores its argument
  // because the captured original still owns the object. The lambda is mutable so that it can move
  // that original out.
  return std::shared_ptr<T>(raw, [held = std::move(object)](T*) mutable {
    VF::GLReleaseQueue::Post([last = std::move(held)]() mutable { last.reset(); });
  });
}

std::shared_ptr<VF::VertexBuffer> NewVertexBuffer() {
  auto* buffer = new VF::VertexBuffer();
  return std::shared_ptr<VF::VertexBuffer>(buffer, [](VF::VertexBuffer* owned) {
    // Release and delete travel in one job, in this order, so the wrapper outlives the GL work
    // done on its behalf.
    VF::GLReleaseQueue::Post([owned] {
      owned->Release();
      delete owned;
    });
  });
}

void EnableAttribute(const VF::ShaderUniform& attribute, int size, GLenum type, int stride, std::size_t offset) {
  // A negative location means the linked shader has no such attribute. Cast to GLuint it would
  // become a huge, invalid index.
  if (attribute.location < 0) return;
  const auto location = static_cast<GLuint>(attribute.location);
  glEnableVertexAttribArray(location);
  // With an array buffer bound, the pointer argument is a byte offset into it. GL_FALSE leaves
  // integers unnormalised: a normal byte of 127 reaches the shader as 127.0, not 1.0, so the
  // shader has to do the scaling.
  glVertexAttribPointer(location, size, type, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
}

void DisableAttribute(const VF::ShaderUniform& attribute) {
  if (attribute.location >= 0) glDisableVertexAttribArray(static_cast<GLuint>(attribute.location));
}

}  // namespace

struct SurfaceMeshGpu {
  static void Upload(SurfaceMesh& surface) {
    // An empty surface, or one without CPU arrays, returns before the buffer is touched, so
    // whatever was uploaded earlier stays in place.
    if (surface.m_vertexCount == 0 || surface.m_indexCount == 0) return;
    if (surface.m_vertices == nullptr || (surface.m_indices16 == nullptr && surface.m_indices32 == nullptr)) return;
    if (!surface.m_vertexBuffer) surface.m_vertexBuffer = NewVertexBuffer();
    VF::VertexBuffer& buffer = *surface.m_vertexBuffer;
    buffer.Reset();
    // The 16-bit array wins if both exist, as it does in BuildCollider. m_stride counts floats,
    // hence the factor 4 for bytes; the last argument is the index size in bytes, which
    // HasShortIndices and ReadBackFromGpu later ask the buffer for.
    if (surface.m_indices16) {
      buffer.SetData(surface.m_vertices.get(), surface.m_vertexCount, surface.m_stride * 4, surface.m_indices16.get(),
                     surface.m_indexCount, 2);
    } else {
      buffer.SetData(surface.m_vertices.get(), surface.m_vertexCount, surface.m_stride * 4, surface.m_indices32.get(),
                     surface.m_indexCount, 4);
    }
    buffer.UnbindAll();
  }

  static void Draw(SurfaceMesh& surface, VF::Shader& shader) {
    const VF::ShaderUniform layers = shader.GetUniform("u_mtlCount");
    // glUniform1f writes to the program in use, and this function does not select one, so the
    // caller must have made the shader current.
    if (layers.location >= 0) glUniform1f(layers.location, surface.m_materialLayerCount);
    if (!surface.m_vertexBuffer) return;
    VF::VertexBuffer& buffer = *surface.m_vertexBuffer;
    buffer.Bind();
    const bool textured = surface.m_hasMaterials && surface.m_materialTexture;
    if (textured) {
      glActiveTexture(GL_TEXTURE0 + k_materialUnit);
      glBindTexture(GL_TEXTURE_3D, surface.m_materialTexture->GetName());
    }
    const int stride = surface.m_stride * 4;
    // Vertex layout in bytes: position 0 to 11, four normal bytes from 12, an optional colour slot
    // from 16, then the optional texture coordinates. With colours and materials the coordinates
    // start at 20 and end at 28, which takes a stride of at least 7 floats; without colours they
    // move down to 16.
    EnableAttribute(shader.m_aPos, 3, GL_FLOAT, stride, 0);
    EnableAttribute(shader.m_aNormal, 4, GL_BYTE, stride, 12);
    if (surface.m_hasColours) EnableAttribute(shader.m_aColor, 3, GL_UNSIGNED_BYTE, stride, 16);
    if (surface.m_hasMaterials) EnableAttribute(shader.m_aUv, 2, GL_FLOAT, stride, surface.m_hasColours ? 20 : 16);
    buffer.DrawTriangles();
    if (textured) {
      glActiveTexture(GL_TEXTURE0 + k_materialUnit);
      glBindTexture(GL_TEXTURE_3D, 0);
    }
    DisableAttribute(shader.m_aPos);
    DisableAttribute(shader.m_aNormal);
    if (surface.m_hasColours) DisableAttribute(shader.m_aColor);
    if (surface.m_hasMaterials) DisableAttribute(shader.m_aUv);
    buffer.UnbindAll();
  }

  static void Install() {
    SurfaceMeshGpuHooks hooks;
    hooks.draw = &SurfaceMeshGpu::Draw;
    hooks.upload = &SurfaceMeshGpu::Upload;
    SurfaceMesh::InstallGpuHooks(hooks);
  }
};

namespace {

// Initialising this constant runs Install as the library loads; the comma expression merely
// supplies a value to store.
const bool g_installed = (SurfaceMeshGpu::Install(), true);

}  // namespace

SurfaceMesh::SurfaceMesh(const MeshFileRecord& record, const std::string& name, const std::atomic<bool>* cancel)
    : m_name(name) {
  (void)g_installed;
  // When decoding fails there is no collider, and the queries below then answer as if nothing were
  // there.
  if (DecodeRecord(record, cancel)) BuildCollider(false);
}

void SurfaceMesh::SetFromMeshData(const MeshData& data, const std::atomic<bool>& cancel) {
  ReleaseCpuData();
  m_indexCount = static_cast<std::int32_t>(data.triangleCount * 3);
  // The smaller of the declared count and the stored entries is used, so the copy below stays
  // inside the source: 10 declared with 8 stored gives 8.
  const std::size_t wholeVertices = std::min<std::size_t>(data.vertexCount, data.vertices.size());
  m_vertexCount = static_cast<std::int32_t>(wholeVertices);
  const std::size_t indexCount = static_cast<std::size_t>(m_indexCount);
  if (m_vertexCount > k_lastShortIndexVertexCount) {
    m_indices32.reset(new std::uint32_t[indexCount]);
    for (std::size_t i = 0; i < indexCount; ++i) m_indices32[i] = static_cast<std::uint32_t>(data.indices[i]);
  } else {
    m_indices16.reset(new std::uint16_t[indexCount]);
    for (std::size_t i = 0; i < indexCount; ++i) m_indices16[i] = static_cast<std::uint16_t>(data.indices[i]);
  }
  // Four floats per vertex: three for the position, and a fourth whose 16 - 12 = 4 bytes Draw
  // reads as the normal.
  m_vertices.reset(new float[4 * wholeVertices]);
  if (wholeVertices > 0) std::memcpy(m_vertices.get(), data.vertices.data(), 16 * wholeVertices);
  SetBoundingBox(data.boundsMin, data.boundsMax);
  // The flag is read once, here. A cancelled load keeps its vertices and indices and goes without
  // a new collider.
  BuildCollider(cancel.load());
}

void SurfaceMesh::BuildCollider(bool skip) {
  // Returning early leaves an existing m_collider as it was; a caller that must not keep the old
  // one has to drop it first.
  if (skip || m_vertices == nullptr) return;
  const std::size_t vertexCount = static_cast<std::size_t>(m_vertexCount);
  const std::size_t stride = static_cast<std::size_t>(m_stride);
  std::vector<float> positions(3 * vertexCount);
  for (std::size_t v = 0; v < vertexCount; ++v) {
    std::copy_n(m_vertices.get() + v * stride, 3, positions.data() + 3 * v);
  }
  std::vector<std::uint32_t> indices(static_cast<std::size_t>(m_indexCount));
  for (std::size_t i = 0; i < indices.size(); ++i) {
    // With neither index array present each index becomes 0, which yields only degenerate
    // triangles.
    indices[i] = m_indices16 ? m_indices16[i] : (m_indices32 ? m_indices32[i] : 0u);
  }
  auto collider = std::make_shared<VF::MeshCollider>();
  collider->SetTriangles(positions, indices);
  // The member is replaced only once the triangles are set, so an exception during the build
  // leaves the previous collider in place.
  m_collider = std::move(collider);
}

void SurfaceMesh::RebuildCollider() {
  // Dropped first because BuildCollider returns early without vertices, and a collider of the old
  // shape would otherwise survive.
  m_collider.reset();
  BuildCollider(false);
}

float SurfaceMesh::IntersectRay(const glm::vec3& origin, const glm::vec3& direction) const {
  float distance = k_noHit;
  if (m_collider) m_collider->IntersectRay(origin, direction, distance);
  return distance;
}

bool SurfaceMesh::MissesBox(const glm::vec3& cornerA, const glm::vec3& cornerB) const {
  // A surface without a collider counts as missing every box.
  return !m_collider || m_collider->IsBoxFree(cornerA, cornerB);
}

// False also covers a surface with no GPU buffer, so it does not by itself mean 32-bit indices.
bool SurfaceMesh::HasShortIndices() const { return m_vertexBuffer && m_vertexBuffer->GetIndexSize() == 2; }

void SurfaceMesh::ReadBackFromGpu(bool positionsAndNormalsOnly) {
  if (!m_vertexBuffer) return;
  const std::size_t vertexCount = static_cast<std::size_t>(m_vertexCount);
  const std::size_t stride = static_cast<std::size_t>(m_stride);
  // Width is in floats. At a stride of 7 the short form keeps floats 0 to 3 of each vertex and
  // drops 4 to 6.
  const std::size_t width = positionsAndNormalsOnly ? 4 : stride;
  m_vertices.reset(new float[width * vertexCount]);
  if (width < stride) {
    std::vector<float> whole(stride * vertexCount);
    m_vertexBuffer->ReadVertices(whole.data(), m_vertexCount, m_stride);
    for (std::size_t v = 0; v < vertexCount; ++v) {
      std::copy_n(whole.data() + v * stride, width, m_vertices.get() + v * width);
    }
  } else {
    m_vertexBuffer->ReadVertices(m_vertices.get(), m_vertexCount, m_stride);
  }
  const std::size_t indexCount = static_cast<std::size_t>(m_indexCount);
  // Both arrays are cleared so that only the one matching the buffer's index size exists
  // afterwards; a leftover 16-bit array would take precedence in Upload and BuildCollider.
  m_indices16.reset();
  m_indices32.reset();
  if (m_vertexBuffer->GetIndexSize() == 2) {
    m_indices16.reset(new std::uint16_t[indexCount]);
    m_vertexBuffer->ReadIndices(m_indices16.get(), m_indexCount);
  } else {
    m_indices32.reset(new std::uint32_t[indexCount]);
    m_vertexBuffer->ReadIndices(m_indices32.get(), m_indexCount);
  }
}

void SurfaceMesh::LoadMaterialTexture(MeshMaterialList list) {
  if (list.textureData.empty()) {
    Print(0, "texture image not found, rendering without material");
    // Clearing this flag makes Draw skip both the texture and the texture coordinates.
    m_hasMaterials = false;
    return;
  }
  Print(0, "creating texture image for %s", m_name.c_str());
  const auto type = static_cast<Raster::DataType>(list.textureType);
  const glm::ivec3 size(list.textureSize[0], list.textureSize[1], list.textureSize[2]);
  GLenum internalFormat = 0, format = 0, component = 0;
  // The 8-bit types use sRGB formats, which GL converts to linear when sampling; the 16-bit types
  // are sampled as stored.
  switch (type) {
    case Raster::RGB8: internalFormat = GL_SRGB8; format = GL_RGB; component = GL_UNSIGNED_BYTE; break;
    case Raster::RGB16: internalFormat = GL_RGB16; format = GL_RGB; component = GL_UNSIGNED_SHORT; break;
    case Raster::RGBA8: internalFormat = GL_SRGB8_ALPHA8; format = GL_RGBA; component = GL_UNSIGNED_BYTE; break;
    case Raster::RGBA16: internalFormat = GL_RGBA16; format = GL_RGBA; component = GL_UNSIGNED_SHORT; break;
    default:
      m_materialTexture = TextureManager::GetInstance().GetTexture("noise.pvr", false);
      m_materialLayerCount = 1.0f;
      return;
  }
  // The sizes and the stored byte count must describe one raster before a
  // byte is decoded or uploaded: GL reads width x height x depth texels.
  GLint largest = 0;
  // Since largest starts at 0, a query that writes nothing makes every size fail the check below.
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &largest);
  std::int32_t header[2] = {0, 0};
  const bool hasHeader = list.textureData.size() >= 8;
  if (hasHeader) std::memcpy(header, list.textureData.data(), 8);
  const std::int32_t compressedSize = header[0];
  const std::int32_t n = header[1];
  const std::size_t payload = hasHeader ? list.textureData.size() - 8 : 0;
  const bool sizesFit = size.x >= 1 && size.y >= 1 && size.z >= 1 && size.x <= largest && size.y <= largest &&
                        size.z <= largest;
  // The order matters: sizes are checked before ByteLength sees them, and n > 0 before the cast,
  // which would turn a negative count into a huge one.
  bool whole = hasHeader && sizesFit && n > 0 && static_cast<std::uint64_t>(n) == RasterLayout::ByteLength(type, size);
  std::shared_ptr<std::uint8_t> bytes;
  if (whole) {
    bytes = std::shared_ptr<std::uint8_t>(new std::uint8_t[static_cast<std::size_t>(n)],
                                          std::default_delete<std::uint8_t[]>());
    // A compressed size of -1 marks raw bytes after the 8-byte header. A longer payload is
    // accepted and its tail ignored.
    if (compressedSize == -1) {
      whole = payload >= static_cast<std::size_t>(n);
      if (whole) std::memcpy(bytes.get(), list.textureData.data() + 8, static_cast<std::size_t>(n));
      if (whole) Print(0, "texture image loaded");
    } else {
      // The sign is tested before the cast to size_t. A rejected size gives -1, which can never
      // equal the positive n, and LZ4 reports malformed input with a negative result, so one
      // comparison catches these and short output too.
      const int decoded = compressedSize > 0 && static_cast<std::size_t>(compressedSize) <= payload
                              ? LZ4_decompress_safe(reinterpret_cast<const char*>(list.textureData.data() + 8),
                                                    reinterpret_cast<char*>(bytes.get()), compressedSize, n)
                              : -1;
      whole = decoded == n;
      if (whole) Print(0, "texture image decompressed");
    }
  }
  if (!whole) {
    Print(2, "The material texture of the surface \"%s\" is damaged (uncompressedSize == compSize fails: Error "
             "while decompressing); it is drawn with its colour.", m_name.c_str());
    m_hasMaterials = false;
    return;
  }
  m_materialTexture = HeldForFrameThread(VF::Texture::Create());
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_3D, m_materialTexture->GetName());
  // Material layers are stacked along z, so the depth is the count that Draw passes to the shader.
  m_materialLayerCount = static_cast<float>(size.z);
  glTexImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(internalFormat), size.x, size.y, size.z, 0, format, component,
               bytes.get());
  // Only level 0 is uploaded. GL's default minifying filter expects mipmaps and would leave the
  // texture incomplete. Linear filtering also blends neighbouring layers when z falls between
  // their centres.
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_3D, 0);
  Print(0, "texture created");
}
