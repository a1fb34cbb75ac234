#pragma once
// A run of automatic counting over one project; the project holds at most
// one.
#include "misc/vfexport.h"

class VOXMIRA_API AutoCounter {
 public:
  virtual ~AutoCounter() = default;
  virtual void Run() = 0;
  // 0 to 1; 1 once the run's points are merged.
  virtual float GetProgress() = 0;
};
