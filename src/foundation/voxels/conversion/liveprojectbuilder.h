#pragma once
// Feeds a project while a microscope delivers its images: queued frames
// become blocks of the project file. A stand-in until the builder itself
// exists: its update is recorded in the shell trace, and the two figures
// it reports are set from outside.
#include <utility>

#include "misc/coretrace.h"
#include "projectfileio/project.h"

class OctreeDriver;

class LiveProjectBuilder {
 public:
  LiveProjectBuilder(ProjectIO::Project project, OctreeDriver* driver)
      : m_project(std::move(project)), m_driver(driver) {}
  LiveProjectBuilder(const LiveProjectBuilder&) = delete;
  LiveProjectBuilder& operator=(const LiveProjectBuilder&) = delete;

  void Update() { ShellTrace::Add("LiveProjectBuilder::Update"); }
  int GetDroppedFramesCount() const { return m_droppedFrames; }
  // Seconds the last frame took; -1 while there is no value.
  float GetLastFrameSeconds() const { return m_lastFrameSeconds; }

  void SetDroppedFramesCount(int count) { m_droppedFrames = count; }
  void SetLastFrameSeconds(float seconds) { m_lastFrameSeconds = seconds; }
  OctreeDriver* GetOctreeDriver() const { return m_driver; }

 private:
  ProjectIO::Project m_project;
  OctreeDriver* m_driver = nullptr;
  int m_droppedFrames = 0;
  float m_lastFrameSeconds = -1.0f;
};
