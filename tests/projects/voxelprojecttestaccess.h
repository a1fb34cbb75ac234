#pragma once
// What the voxel project tests need before a project can be opened: a
// project file to hand it, the playback clock the frame update advances,
// and the playback state the operations leave behind.
#include <filesystem>
#include <utility>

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
  void UnBindFrame() { m_project.UnBindFrame(); }

 private:
  VoxelProject& m_project;
};

namespace VoxelProjectTesting {

// An empty project file of `frames` time frames (one 4^3 block per frame,
// none written), open for writing under `parent`.
inline ProjectIO::Project FramesProject(const std::filesystem::path& parent, int frames) {
  ProjectIO::Project project = ProjectIO::CreateProject(parent, "frames");
  project.SetUnpaddedImageDimensions(glm::ivec3(4));
  project.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(4), frames, 0);
  return project;
}

}  // namespace VoxelProjectTesting
