#pragma once
// VoxelHost: what the voxel layer asks of the room it is shown in. The octree
// driver, the mask tools and the render schemes see the room only through
// this interface, so that they build and test below the application.
//
// A room registers its host for as long as it lives (Register, Unregister);
// code that is handed the room's Core finds the host with Of(core). Questions
// about a project object alone are answered by the host the application
// installs when it loads (Installed). A null host means there is no room:
// callers then behave as they do without one.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/masks/maskstroke.h"
#include "misc/vfexport.h"
#include "projectfileio/project.h"

class Core;
class DataSliceRenderer;
class ITransformation;
class RayCaster;
class RenderSchemes;
class ROIManager;
class VoxelProject;
struct MaskStroke;

class VOXMIRA_API VoxelHost {
 public:
  virtual ~VoxelHost() = default;

  // Pose: where the viewer is and what the graphics card can report.
  virtual glm::vec3 HeadPosition() const = 0;
  virtual glm::vec3 EyePosition() const = 0;
  // The VR world transform's combined matrix.
  virtual glm::mat4 VrMatrix() const = 0;
  virtual glm::mat4 CameraView() const = 0;
  // Whether free video memory can be queried, and the GL name to query it by.
  virtual bool HasVideoMemoryQuery() const = 0;
  virtual int VideoMemoryQuery() const = 0;

  // Project: the room's projects and what belongs to them. `attached`
  // picks the attached project, else the main one.
  virtual VoxelProject* CurrentProject() const = 0;
  // The room's own voxel project (null when the main project is another kind).
  virtual VoxelProject* OwnVoxelProject(bool attached) const = 0;
  virtual RayCaster* ProjectRayCaster(bool attached) const = 0;
  // The project's debug boxes (brick outlines): whether it draws them, and
  // one dashed box.
  virtual bool HasDebugBoxes(bool attached) const = 0;
  virtual void DrawDebugBox(bool attached, const std::string& name, const glm::vec3& min, const glm::vec3& max,
                            const glm::mat4& transform, float dashLength, float width,
                            const std::array<std::int32_t, 4>& colour) = 0;
  // The main project's transformation (its pose in the scene), whatever
  // kind of project it is; null without a main project.
  virtual ITransformation* MainTransformation() const = 0;
  // One segment in the room's shared geometry renderer: `from` and `to`
  // added with `size` and `colour` (components 0 to 255), closed as a line
  // strip of their own. Nothing without a renderer.
  virtual void DrawLineSegment(const glm::vec3& from, const glm::vec3& to, float size, const glm::ivec4& colour) = 0;
  virtual ROIManager* RoiManagerOf(VoxelProject* project) const = 0;
  virtual ProjectIO::Project ProjectFileOf(VoxelProject* project) const = 0;
  // The path the project was opened from; empty for a null project.
  virtual std::string ProjectPathOf(VoxelProject* project) const = 0;
  virtual ITransformation* TransformationOf(VoxelProject* project) const = 0;
  // One box outline in `project`'s front geometry renderer, seen by the
  // local user only: the twelve edges of min..max moved by `transform`,
  // dashed when `dashLength` > 0, else solid; `colour` components 0 to 255.
  // Nothing without a renderer.
  virtual void DrawBoxOf(VoxelProject* project, const glm::vec3& min, const glm::vec3& max,
                         const glm::mat4& transform, float dashLength, float width, const glm::ivec4& colour) = 0;
  virtual std::shared_ptr<DataSliceRenderer> SliceRendererOf(VoxelProject* project) const = 0;
  virtual RenderSchemes* RenderSchemesOf(VoxelProject* project) const = 0;
  virtual glm::mat4 ColourMatrixOf(VoxelProject* project) const = 0;
  virtual bool IsAttached(VoxelProject* project) const = 0;
  // The project's own reactions to new volume figures.
  virtual void RecomputeHistogramAndColoc(VoxelProject* project) = 0;
  virtual void CreateMeshByIntensity(VoxelProject* project) = 0;
  virtual void UpdateMaskStatistics(VoxelProject* project, std::uint16_t maskId, const std::vector<float>& histogram) = 0;
  virtual void CreateMaskStatisticsStack(VoxelProject* project) = 0;
  // The project's count proofreader forgets its regions: the region of
  // interest they divide was loaded or changed. Only the main project's,
  // and only while its points are being placed (counting state 0); its
  // counting menus are then refreshed.
  virtual void ResetCountProofreading(bool attached) = 0;
  // The project's physical size (voxel count times voxel size).
  virtual glm::vec3 StackSizeOf(VoxelProject* project) const = 0;
  // The project's surfaces follow a new region of interest.
  virtual void RefreshMeshesFromRoi(VoxelProject* project) = 0;
  // The project's mask-statistics plot forgets its values.
  virtual void ClearMaskStatisticsPlot(VoxelProject* project) = 0;
  // The application's Python model features are switched on.
  virtual bool PythonModelsOn() const = 0;
  // Writes the voice recorded so far to the room's WAV writer's file; true
  // when the file was written.
  virtual bool WriteRecordedAudio() = 0;

  // Session: the shared room and the narration.
  // Connected to a session as one of its users (not as its narrating host).
  virtual bool IsSessionUser() const = 0;
  // Connected to other users, as a user or as the narrating host.
  virtual bool IsSessionActive() const = 0;
  virtual bool IsNarrationPlaying() const = 0;
  // A narration is being watched: playing or paused.
  virtual bool IsNarrationPlayingOrPaused() const = 0;
  // The narration player is recording, playing or paused (any state but idle 0).
  virtual bool IsNarrationBusy() const = 0;
  virtual void ShareMaskStroke(const MaskStroke& stroke) = 0;
  virtual void ShareRoi(const glm::vec3& min, const glm::vec3& max, bool first, bool second) = 0;
  // The region items of the room's shared state, as a follower applies them.
  struct SharedRoiItems {
    // Whether the world state holds a snapshot of the room (or of the
    // narration played); without one nothing below means anything.
    bool received = false;
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    bool locked = false;
    std::int32_t displayMode = 0;
    std::vector<MaskStroke> strokes;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> colourPairs;
  };
  // Takes the shared region items; a stroke list that was not empty and a
  // colour list whose first id is above 0 leave the state buffer emptied,
  // so that each is applied once. A section that does not decode is
  // reported and emptied.
  virtual SharedRoiItems TakeSharedRoiItems() = 0;
  // A key-frame sequence is being captured to video.
  virtual bool IsCapturingKeyFrames() const = 0;
  // The world-state track takes up the current state into the key frame at
  // the play head, when key frames are active and one lies there.
  virtual void CaptureWorldStateKeyFrame() = 0;
  // A render's sliders as JSON text.
  virtual void ShareUniforms(const std::string& text, bool attached) = 0;
  virtual void ShareVariant(int variant, bool attached) = 0;
  // The ray caster's box for the room's other users; the identity matrix
  // tells them to forget their saved sites.
  virtual void ShareRayCasterTransform(const glm::mat4& transform) = 0;
  // Asks the project's volume pass for the ray caster's cast.
  virtual void CastRays(VoxelProject* project) = 0;

  // Feedback: what the user sees of long work and of the mask tools.
  virtual void OpenProgressBar(const std::string& title) = 0;
  virtual void UpdateProgressBar(float fraction) = 0;
  virtual void CloseProgressBar() = 0;
  virtual void RefreshMaskControls() = 0;
  virtual bool IsTabletOpen() const = 0;

  // The host registered for `core`; null for a null core or a room without one.
  static VoxelHost* Of(const Core* core);
  // The host that answers questions about a project object; null until the
  // application has installed one.
  static VoxelHost* Installed();
  static void Install(VoxelHost* host);

  // The room `core` keeps `host` until it unregisters, which destroys the
  // host. A room at the address of an earlier one replaces its host.
  static void Register(const Core* core, std::unique_ptr<VoxelHost> host);
  static void Unregister(const Core* core);
};
