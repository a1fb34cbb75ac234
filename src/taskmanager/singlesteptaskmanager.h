#pragma once
// A pool whose hand-back is spread over frames: each ProcessCallbacks runs at
// most one completion callback and then at most one main-thread job, so that
// no single frame pays for a burst of finished work.
#include "taskmanager/taskmanager.h"

class SingleStepTaskManager : public TaskManager {
 public:
  using TaskManager::TaskManager;
  void ProcessCallbacks() override;
};
