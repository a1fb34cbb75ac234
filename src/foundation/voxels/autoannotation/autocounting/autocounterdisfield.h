#pragma once
// The automatic counter of a project: a tiled convolution run on the
// project's own task manager. A stand-in until the counter itself exists:
// its start is recorded in the shell trace and its progress (0 to 1) is set
// from outside.
#include "misc/coretrace.h"

class TaskManager;
class VoxelProject;

class AutoCounterDisField {
 public:
  AutoCounterDisField(VoxelProject* project, TaskManager* tasks, float threshold, bool flag)
      : m_project(project), m_tasks(tasks), m_threshold(threshold), m_flag(flag) {}
  AutoCounterDisField(const AutoCounterDisField&) = delete;
  AutoCounterDisField& operator=(const AutoCounterDisField&) = delete;

  void Start() { ShellTrace::Add("AutoCounterDisField::Start"); }
  float GetProgress() const { return m_progress; }
  void SetProgress(float progress) { m_progress = progress; }

 private:
  VoxelProject* m_project = nullptr;
  TaskManager* m_tasks = nullptr;
  float m_threshold = 0.0f;
  bool m_flag = false;
  float m_progress = 0.0f;
};
