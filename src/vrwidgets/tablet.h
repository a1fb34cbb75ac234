#pragma once
// The tablet widget as far as the streaming code asks of it today: whether
// it is shown, set from outside until the widget exists.
#include <atomic>

#include <glm/vec2.hpp>

#include "core/coretrace.h"
#include "vfframework/vfexport.h"

class Core;

class VOXMIRA_API Tablet {
 public:
  Tablet() = default;
  explicit Tablet(Core* core) : m_core(core) {}
  // The size of the tablet's framebuffer and its dots per inch.
  void Init(glm::ivec2 size, glm::ivec2 dpi) {
    ShellTrace::AddFormat("Tablet::Init(%d,%d,%d,%d)", size.x, size.y, dpi.x, dpi.y);
  }
  void Update(float /*dt*/) { ShellTrace::Add("Tablet::Update"); }
  Core* GetCore() const { return m_core; }

  bool IsOpen() const { return m_open.load(); }
  void SetOpen(bool open) { m_open.store(open); }

 private:
  Core* m_core = nullptr;
  std::atomic<bool> m_open{false};
};
