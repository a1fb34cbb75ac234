#pragma once
// The tablet widget as far as the streaming code asks of it today: whether
// it is shown, set from outside until the widget exists.
#include <atomic>

#include "vfframework/vfexport.h"

class VOXMIRA_API Tablet {
 public:
  bool IsOpen() const { return m_open.load(); }
  void SetOpen(bool open) { m_open.store(open); }

 private:
  std::atomic<bool> m_open{false};
};
