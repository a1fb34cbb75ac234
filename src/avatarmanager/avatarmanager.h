#pragma once
// Stand-in: multiplayer's avatar manager will replace it.
// The avatar manager as far as the shell asks of it today.
#include <bitset>
#include <string>

#include <glm/mat4x4.hpp>

#include "misc/coretrace.h"

class Core;
namespace VF {
class Camera;
}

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
  // Downloaded avatars: none until avatars are fetched; a test may mark a
  // slot as having one. Slot -1 is the local user.
  bool HasUserAvatar(int user) const { return user >= 0 && user < 32 && m_downloaded.test(static_cast<std::size_t>(user)); }
  void SetHasUserAvatar(int user, bool has) {
    if (user >= 0 && user < 32) m_downloaded.set(static_cast<std::size_t>(user), has);
  }
  void Draw(VF::Camera* /*camera*/, int user, const glm::mat4& transform, float mouth, int expression) {
    ShellTrace::AddFormat("AvatarManager::Draw(%d,%g,%g,%g,%g,%d)", user, static_cast<double>(transform[3][0]),
                          static_cast<double>(transform[3][1]), static_cast<double>(transform[3][2]),
                          static_cast<double>(mouth), expression);
  }

 private:
  Core* m_core;
  std::bitset<32> m_downloaded;
};
