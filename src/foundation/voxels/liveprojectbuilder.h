#pragma once
// Feeds a project while images of a live acquisition arrive, as far as the
// project asks of it today: made when a project names an existing live
// folder. It converts nothing yet; its operations are recorded in the
// shell trace.
#include "core/coretrace.h"
#include "projectfileio/project.h"

class OctreeDriver;

class LiveProjectBuilder {
 public:
  LiveProjectBuilder(ProjectIO::Project project, OctreeDriver* octree) : m_project(std::move(project)), m_octree(octree) {
    ShellTrace::Add("LiveProjectBuilder");
  }
  LiveProjectBuilder(const LiveProjectBuilder&) = delete;
  LiveProjectBuilder& operator=(const LiveProjectBuilder&) = delete;
  void Update() { ShellTrace::Add("LiveProjectBuilder::Update"); }
  int GetDroppedFramesCount() const { return 0; }
  // -1: no frame has been converted.
  float GetLastFrameSeconds() const { return -1.0f; }
  OctreeDriver* GetOctree() const { return m_octree; }

 private:
  ProjectIO::Project m_project;
  OctreeDriver* m_octree;
};
