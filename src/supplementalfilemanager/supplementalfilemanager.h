#pragma once
// Stand-in: the content libraries will replace it.
// Shows images, cards and videos in the scene; as far as the shell asks of it
// today.
#include <string>

#include "misc/coretrace.h"

class Core;

class SupplementalFileManager {
 public:
  explicit SupplementalFileManager(Core* core) : m_core(core) {
    ShellTrace::Add("SupplementalFileManager");
  }
  ~SupplementalFileManager() {
    ShellTrace::Add("~SupplementalFileManager");
  }
  SupplementalFileManager(const SupplementalFileManager&) = delete;
  SupplementalFileManager& operator=(const SupplementalFileManager&) = delete;

  void Update(float /*dt*/) { ShellTrace::Add("SupplementalFileManager::Update"); }
  void SetDisplayImage(const std::string& path) { ShellTrace::Add("SupplementalFileManager::SetDisplayImage(" + path + ")"); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
