#pragma once
// What the voxel project tests need before a project can be opened: a
// project file to hand it, the playback clock the frame update advances,
// and the playback state the operations leave behind.
#include <filesystem>
#include <memory>
#include <utility>

#include "foundation/voxels/densevoxelrenderer.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"

class VoxelProjectTestAccess {
 public:
  explicit VoxelProjectTestAccess(VoxelProject& project) : m_project(project) {}

  void SetProjectFile(ProjectIO::Project file) { m_project.m_projectFile = std::move(file); }
  void AdvanceTimer(float dt) { m_project.m_playbackTimer += dt; }
  float FramePosition() const { return m_project.m_framePosition; }
  int LoaderState() const { return m_project.m_loaderState; }
  bool IsPlayingForward() const { return m_project.m_isPlayingForward; }
  void BindFrame() { m_project.BindFrame(); }
  void SetDVR(std::shared_ptr<DenseVoxelRenderer> dvr) { m_project.m_dvr = std::move(dvr); }
  void SetShaderPreset(int preset) { m_project.m_shaderPreset = preset; }
  void LoadSavedColorMatrix(bool convertOld) { m_project.LoadSavedColorMatrix(convertOld); }
  void UnBindFrame() { m_project.UnBindFrame(); }
  std::shared_ptr<VF::Texture> MaskColorMap() const { return m_project.m_maskColorMap; }
  void LoadMaskColorMap(int n) { m_project.LoadMaskColorMap(n); }

 private:
  VoxelProject& m_project;
};

namespace VoxelProjectTesting {

// An empty project file of `frames` time frames (one 4^3 block per frame,
// none written), open for writing under `parent`, with its metadata
// database.
inline ProjectIO::Project FramesProject(const std::filesystem::path& parent, int frames,
                                        ProjectIO::Channels channels = ProjectIO::SingleChannel) {
  ProjectIO::Project project = ProjectIO::CreateProject(parent, "frames");
  project.SetUnpaddedImageDimensions(glm::ivec3(4));
  project.Init(ProjectIO::UINT16, channels, glm::ivec3(4), frames, 0);
  return project;
}

}  // namespace VoxelProjectTesting
