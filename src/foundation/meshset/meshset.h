#pragma once
// The scene side of a project's surfaces: the loaded surfaces in drawing
// order, their placement (P · S · M · Z: the project's matrix, the set's
// transform, the surface's own, the centring matrix), the cut planes that
// clip them, the names still loading with their boxes, the edit brush and
// the tag review mode. Colours, opacities and tags come from the project's
// mesh manager.
//
// Threads: everything runs on the frame thread except AddPendingMesh,
// AddMissingMesh and RemovePendingMesh, which load and creation tasks call
// from the manager's workers. The mutex guards the pending and missing
// lists, the pending boxes and additions to the surface list. When the last
// pending name leaves on a worker, the opacity refresh and the sharing it
// asks for are queued as a frame-thread job of the manager's pool, so that
// the surface list, the manager and the client are reached from the frame
// thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/meshes/meshtagrecord.h"
#include "misc/vfexport.h"

class BaseProject;
class Core;
class GeometryRenderer;
class MeshManager;
class SurfaceMesh;
namespace VF {
class Camera;
class Shader;
}

class VOXMIRA_API MeshSet : public std::enable_shared_from_this<MeshSet> {
 public:
  using Box = std::pair<glm::vec3, glm::vec3>;
  static constexpr int k_cutPlaneSlots = 10;
  static constexpr float k_noHit = 3.4028235e38f;

  MeshSet(Core* core, bool attached);
  ~MeshSet();
  MeshSet(const MeshSet&) = delete;
  MeshSet& operator=(const MeshSet&) = delete;

  // Placement.
  void SetCentringMatrix(const glm::mat4& centring) { m_centring = centring; }
  const glm::mat4& GetCentringMatrix() const { return m_centring; }
  // The frame the surfaces' vertices are aligned into the set's by (the
  // centring): a transform baked into the vertices is taken through it.
  const glm::mat4& GetAlignmentMatrix() const { return m_centring; }
  // Keeps S and stores it as the project's "meshTransform".
  void SetTransform(const glm::mat4& transform);
  const glm::mat4& GetTransform() const { return m_transform; }
  // S · Z: mesh-set space into project coordinates.
  glm::mat4 GetMeshSetMatrix() const { return m_transform * m_centring; }
  // P · S · Z with the project's current matrix.
  glm::mat4 GetMeshSetWorldMatrix() const;
  // The placement of the last Update · M · Z.
  glm::mat4 GetMeshWorldMatrix(const std::shared_ptr<SurfaceMesh>& mesh) const;
  // Stores one surface's transform through the manager.
  void SetMeshTransform(const glm::mat4& transform, const std::string& name);
  void SetMoving(bool moving) { m_moving = moving; }
  bool IsMoving() const { return m_moving; }
  bool IsAttached() const { return m_attached; }
  // A set made without a Core (the render command) reaches no project: it
  // takes its manager and its project's matrix and scale from here instead.
  void SetStandaloneProject(MeshManager* manager, const glm::mat4& projectMatrix, float projectScale) {
    m_standaloneManager = manager;
    m_standaloneMatrix = projectMatrix;
    m_standaloneScale = projectScale;
  }

  // Loading.
  void AddPendingMeshName(std::string name);
  // Store keys with their boxes: the name is the key's last ':' token.
  void AddPendingMeshes(const std::vector<std::pair<std::string, Box>>& entries);
  void AddPendingMesh(const std::string& name, const Box& box);
  std::vector<std::string> GetPendingMeshNames() const;
  std::map<std::string, Box> GetPendingBoundingBoxes() const;
  void AddMissingMesh(const std::string& name);
  std::vector<std::string> GetMissingMeshNames() const;
  void AddMesh(std::shared_ptr<SurfaceMesh> mesh);
  void RemovePendingMesh(const std::string& name, bool isNew);

  // Surfaces.
  std::vector<std::shared_ptr<SurfaceMesh>> GetMeshes() const;
  std::shared_ptr<SurfaceMesh> GetMeshByName(const std::string& name) const;
  std::shared_ptr<SurfaceMesh> GetHighlightedMesh() const;
  bool HasMeshes() const;
  void UpdateTagOpacities();
  void RemoveMesh(const std::string& name);
  void DiscardNewMeshes();
  void DecrementNewMeshCount() {
    if (m_newMeshCount > 0) --m_newMeshCount;
  }
  std::uint64_t GetNewMeshCount() const { return m_newMeshCount; }
  // Grown by every pending box; min above max while none was announced.
  Box GetBoundingBox() const;
  Box ComputeMeshesBoundingBox() const;

  // Cut planes, given in project coordinates (a, b, c, d). An index outside
  // 0-9 is refused through the assertion routine; the count is kept in 0-10.
  void SetCutPlane(const glm::vec4& plane, int index);
  void SetCutPlaneCount(int count);
  int GetCutPlaneCount() const { return m_cutPlaneCount; }
  void RecomputeCutPlanes();
  // The cut planes in mesh-set coordinates again after a transform change.
  void UpdateCutPlanes() { RecomputeCutPlanes(); }
  // Set by whoever moves the set or one of its surfaces.
  void MarkTransformChanged() { m_transformChanged = true; }
  bool GetTransformChanged() const { return m_transformChanged; }
  void ClearTransformChanged() { m_transformChanged = false; }
  const std::vector<glm::vec4>& GetPlaneDirections() const { return m_planeDirections; }
  const std::vector<glm::vec4>& GetPlanePoints() const { return m_planePoints; }
  const std::vector<glm::vec4>& GetPlanes() const { return m_planes; }

  // Per frame, picking.
  void Update(GeometryRenderer* front, const glm::vec3& viewer, float dt);
  std::pair<float, std::shared_ptr<SurfaceMesh>> PickMesh(const glm::vec3& origin, const glm::vec3& direction) const;
  void RefreshFromROI();
  void RequestVisibilityReset() { m_visibilityResetRequested = true; }
  void ShareMeshTransforms();
  // The surface passes. The main pass draws every visible surface in view,
  // lit, cut and sorted opaque-first; the highlight pass draws the
  // highlighted ones over everything. Both take the view-projection of the
  // camera given and keep it (the last one is what the main pass culls with
  // when it is given no camera).
  void OnNonUIRender(VF::Camera* camera);
  void DrawHighlighted(VF::Camera* camera);
  const glm::mat4& GetViewProjection() const { return m_viewProjection; }

  // Editing.
  void SetEditBrush(const glm::vec4& brush) { m_editBrush = brush; }
  const glm::vec4& GetEditBrush() const { return m_editBrush; }
  // A reset pass of the edit program over one surface: clears its marks
  // (nothing while its painted count is 0).
  void ApplyEditBrush(const std::shared_ptr<SurfaceMesh>& mesh);
  // The edit program ("EditMesh.cs") and the edit pass's counter buffer,
  // built at the first of these calls or the first erase; null and 0 while
  // no GL loader is there, and the program null when it did not build (no
  // pass runs then).
  VF::Shader* GetEditShader() {
    BuildEditProgram();
    return m_editShader;
  }
  std::uint32_t GetEditBuffer() {
    BuildEditProgram();
    return m_editBuffer;
  }

  // Tag review.
  bool IsReviewMode() const { return m_reviewMode; }
  void SetReviewMode(bool on);
  const MeshTagRecordPtr& GetCurrentReviewTag() const { return m_currentReviewTag; }
  void SetCurrentReviewTag(MeshTagRecordPtr tag) { m_currentReviewTag = std::move(tag); }
  bool SelectNextUnreviewedTag();
  void SetCurrentTagGrade(std::int32_t grade);

 private:
  friend class MeshSetProbe;
  BaseProject* Project() const;
  MeshManager* Manager() const;
  // The refresh and sharing once the pending list is empty; frame thread.
  void FinishPending();
  void GrowBox(const Box& box);
  // The two programs, built once a GL loader is there; a program that did
  // not build is left null (its pass draws nothing).
  static bool GlLoaded();
  void BuildPrograms();
  void BuildEditProgram();
  // The painting pass of Update for one surface placed by `world`, when the
  // surface asks for it: the brush carried into the surface's frame.
  void EditIfRequested(SurfaceMesh& mesh, const glm::mat4& world);
  // The project's matrix and scale: the Core's project's, or the standalone
  // ones (identity and 1 until given).
  glm::mat4 ProjectMatrix() const;
  float ProjectScale() const;
  // The project's scale times the local or the shared cut offset.
  float CutOffset() const;

  VF::Shader* m_meshShader = nullptr;
  VF::Shader* m_highlightShader = nullptr;
  bool m_programsBuilt = false;
  VF::Shader* m_editShader = nullptr;
  std::uint32_t m_editBuffer = 0;
  bool m_editProgramBuilt = false;
  MeshManager* m_standaloneManager = nullptr;
  glm::mat4 m_standaloneMatrix{1.0f};
  float m_standaloneScale = 1.0f;
  glm::mat4 m_centring{1.0f};
  glm::mat4 m_transform{1.0f};
  bool m_transformChanged = false;
  glm::mat4 m_placement{1.0f};
  glm::mat4 m_viewProjection{1.0f};
  glm::vec4 m_editBrush{0.0f};
  std::vector<std::shared_ptr<SurfaceMesh>> m_meshes;
  std::map<std::string, std::shared_ptr<SurfaceMesh>> m_meshesByName;
  MeshTagRecordPtr m_currentReviewTag;
  std::vector<glm::vec4> m_planeDirections;
  std::vector<glm::vec4> m_planePoints;
  std::vector<glm::vec4> m_planes;
  int m_cutPlaneCount = 0;
  Core* m_core = nullptr;
  bool m_moving = false;
  bool m_reviewMode = false;
  mutable std::mutex m_mutex;
  bool m_visibilityResetRequested = false;
  bool m_attached = false;
  bool m_shareWhenLoaded = false;
  glm::vec3 m_boxMin{1e12f};
  glm::vec3 m_boxMax{-1e24f};
  std::uint64_t m_newMeshCount = 0;
  std::vector<std::string> m_pending;
  std::vector<std::string> m_missing;
  std::map<std::string, Box> m_pendingBoxes;
  std::thread::id m_frameThread;
};
