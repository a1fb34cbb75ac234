#pragma once
// The link to a running instance as far as the shell asks of it today.
#include "misc/coretrace.h"

class Core;

class DDEHandler {
 public:
  explicit DDEHandler(Core* core) : m_core(core) {
    ShellTrace::Add("DDEHandler");
  }
  ~DDEHandler() {
    ShellTrace::Add("~DDEHandler");
  }
  DDEHandler(const DDEHandler&) = delete;
  DDEHandler& operator=(const DDEHandler&) = delete;

  void CheckForPrivateServerLaunch() { ShellTrace::Add("DDEHandler::CheckForPrivateServerLaunch"); }
  void CheckForDataRoostLaunch() { ShellTrace::Add("DDEHandler::CheckForDataRoostLaunch"); }
  static void Init() { ShellTrace::Add("DDEHandler::Init"); }
  static void Free() { ShellTrace::Add("DDEHandler::Free"); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
