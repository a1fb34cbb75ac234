#pragma once
// The mesh review tool's hand: with the project's surfaces in review mode,
// the Trigger paints review markers on the surface under review, at the
// pointer tip or, in laser mode, where the controller's ray hits the
// surfaces; a marker is only painted once the tip has moved 0.025 room
// units (at the project's scale) from the last, and each release closes one
// stroke, the unit of Undo. Colour 7 is the eraser: it paints nothing and a
// release removes the nearest marker within 0.02 room units. The radial
// menu grades the surface (good, bad), skips it or undoes the last stroke.
// Markers are kept in mesh-set coordinates (the inverse of the mesh set's
// room matrix applied to room points).
//
// Frame thread only.
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class MeshReviewPointManager;
class MeshReviewToolScene;
class MeshSet;
class VoxelProject;

class VOXMIRA_API MeshReviewToolLogic : public ToolComponent {
 public:
  static constexpr int k_eraserColor = 7;
  // Markers stand at least this far apart in the room.
  static constexpr float k_paintSpacing = 0.025f;
  // The eraser reaches this far in the room.
  static constexpr float k_eraseReach = 0.02f;
  static constexpr float k_pulseStrength = 0.5f;
  static constexpr float k_beamReach = 100.0f;
  static constexpr float k_beamWidth = 0.002f;
  static constexpr const char* k_hint = "Please enable Mesh Review to use this tool";
  static constexpr int k_hintWidth = 250;
  static constexpr int k_hintHeight = 20;
  static constexpr float k_hintSize = 0.0012f;

  explicit MeshReviewToolLogic(Tool* owner);
  ~MeshReviewToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override;
  // The surfaces' tools have nothing to work on in `project`: it holds no
  // surface, none waits to be added and its mesh manager is idle. False
  // without a project.
  static bool HasNoSurfaces(const VoxelProject* project);

  void SetLaserMode(bool on) { m_laserMode = on; }
  bool GetLaserMode() const { return m_laserMode; }
  // "meshReview_update" to the GUI receivers on channels 2 and 4.
  void SendReviewUpdate();
  void DrawBrush();
  void DrawEraserCursor();

  // The radial menu's callbacks; each does nothing outside review mode.
  void Grade(std::int32_t grade);
  void Skip();
  void Undo();

  bool m_triggerHeld = false;
  glm::vec3 m_lastPaint{0.0f};
  // (0, 0, 0): no hit.
  glm::vec3 m_laserPoint{0.0f};
  bool m_laserMode = false;
  VF::TexturePtr m_goodIcon;
  VF::TexturePtr m_badIcon;
  VF::TexturePtr m_skipIcon;
  VF::TexturePtr m_undoIcon;

 private:
  VoxelProject* CurrentProject() const;
  // The project's mesh set while it is in review mode, else null.
  MeshSet* ReviewingSet() const;
  MeshReviewPointManager* Markers() const;
  MeshReviewToolScene* Scene() const;
  int ColorIndex() const;
  bool HasLaserPoint() const { return m_laserPoint != glm::vec3(0.0f); }
  void ShowHint();
  void AimLaser(MeshSet& meshes, bool capturing, glm::vec3& direction);
  void Paint(MeshSet& meshes, const glm::vec3& direction);

  std::int32_t m_meshId = -1;
  std::int32_t m_hoveredMeshId = -1;
  std::int32_t m_selectedMeshId = -1;
  std::int32_t m_reviewedMeshId = -1;
  float m_pickRadius = 0.01f;
  glm::mat4 m_meshTransform{1.0f};
  bool m_scaleWarned = false;
};
