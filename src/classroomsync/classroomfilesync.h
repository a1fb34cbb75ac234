#pragma once
// Stand-in: the cloud and network services will replace it.
// The classroom file sync as far as the shell asks of it today.
#include "misc/coretrace.h"

class Core;

class ClassroomFileSync {
 public:
  explicit ClassroomFileSync(Core* core) : m_core(core) {
    ShellTrace::Add("ClassroomFileSync");
  }
  ~ClassroomFileSync() {
    ShellTrace::Add("~ClassroomFileSync");
  }
  ClassroomFileSync(const ClassroomFileSync&) = delete;
  ClassroomFileSync& operator=(const ClassroomFileSync&) = delete;
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
