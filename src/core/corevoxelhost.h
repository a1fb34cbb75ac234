/*
 * Declares the host through which voxel code reaches the application without knowing Core. Its
 * methods fall into those that work from the stored Core, often with a flag choosing the main or
 * the attached project, and those that work only on the VoxelProject they are given. The second
 * group therefore behaves the same on an instance made without a Core. The object holds no state
 * besides that one pointer, so each answer reflects the application at the time of the call.
 */
#pragma once
// CoreVoxelHost: the voxel layer's host over a room's Core. Core keeps one
// for its lifetime and registers it; the one made without a Core answers
// questions about project objects and is installed when the engine loads.
#include "foundation/voxels/octree/voxelhost.h"

// The forward declaration is enough, since Owner only returns a pointer.
class BaseProject;

class CoreVoxelHost final : public VoxelHost {
 public:
  // Null is allowed and selects the neutral answers. The Core isn't owned and must outlive its use
  // through this object.
  explicit CoreVoxelHost(Core* core);

  glm::vec3 HeadPosition() const override;
  glm::vec3 EyePosition() const override;
  glm::mat4 VrMatrix() const override;
  glm::mat4 CameraView() const override;
  bool HasVideoMemoryQuery() const override;
  int VideoMemoryQuery() const override;

  VoxelProject* CurrentProject() const override;
  // For the main project this is null if it isn't a voxel project, while ProjectRayCaster and
  // HasDebugBoxes accept any kind of project.
  VoxelProject* OwnVoxelProject(bool attached) const override;
  RayCaster* ProjectRayCaster(bool attached) const override;
  bool HasDebugBoxes(bool attached) const override;
  void DrawDebugBox(bool attached, const std::string& name, const glm::vec3& min, const glm::vec3& max,
                    const glm::mat4& transform, float dashLength, float width,
                    const std::array<std::int32_t, 4>& colour) override;
  ITransformation* MainTransformation() const override;
  void DrawLineSegment(const glm::vec3& from, const glm::vec3& to, float size, const glm::ivec4& colour) override;
  ROIManager* RoiManagerOf(VoxelProject* project) const override;
  ProjectIO::Project ProjectFileOf(VoxelProject* project) const override;
  std::string ProjectPathOf(VoxelProject* project) const override;
  ITransformation* TransformationOf(VoxelProject* project) const override;
  void DrawBoxOf(VoxelProject* project, const glm::vec3& min, const glm::vec3& max, const glm::mat4& transform,
                 float dashLength, float width, const glm::ivec4& colour) override;
  std::shared_ptr<DataSliceRenderer> SliceRendererOf(VoxelProject* project) const override;
  RenderSchemes* RenderSchemesOf(VoxelProject* project) const override;
  glm::mat4 ColourMatrixOf(VoxelProject* project) const override;
  bool IsAttached(VoxelProject* project) const override;
  void RecomputeHistogramAndColoc(VoxelProject* project) override;
  void CreateMeshByIntensity(VoxelProject* project) override;
  // The histogram is a flat list of four floats per level; leftover floats at the end are ignored.
  void UpdateMaskStatistics(VoxelProject* project, std::uint16_t maskId, const std::vector<float>& histogram) override;
  void CreateMaskStatisticsStack(VoxelProject* project) override;
  void ResetCountProofreading(bool attached) override;
  glm::vec3 StackSizeOf(VoxelProject* project) const override;
  void RefreshMeshesFromRoi(VoxelProject* project) override;
  void ClearMaskStatisticsPlot(VoxelProject* project) override;
  bool PythonModelsOn() const override;
  bool WriteRecordedAudio() override;

  bool IsSessionUser() const override;
  bool IsSessionActive() const override;
  bool IsNarrationPlaying() const override;
  bool IsNarrationPlayingOrPaused() const override;
  bool IsNarrationBusy() const override;
  void ShareMaskStroke(const MaskStroke& stroke) override;
  void ShareRoi(const glm::vec3& min, const glm::vec3& max, bool first, bool second) override;
  // Reading has a side effect: strokes are removed from the shared state as they are returned, so
  // a second reader would miss them.
  SharedRoiItems TakeSharedRoiItems() override;
  bool IsCapturingKeyFrames() const override;
  void CaptureWorldStateKeyFrame() override;
  void ShareUniforms(const std::string& text, bool attached) override;
  void ShareVariant(int variant, bool attached) override;
  void ShareRayCasterTransform(const glm::mat4& transform) override;
  void CastRays(VoxelProject* project) override;

  void OpenProgressBar(const std::string& title) override;
  void UpdateProgressBar(float fraction) override;
  void CloseProgressBar() override;
  void RefreshMaskControls() override;
  bool IsTabletOpen() const override;

 private:
  // True means the attached project and false the room's main one, the same sense the flag has
  // throughout the class.
  BaseProject* Owner(bool attached) const;

  // Set once by the constructor and possibly null for the object's whole life, so methods test it
  // before use.
  Core* m_core;
};
