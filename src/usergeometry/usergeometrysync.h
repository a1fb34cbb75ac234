#pragma once
// Shares user geometry with the session; as far as the shell asks of it
// today.
#include "core/coretrace.h"

class Core;

class UserGeometrySync {
 public:
  explicit UserGeometrySync(Core* core) : m_core(core) {
    ShellTrace::Add("UserGeometrySync");
  }
  ~UserGeometrySync() {
    ShellTrace::Add("~UserGeometrySync");
  }
  UserGeometrySync(const UserGeometrySync&) = delete;
  UserGeometrySync& operator=(const UserGeometrySync&) = delete;

  void Send() { ShellTrace::Add("UserGeometrySync::Send"); }
  void ApplyRemote() { ShellTrace::Add("UserGeometrySync::ApplyRemote"); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
