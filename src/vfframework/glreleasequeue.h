#pragma once
// GL names whose last holder let go on a thread without the context: their
// deletions wait here until the frame thread drains the queue, once per
// frame (the application's frame and the GL tests call Drain).
#include <cstddef>
#include <functional>

#include "misc/vfexport.h"

namespace VF {

class VOXMIRA_API GLReleaseQueue {
 public:
  // Any thread.
  static void Post(std::function<void()> release);
  // The frame thread: runs every queued release, oldest first; the count run.
  static std::size_t Drain();
  static std::size_t GetPendingCount();
};

}  // namespace VF
