#pragma once
// One triangulated surface of a project: its interleaved vertices and 16- or
// 32-bit indices on the CPU, their GPU copy, a collider for picking, its
// display state, and the writes that store it in the project (a record file
// in the meshes folder and a few keys).
//
// Vertex words: x, y, z; the normal word (three signed bytes scaled by 127
// and the layer byte); a colour word with colours; u, v with materials. So
// the stride is 4 + 1 (colours) + 2 (materials), and a stored stride gives
// the flags back: colours when odd, materials above 5. Surfaces of at most
// 65535 vertices use 16-bit indices, larger ones 32-bit.
//
// Threads: the record constructor, FinishImport and the store writes touch
// no GL and may run on a task; uploading, drawing, read-back and material
// textures run on the frame thread. The GPU objects are made by the GPU side
// (surfacemesh_gpu.cpp) and held here by shared pointers only, so this header
// carries no GL; a surface dropped on a worker hands its GL names to the
// frame thread's release queue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/meshes/meshtagrecord.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

class Raster;
struct MeshData;
struct SurfaceBakeFile;
struct SurfaceMeshGpuHooks;
struct MeshFileRecord;
struct MeshMaterialList;
namespace ProjectIO {
class DBAccessor;
}
namespace VF {
class MeshCollider;
class Shader;
class Texture;
class VertexBuffer;
}  // namespace VF

class VOXMIRA_API SurfaceMesh {
  // The GPU side (surfacemesh_gpu.cpp) reaches the arrays and buffers.
  friend struct SurfaceMeshGpu;

 public:
  static constexpr std::int32_t k_lastShortIndexVertexCount = 65535;
  static constexpr float k_noHit = 3.4028235e38f;

  // An empty unsaved surface named `name`.
  explicit SurfaceMesh(const std::string& name);
  // An empty surface of an import; its identifier is idHigh in 16 hex digits,
  // a dash and idLow in hex.
  SurfaceMesh(std::uint64_t idLow, const std::string& name, std::uint64_t idHigh);
  // Decodes a stored record, checking every field first: a damaged record
  // leaves an empty surface that reports itself damaged. The cancel flag is
  // read between the steps; a cancelled surface is only released.
  SurfaceMesh(const MeshFileRecord& record, const std::string& name, const std::atomic<bool>* cancel);
  ~SurfaceMesh();
  SurfaceMesh(const SurfaceMesh&) = delete;
  SurfaceMesh& operator=(const SurfaceMesh&) = delete;

  virtual void Draw(VF::Shader& shader);
  virtual void OnAttach() {}
  virtual void OnDetach() {}
  virtual void OnShow() {}
  virtual void OnHide() {}
  virtual void UploadBuffers(bool releaseCpuData);
  virtual void OnBeginEdit() {}
  virtual void OnEndEdit() {}
  virtual VF::MeshCollider* GetCollider() const { return m_collider.get(); }
  virtual int GetKind() const { return 1; }

  // Geometry.
  void ReleaseCpuData();
  void ReadBackFromGpu(bool positionsAndNormalsOnly);
  void SetFromMeshData(const MeshData& data, const std::atomic<bool>& cancel);
  void SetVertices(std::vector<float>&& vertices, std::int32_t stride);
  void AllocateVertices(std::int32_t count);
  void SetIndices32(std::vector<std::uint32_t>&& indices);
  void SetIndices16(std::vector<std::uint16_t>&& indices);
  void AllocateIndices32(std::int32_t count);
  void AllocateIndices16(std::int32_t count);
  void SetBoundingBox(const glm::vec3& low, const glm::vec3& high);
  void BuildCollider(bool skip);
  void RebuildCollider();
  // Without a collider: no hit and a free box.
  float IntersectRay(const glm::vec3& origin, const glm::vec3& direction) const;
  bool MissesBox(const glm::vec3& cornerA, const glm::vec3& cornerB) const;

  // Display state.
  std::string GetName() const { return m_name; }
  const std::string& GetIdentifier() const { return m_identifier; }
  std::pair<glm::vec3, glm::vec3> GetBoundingBox() const { return {m_boundsMin, m_boundsMax}; }
  std::pair<glm::vec3, glm::vec3> GetWorldBoundingBox() const { return {m_worldBoundsMin, m_worldBoundsMax}; }
  const glm::mat4& GetTransform() const { return m_transform; }
  void SetTransform(const glm::mat4& transform) { m_transform = transform; }
  // Atomic: a mesh tool's task hides the surface it cut while the frame
  // thread draws.
  bool IsVisible() const { return m_visible.load(); }
  void SetVisible(bool visible) { m_visible.store(visible); }
  bool IsHighlighted() const { return m_highlighted; }
  void SetHighlighted(bool highlighted) { m_highlighted = highlighted; }
  bool IsEditRequested() const { return m_editRequested; }
  void SetEditRequested(bool requested) { m_editRequested = requested; }
  bool HasColours() const { return m_hasColours; }
  bool HasMaterials() const { return m_hasMaterials; }
  std::int32_t GetVertexCount() const { return m_vertexCount; }
  std::int32_t GetIndexCount() const { return m_indexCount; }
  std::int32_t GetStride() const { return m_stride; }
  // Asks the GPU copy; false before the first upload.
  bool HasShortIndices() const;
  std::uint32_t GetPaintedVertexCount() const { return m_paintedVertexCount; }
  // What the last edit pass counted; set by the GPU side's pass (and tests).
  void SetPaintedVertexCount(std::uint32_t count) { m_paintedVertexCount = count; }
  // Drops the vertices whose painted bit (bit 7 of byte 3 of the normal
  // word) is set, with every triangle that uses one, from the CPU arrays
  // (which must hold the whole vertices). Only the bounding box's corners
  // are recomputed (the empty box when nothing is left); 32-bit indices
  // become 16-bit when fewer than 65536 vertices stay. A painted count that
  // disagrees with the marks is reported; the marks decide.
  void RemovePaintedVertices();
  // One pass of the edit program over the uploaded vertices (frame thread):
  // with `reset` false it marks the vertices within `brush` (centre xyz and
  // signed radius w, in this surface's own frame; a radius of 0 or below, or
  // a brush that is not finite, marks nothing), with `reset` true it clears
  // every mark (nothing at all while the count is 0). The atomic counter in
  // `editBuffer` starts from the painted count and is read back into it.
  // Clears the edit request. A surface never uploaded is left alone.
  void DispatchEdit(VF::Shader& program, const glm::vec4& brush, std::uint32_t editBuffer, bool reset);
  // Test only, process-wide: told of each edit dispatch's work-group counts.
  static void SetEditDispatchHookForTests(std::function<void(std::uint32_t, std::uint32_t, std::uint32_t)> hook);
  float GetCentreDistanceSquared() const { return m_centreDistanceSquared; }
  float GetBoxDistanceSquared() const { return m_boxDistanceSquared; }
  std::vector<MeshTagRecordPtr> GetTagRecords() const { return m_tagRecords; }
  void SetTagRecords(const std::vector<MeshTagRecordPtr>& records) { m_tagRecords = records; }
  float GetMaterialLayerCount() const { return m_materialLayerCount; }
  const std::shared_ptr<VF::Texture>& GetMaterialTexture() const { return m_materialTexture; }
  // The CPU arrays; null when absent.
  const float* GetVertices() const { return m_vertices.get(); }
  const std::uint32_t* GetIndices32() const { return m_indices32.get(); }
  const std::uint16_t* GetIndices16() const { return m_indices16.get(); }
  float* GetVerticesForWriting() { return m_vertices.get(); }
  std::uint32_t* GetIndices32ForWriting() { return m_indices32.get(); }
  std::uint16_t* GetIndices16ForWriting() { return m_indices16.get(); }
  // The readers set what they found before FinishImport.
  void SetHasColours(bool hasColours) { m_hasColours = hasColours; }
  void SetHasMaterials(bool hasMaterials) { m_hasMaterials = hasMaterials; }
  // A stored record that did not decode, and why (empty when it did).
  bool IsDamaged() const { return !m_damage.empty(); }
  const std::string& GetDamage() const { return m_damage; }

  // The viewpoint is compared with the local box as it is; the world box is
  // the local box carried through `world`.
  void UpdateDistancesAndWorldBounds(const glm::vec3& viewpoint, const glm::mat4& world);

  // Storage. Each writes the record file first and the keys only once the
  // file is in place; false, with one line naming the file or key and the
  // reason, when nothing (or not all) could be stored.
  bool Store(ProjectIO::DBAccessor& database, const VF::Path& meshesFolder, const glm::vec3& colour,
             const glm::mat4& bake);
  bool WriteRecord(ProjectIO::DBAccessor& database, const VF::Path& meshesFolder, const glm::vec3& boxMin,
                   const glm::vec3& boxMax, const glm::vec3& colour, const glm::mat4& bake);
  // Builds the interleaved vertices from a reader's arrays (three floats and
  // three colour bytes, two texture coordinates and one layer byte per
  // vertex; the last three may be empty) and stores the record and keys.
  // Refuses positions that are not all finite and indices past the last
  // vertex.
  // The record with `bake` carried into a copy of the vertices (which must
  // be in memory: read them back first when they were released), written to a temporary
  // file beside the record (`out`), with the keys it will need and no
  // transform of its own. Neither the record, the keys nor this surface
  // change: SurfaceAlignmentBake puts every bake of a set in place at once,
  // or none. False, with the reason in `out`, when nothing could be written.
  bool SaveTransformed(ProjectIO::DBAccessor& database, const VF::Path& meshesFolder, const glm::vec3& colour,
                       const glm::mat4& bake, SurfaceBakeFile& out);
  // Takes the baked vertices and box, the identity as its transform, and
  // rebuilds its collider and GPU buffers (frame thread).
  void RebuildAfterBake(SurfaceBakeFile& done);
  bool FinishImport(ProjectIO::DBAccessor& database, const VF::Path& meshesFolder, const std::vector<float>& positions,
                    const std::vector<std::uint8_t>& colours, const std::vector<float>& uvs,
                    const std::vector<std::uint8_t>& layers);

  // Surface files. Each reads one file into this surface (named after the
  // file) and stores it in the project: the record file, its keys and its
  // material texture. True when a surface was stored; false, with one line
  // naming the file and the reason, when nothing was, and then no record
  // file and no key of it exists.
  bool ImportGLB(const std::string& path, ProjectIO::DBAccessor& database, const VF::Path& meshesFolder);
  bool ImportOBJ(const std::string& path, ProjectIO::DBAccessor& database, const VF::Path& meshesFolder);
  bool ImportFBX(const std::string& path, ProjectIO::DBAccessor& database, const VF::Path& meshesFolder);
  // STEP models, tessellated (linear deflection 1, angular 0.5) into
  // un-indexed triangles; and ngmesh files (positions at an eighth).
  bool ImportSTEP(const std::string& path, ProjectIO::DBAccessor& database, const VF::Path& meshesFolder);
  bool ImportNgMesh(const std::string& path, ProjectIO::DBAccessor& database, const VF::Path& meshesFolder);
  // The OBJ and FBX readers' list of texture image files (PNG or JPEG, an
  // empty entry for an empty layer) as one layered texture of this surface,
  // every image stretched to the largest width (rounded up to a multiple of
  // 4) and height. True when a texture was stored.
  bool CombineTextureImages(const std::vector<std::string>& files, ProjectIO::DBAccessor& database,
                            const VF::Path& meshesFolder);

  // Materials: the layered image goes to the material file beside the
  // record; loading it makes the 3D texture (frame thread).
  bool SaveMaterialTexture(const Raster& layers, ProjectIO::DBAccessor& database, const VF::Path& meshesFolder);
  void LoadMaterialTexture(MeshMaterialList list);
  void ShareMaterialsFrom(std::shared_ptr<SurfaceMesh> source);

  // Test only: called with the step number before steps 5, 6 and 7 of the
  // record constructor, so that a test can set the cancel flag there.
  static void SetConstructionStepHookForTests(std::function<void(int)> hook);
  // Called once by the GPU side when its library loads.
  static void InstallGpuHooks(const SurfaceMeshGpuHooks& hooks);

  // Set and read directly by the mesh set and the mesh manager.
  glm::vec3 m_colour{0.0f};
  std::vector<std::string> m_tagNames;
  float m_opacity = 0.0f;
  bool m_unsaved = false;

 private:
  // The record constructor's steps up to the collider; false when cancelled
  // or damaged.
  // The arrays a record write needs are there; one line when not.
  bool GeometryInMemory() const;
  bool DecodeRecord(const MeshFileRecord& record, const std::atomic<bool>* cancel);
  static void RunStepHook(int step);
  // The readers' common steps: counts checked against the 32-bit fields and
  // the index array allocated once at the width the vertex count takes;
  // one index stored at that width; the buffers handed to FinishImport and
  // the CPU arrays released.
  bool BeginImport(std::uint64_t vertexCount, std::uint64_t indexCount);
  void PutImportIndex(std::size_t at, std::uint32_t index) {
    if (m_indices32) {
      m_indices32[at] = index;
    } else {
      m_indices16[at] = static_cast<std::uint16_t>(index);
    }
  }
  bool EndImport(ProjectIO::DBAccessor& database, const VF::Path& meshesFolder, const std::vector<float>& positions,
                 const std::vector<std::uint8_t>& colours, const std::vector<float>& uvs,
                 const std::vector<std::uint8_t>& layers);

  std::shared_ptr<VF::MeshCollider> m_collider;
  std::shared_ptr<VF::VertexBuffer> m_vertexBuffer;
  std::string m_name;
  std::string m_identifier;
  std::uint64_t m_idLow = 0;
  std::uint64_t m_idHigh = 0;
  std::shared_ptr<VF::Texture> m_materialTexture;
  std::unique_ptr<float[]> m_vertices;
  std::unique_ptr<std::uint32_t[]> m_indices32;
  std::unique_ptr<std::uint16_t[]> m_indices16;
  std::int32_t m_vertexCount = 0;
  std::int32_t m_indexCount = 0;
  std::int32_t m_stride = 4;
  glm::vec3 m_boundsMin{0.0f};
  glm::vec3 m_boundsMax{0.0f};
  glm::vec3 m_boundsCentre{0.0f};
  glm::vec3 m_boundsHalfExtent{0.0f};
  glm::mat4 m_transform{1.0f};
  glm::vec3 m_worldBoundsMin{1e12f};
  glm::vec3 m_worldBoundsMax{-1e24f};
  std::atomic<bool> m_visible{true};
  bool m_highlighted = false;
  bool m_hasColours = false;
  bool m_hasMaterials = false;
  bool m_editRequested = false;
  std::uint32_t m_paintedVertexCount = 0;
  float m_centreDistanceSquared = 0.0f;
  float m_boxDistanceSquared = 0.0f;
  float m_materialLayerCount = 0.0f;
  std::vector<MeshTagRecordPtr> m_tagRecords;
  std::string m_damage;
};

using SurfaceMeshPtr = std::shared_ptr<SurfaceMesh>;
