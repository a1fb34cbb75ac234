#pragma once
// A project that notes in the shell's trace when it is drawn ("project
// <name>") and keeps what the view looked like then: the camera, its
// volume's head and whether the head clips the volume.
#include <string>
#include <utility>

#include <glm/vec3.hpp>

#include "misc/coretrace.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfcamera.h"

class NotedProject : public VoxelProject {
 public:
  NotedProject(Core* core, bool attached, std::string name) : VoxelProject(core, attached), m_name(std::move(name)) {}
  void OnNonUIRender(int, bool, VF::Camera* camera) override {
    ShellTrace::Add("project " + m_name);
    ++draws;
    drawnEye = camera->GetEye();
    drawnDirection = camera->GetDirection();
    drawnUp = camera->GetUp();
    drawnHead = GetOctree()->GetFakeHeadPosition();
    drawnHeadClipping = GetOctree()->GetUseHeadClipping();
  }
  int draws = 0;
  glm::vec3 drawnEye{0.0f};
  glm::vec3 drawnDirection{0.0f};
  glm::vec3 drawnUp{0.0f};
  glm::vec3 drawnHead{0.0f};
  bool drawnHeadClipping = false;

 private:
  std::string m_name;
};
