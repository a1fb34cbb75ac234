/*
 * Answers with fixed values and does nothing on commands: positions at the origin, identity
 * matrices, null pointers, false flags, empty objects. The class adds no fields and its methods
 * never call one another, so calls may come in any order and overriding one method leaves the
 * others' answers as they are.
 */
#pragma once
// A voxel host with no room behind it: every question answered as a room
// without projects, session or feedback would answer it. Tests derive from
// it and override what they look at.
#include "foundation/voxels/octree/voxelhost.h"

namespace TestSupport {

class NullVoxelHost : public VoxelHost {
 public:
  // Head and eye coincide, so the vector between them has length zero and cannot be normalised; a
  // test that needs a direction overrides at least one of the two.
  glm::vec3 HeadPosition() const override { return glm::vec3(0.0f); }
  glm::vec3 EyePosition() const override { return glm::vec3(0.0f); }
  // Identity, not a zero matrix: points pass through unchanged and the inverse exists.
  glm::mat4 VrMatrix() const override { return glm::mat4(1.0f); }
  glm::mat4 CameraView() const override { return glm::mat4(1.0f); }
  bool HasVideoMemoryQuery() const override { return false; }
  int VideoMemoryQuery() const override { return 0; }
  VoxelProject* CurrentProject() const override { return nullptr; }
  // A test that overrides CurrentProject still gets null here, for either value of the flag.
  VoxelProject* OwnVoxelProject(bool) const override { return nullptr; }
  RayCaster* ProjectRayCaster(bool) const override { return nullptr; }
  bool HasDebugBoxes(bool) const override { return false; }
  void DrawDebugBox(bool, const std::string&, const glm::vec3&, const glm::vec3&, const glm::mat4&, float, float,
                    const std::array<std::int32_t, 4>&) override {}
  ITransformation* MainTransformation() const override { return nullptr; }
  void DrawLineSegment(const glm::vec3&, const glm::vec3&, float, const glm::ivec4&) override {}
  // The methods taking a project ignore the pointer and never dereference it, so null or a
  // placeholder gets the same answer as a real project.
  ROIManager* RoiManagerOf(VoxelProject*) const override { return nullptr; }
  ProjectIO::Project ProjectFileOf(VoxelProject*) const override { return ProjectIO::Project(); }
  std::string ProjectPathOf(VoxelProject*) const override { return std::string(); }
  ITransformation* TransformationOf(VoxelProject*) const override { return nullptr; }
  void DrawBoxOf(VoxelProject*, const glm::vec3&, const glm::vec3&, const glm::mat4&, float, float,
                 const glm::ivec4&) override {}
  std::shared_ptr<DataSliceRenderer> SliceRendererOf(VoxelProject*) const override { return nullptr; }
  RenderSchemes* RenderSchemesOf(VoxelProject*) const override { return nullptr; }
  glm::mat4 ColourMatrixOf(VoxelProject*) const override { return glm::mat4(1.0f); }
  bool IsAttached(VoxelProject*) const override { return false; }
  void RecomputeHistogramAndColoc(VoxelProject*) override {}
  void CreateMeshByIntensity(VoxelProject*) override {}
  void UpdateMaskStatistics(VoxelProject*, std::uint16_t, const std::vector<float>&) override {}
  void CreateMaskStatisticsStack(VoxelProject*) override {}
  void ResetCountProofreading(bool) override {}
  // A zero extent on each axis: code that divides by the stack size needs an override with nonzero
  // sides.
  glm::vec3 StackSizeOf(VoxelProject*) const override { return glm::vec3(0.0f); }
  void RefreshMeshesFromRoi(VoxelProject*) override {}
  void ClearMaskStatisticsPlot(VoxelProject*) override {}
  bool PythonModelsOn() const override { return false; }
  bool WriteRecordedAudio() override { return false; }
  bool IsSessionUser() const override { return false; }
  bool IsSessionActive() const override { return false; }
  // The three narration flags are independent constants: overriding this one to true leaves
  // IsNarrationPlayingOrPaused false unless that is overridden too.
  bool IsNarrationPlaying() const override { return false; }
  bool IsNarrationPlayingOrPaused() const override { return false; }
  bool IsNarrationBusy() const override { return false; }
  void ShareMaskStroke(const MaskStroke&) override {}
  void ShareRoi(const glm::vec3&, const glm::vec3&, bool, bool) override {}
  // Empty even after ShareRoi, which keeps nothing of what it is given.
  SharedRoiItems TakeSharedRoiItems() override { return SharedRoiItems(); }
  bool IsCapturingKeyFrames() const override { return false; }
  void CaptureWorldStateKeyFrame() override {}
  void ShareUniforms(const std::string&, bool) override {}
  void ShareVariant(int, bool) override {}
  void ShareRayCasterTransform(const glm::mat4&) override {}
  void CastRays(VoxelProject*) override {}
  // No open bar is tracked, so an update or close without a matching open has no effect.
  void OpenProgressBar(const std::string&) override {}
  void UpdateProgressBar(float) override {}
  void CloseProgressBar() override {}
  void RefreshMaskControls() override {}
  bool IsTabletOpen() const override { return false; }
};

}  // namespace TestSupport
