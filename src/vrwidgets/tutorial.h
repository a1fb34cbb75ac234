#pragma once
// The process-wide tutorial as far as the application asks of it today: it
// keeps the Core it is given and is stepped every frame.
#include "misc/coretrace.h"

class Core;

class Tutorial {
 public:
  static Tutorial& GetInstance() {
    static Tutorial tutorial;
    return tutorial;
  }
  void Init(Core* core) {
    ShellTrace::Add("Tutorial::Init");
    m_core = core;
  }
  void Update(float /*dt*/) { ShellTrace::Add("Tutorial::Update"); }
  Core* GetCore() const { return m_core; }

 private:
  Tutorial() = default;
  Core* m_core = nullptr;
};
