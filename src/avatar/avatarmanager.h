#pragma once
// The avatar manager as far as the shell asks of it today.
#include <string>

#include "core/coretrace.h"

class Core;

class AvatarManager {
 public:
  explicit AvatarManager(Core* core) : m_core(core) {
    ShellTrace::Add("AvatarManager");
  }
  ~AvatarManager() {
    ShellTrace::Add("~AvatarManager");
  }
  AvatarManager(const AvatarManager&) = delete;
  AvatarManager& operator=(const AvatarManager&) = delete;

  void Update(float /*dt*/) { ShellTrace::Add("AvatarManager::Update"); }
  void AddModel(int user, const std::string& name) { ShellTrace::AddFormat("AvatarManager::AddModel(%d,%s)", user, name.c_str()); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
