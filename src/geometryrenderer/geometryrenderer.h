#pragma once
// Immediate-mode drawing of annotation geometry: glowing points, lines and
// cylinders, lit skeleton spheres and tubes, camera-facing billboards,
// textured planes spanned by three points and lit boxes placed by a matrix.
// Callers add vertices and then close the vertices added since the previous
// close into one kind of primitive; the owner draws everything once per eye
// and clears the renderer once per frame. Vertex and index arrays stay in
// client memory and are handed to OpenGL in place. Dashed lines and box
// edges are line strips made here (geometryrenderer_dashed.cpp), each also
// announced to a geometry collector.
//
// Single-threaded: the thread of the GL context.
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "geometryrenderer/mirrorlayer.h"
#include "misc/vfexport.h"
#include "vfframework/vftexture/vftexture.h"

class UserGeometrySync;
namespace VF {
class Shader;
}

#pragma pack(push, 1)
// Also the vertex layout handed to OpenGL (stride 20).
struct GeometryVertex {
  glm::vec3 position{0.0f};
  float size = 0.0f;
  std::uint8_t colour[4] = {0, 0, 0, 0};
};
// Columns 0 to 2 are the box's edge vectors, column 3 its centre.
struct GeometryBox {
  glm::mat4 transform{1.0f};
  std::uint8_t colour[4] = {0, 0, 0, 0};
};
#pragma pack(pop)
static_assert(sizeof(GeometryVertex) == 20, "vertex stride handed to OpenGL");
static_assert(sizeof(GeometryBox) == 68, "box stride handed to OpenGL");

struct BillboardRecord {
  glm::ivec4 rectangle{0};  // atlas x, y, width, height in texels
  VF::TexturePtr texture;
  std::int32_t vertex = 0;
};

struct AlphaPlaneRecord {
  std::int32_t ignoreDepth = 0;
  glm::ivec4 rectangle{0};
  VF::TexturePtr texture;
  std::int32_t vertex = 0;
};

class VOXMIRA_API GeometryRenderer : public MirrorLayer {
 public:
  explicit GeometryRenderer(int clipPlaneCapacity = 0);
  ~GeometryRenderer() override;

  // Builds the twelve programs through the shader manager. Needs a current
  // context and the shader folder set.
  void LoadShaders();

  // Each colour component keeps only its low 8 bits; the three-component
  // forms give alpha 255.
  void AddVertex(const glm::vec3& position, float size, const glm::ivec4& colour);
  void AddVertex(const glm::vec3& position, float size, const glm::ivec3& colour);
  void AddBox(const glm::mat4& transform, const glm::ivec4& colour);
  void AddBox(const glm::mat4& transform, const glm::ivec3& colour);

  // Each close consumes every pending vertex, whatever kind it makes.
  void EndPoints();
  void EndLines();
  void EndLinesWithPoints();
  void EndCylinders();
  void EndSpheres();
  void EndTubes();
  void EndSpheresAndTubes();
  void EndBillboards();
  // Three records make one plane, spanned by the three vertices; a leftover
  // one or two records are kept but never drawn.
  void EndPlanes();
  void EndRoundedPlanes();
  void EndAlphaPlanes(std::uint8_t ignoreDepth);
  // Three records make one textured quad, as EndPlanes, showing the texture
  // over the vertex colour (a colour 0 shows the texture as it is); with
  // flag 1 the quad is an overlay (the head-up display): Draw leaves it out
  // and DrawOverlays lays it over everything drawn by then.
  void EndFlaggedBillboards(std::uint8_t flag);
  void EndBoxes();

  // The texture and atlas rectangle of the records closed from now on.
  // Records closed without a texture are kept but never drawn.
  void SetBillboardTexture(const VF::TexturePtr& texture, const glm::ivec2& offset, const glm::ivec2& size);
  // The count is clamped to the capacity given at construction and, when
  // planes are given, to how many there are: no plane beyond those given is
  // ever read. An empty vector sets only the (clamped) count.
  void SetClipPlanes(const std::vector<glm::vec4>& planes, int count);
  void ClearClipPlanes() { m_clipPlaneCount = 0; }
  void SetSkeletonAlpha(float alpha) { m_skeletonAlpha = alpha; }
  // Remembers the current sphere and tube lists as persistent geometry,
  // kept across Clear(true) until the next Clear(false). Persistent geometry
  // must be the first sphere-and-tube geometry after a full clear: its k
  // vertices give k sphere and 2(k-1) tube indices, and Clear(true) keeps
  // exactly that many leading vertices.
  void MarkPersistent();
  // Empties the per-frame lists; with keepPersistent the persistent
  // skeleton stays and the next close starts right after its vertices.
  void Clear(bool keepPersistent);

  void Draw(VF::Camera* camera);
  void DrawLists(VF::Camera* camera, const glm::mat4& model);
  // The overlays, once the view's scene (the projects too) is drawn: without
  // depth test or depth write, so that they hide nothing drawn after them
  // and leave the depth the volumes read as the scene left it.
  void DrawOverlays(VF::Camera* camera);

  // Mirror layer: draws the lists mirrored left to right from the own
  // camera; End empties every list as Clear(false) does.
  void Render(const glm::mat4& screenTransform) override;
  void End() override;

  // The line from `from` to `to` as dashes and gaps of `dashLength`, each
  // dash a line strip of two vertices of size `width`, announced to `sync`
  // before it is closed. The first dash starts at `from`; the last is cut at
  // `to`. A dash length that is not positive and finite draws the line
  // solid, at most k_maxDashes dashes are drawn (longer dashes otherwise),
  // and a line whose ends coincide, or whose length is not finite, is one
  // dash at `from`.
  static constexpr int k_maxDashes = 10000;
  void DrawDashedLine(UserGeometrySync& sync, const glm::vec3& from, const glm::vec3& to, float dashLength,
                      float width, const glm::ivec4& color);
  // The twelve edges of the box between `min` and `max`, moved by
  // `transform` (its fourth row unused) unless it is the identity: dashed
  // lines, each edge starting its pattern at its first corner, when
  // `dashLength` > 0, else four solid strips (16 vertices).
  void DrawDashedBox(UserGeometrySync& sync, const glm::vec3& min, const glm::vec3& max, const glm::mat4& transform,
                     float dashLength, float width, const glm::ivec4& color);

  // A segment of creeping dashes, 0.03 long and 0.03 apart, at most
  // k_creepingDashes of them: `speed` × 0.01 advances a phase that every
  // such segment of the process shares (not the teleport ray's). With
  // `fade` each dash vertex's alpha is |q - end| × |start - end| × 255,
  // held to 0..255; without it, and for the piece of a dash the phase
  // pushes back over the start, the colour's own.
  static constexpr int k_creepingDashes = 50;
  void AddDashedLine(const glm::vec3& start, const glm::vec3& end, float width, const glm::ivec4& colour, float speed,
                     bool fade);
  static float GetDashedLinePhase();
  static void SetDashedLinePhase(float phase);

  // The avatar figure of the head-up mirror (avatarfigure.cpp). The
  // transform's columns 0 to 2 are the head's right, up and backward axes,
  // column 3 its centre. `emotion` 1 smiles, 2 and 3 frown with raised
  // brows, 4 smiles with arched eyes and a tilted party hat, 5 has crossed
  // eyes; any other value is the neutral face. `level` (clamped to 0..1)
  // opens the mouth. With `face` the textured face plate and the features
  // are added; without it only the head frame.
  void AddGuy(const glm::ivec3& colour, const glm::mat4& transform, float level, bool face, int emotion);
  // Only the party hat, upright.
  void AddGuyHat(const glm::ivec3& colour, const glm::mat4& transform);

  // How far the avatar's mouth opens, 0 (closed) to 1; set by the mirror
  // panel that shares this renderer.
  float m_level = 0.0f;
  void SetLevel(float level) override { m_level = level; }

  // Read access for owners and tests.
  const std::vector<GeometryVertex>& GetVertices() const { return m_vertices; }
  const std::vector<GeometryBox>& GetBoxes() const { return m_boxes; }
  const std::vector<std::uint32_t>& GetPointIndices() const { return m_points; }
  const std::vector<std::uint32_t>& GetLineIndices() const { return m_lines; }
  const std::vector<std::uint32_t>& GetCylinderIndices() const { return m_cylinders; }
  const std::vector<std::uint32_t>& GetSphereIndices() const { return m_spheres; }
  const std::vector<std::uint32_t>& GetTubeIndices() const { return m_tubes; }
  const std::vector<std::uint32_t>& GetBoxIndices() const { return m_boxIndices; }
  const std::vector<BillboardRecord>& GetBillboards() const { return m_billboards; }
  const std::vector<BillboardRecord>& GetPlanes() const { return m_planes; }
  const std::vector<BillboardRecord>& GetRoundedPlanes() const { return m_roundedPlanes; }
  const std::vector<AlphaPlaneRecord>& GetAlphaPlanes() const { return m_alphaPlanes; }
  // Their ignoreDepth field holds the flag.
  const std::vector<AlphaPlaneRecord>& GetFlaggedBillboards() const { return m_flaggedBillboards; }
  const std::vector<glm::vec4>& GetClipPlanes() const { return m_clipPlanes; }
  std::int32_t GetClipPlaneCount() const { return m_clipPlaneCount; }
  std::int32_t GetPendingStart() const { return m_pendingStart; }
  std::int32_t GetBoxMark() const { return m_boxMark; }
  float GetSkeletonAlpha() const { return m_skeletonAlpha; }

 private:
  // Every close ends with it: the vertices added so far are consumed,
  // whatever the close made of them.
  void StartNextRun();
  void ClosePointLike(std::vector<std::uint32_t>& list);
  void CloseStrip(std::vector<std::uint32_t>& list);
  void CloseRecords(std::vector<BillboardRecord>& list);
  void CloseFlaggedRecords(std::vector<AlphaPlaneRecord>& list, std::uint8_t flag);
  void ClearLists(bool keepPersistent);
  void UseWithMatrices(VF::Shader* program, const glm::mat4& wv, const glm::mat4& p, const glm::mat4& wvp);
  // The lists' vertices drawn through indices, counted as one draw call.
  void DrawIndexed(VF::Shader* program, std::uint32_t primitive, const std::vector<std::uint32_t>& indices);
  void DrawSkeleton(VF::Shader* program, std::uint32_t primitive, const std::vector<std::uint32_t>& indices,
                    const glm::mat4& view, const glm::mat4& wv, const glm::mat4& p, const glm::mat4& wvp,
                    const glm::mat4& iwv);
  void DrawGlow(VF::Shader* program, std::uint32_t primitive, const std::vector<std::uint32_t>& indices,
                int trianglesPerIndexDivisor, const glm::mat4& wv, const glm::mat4& p, const glm::mat4& wvp);
  void DrawBillboards(VF::Camera* camera, const glm::mat4& model, const glm::mat4& wv, const glm::mat4& p);
  // Which of a list's planes a pass draws: every one, or (of the flagged
  // billboards) those of the scene or the overlays.
  enum class PlaneSet { All, Scene, Overlays };
  // Record is BillboardRecord or AlphaPlaneRecord.
  template <typename Record>
  void DrawPlanes(VF::Shader* program, const std::vector<Record>& records, const glm::mat4& wv, const glm::mat4& p,
                  const glm::mat4& wvp, PlaneSet set = PlaneSet::All);
  void DrawBoxes(const glm::mat4& model, const glm::mat4& wv, const glm::mat4& p, const glm::mat4& iwv);
  void EnableVertexAttributes(VF::Shader* program);
  void DisableVertexAttributes(VF::Shader* program);

  std::vector<GeometryVertex> m_vertices;
  std::vector<GeometryBox> m_boxes;
  std::vector<std::uint32_t> m_points;
  std::vector<std::uint32_t> m_lines;
  std::vector<std::uint32_t> m_cylinders;
  std::vector<std::uint32_t> m_spheres;
  std::vector<std::uint32_t> m_tubes;
  std::vector<std::uint32_t> m_boxIndices;
  std::vector<BillboardRecord> m_billboards;
  std::vector<BillboardRecord> m_planes;
  std::vector<BillboardRecord> m_roundedPlanes;
  std::vector<AlphaPlaneRecord> m_alphaPlanes;
  std::vector<AlphaPlaneRecord> m_flaggedBillboards;
  std::vector<glm::vec4> m_clipPlanes;
  std::int32_t m_clipPlaneCount = 0;
  VF::TexturePtr m_billboardTexture;
  glm::ivec2 m_atlasOffset{0};
  glm::ivec2 m_atlasSize{0};
  std::int32_t m_pendingStart = 0;
  std::int32_t m_boxMark = 0;
  std::int32_t m_persistentSpheres = 0;
  std::int32_t m_persistentTubes = 0;

  // Owned by the shader manager.
  VF::Shader* m_pointShader = nullptr;
  VF::Shader* m_lineShader = nullptr;
  VF::Shader* m_cylinderShader = nullptr;
  VF::Shader* m_billboardShader = nullptr;
  VF::Shader* m_currentBillboardShader = nullptr;
  VF::Shader* m_captureBillboardShader = nullptr;
  VF::Shader* m_planeShader = nullptr;
  VF::Shader* m_roundedPlaneShader = nullptr;
  VF::Shader* m_sphereShader = nullptr;
  VF::Shader* m_tubeShader = nullptr;
  VF::Shader* m_alphaPlaneShader = nullptr;
  VF::Shader* m_flaggedBillboardShader = nullptr;
  VF::Shader* m_boxShader = nullptr;
  float m_skeletonAlpha = 1.0f;

  // The face plate, looked up once per renderer: a missing file is
  // reported once and its planes are then skipped, not drawn black.
  VF::TexturePtr m_faceTexture;
  bool m_faceTextureLookedUp = false;
};
