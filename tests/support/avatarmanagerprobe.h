#pragma once
// Test access to the avatar manager's tables, masks and workers: what each
// slot shows, which models and GL objects it holds, and a way to let its
// pool finish and run the completions without a frame's scan.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "avatarmanager/avatarmanager.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace tinygltf {
class Model;
}

class AvatarManagerProbe {
 public:
  // Until the pool is idle and its completions have run (a load may queue
  // a download that queues a load: a few rounds).
  static void Settle(AvatarManager& manager) {
    for (int round = 0; round < 8; ++round) {
      manager.m_workers->WaitForAll();
      manager.m_workers->ProcessCallbacks();
    }
  }
  // What a slot shows, as if its model had been loaded.
  static void SetShownName(AvatarManager& manager, int slot, const std::string& name) {
    manager.m_userModelNames[static_cast<std::size_t>(slot)] = name;
  }
  static std::string ShownName(const AvatarManager& manager, int slot) {
    return manager.m_userModelNames[static_cast<std::size_t>(slot)];
  }
  static std::shared_ptr<tinygltf::Model> Model(const AvatarManager& manager, const std::string& name) {
    const auto found = manager.m_models.find(name);
    return found != manager.m_models.end() ? found->second : nullptr;
  }
  static std::size_t ModelCount(const AvatarManager& manager) { return manager.m_models.size(); }
  static std::map<std::int32_t, std::uint32_t> Buffers(const AvatarManager& manager, const std::string& name) {
    const auto found = manager.m_gpuBuffers.find(name);
    return found != manager.m_gpuBuffers.end() ? found->second : std::map<std::int32_t, std::uint32_t>();
  }
  static std::vector<std::uint32_t> Textures(const AvatarManager& manager, const std::string& name) {
    const auto found = manager.m_textures.find(name);
    return found != manager.m_textures.end() ? found->second : std::vector<std::uint32_t>();
  }
  static std::uint32_t Downloading(const AvatarManager& manager) { return manager.m_downloadingMask; }
  static std::uint32_t Loading(const AvatarManager& manager) { return manager.m_loadingMask; }
  static std::map<std::int32_t, float> BlinkTimers(const AvatarManager& manager) {
    return {manager.m_blinkTimers.begin(), manager.m_blinkTimers.end()};
  }
  // An injected timer, as Update would have counted it down.
  static void SetBlinkTimer(AvatarManager& manager, int user, float seconds) { manager.m_blinkTimers[user] = seconds; }
  static void ForgetBlinkTimer(AvatarManager& manager, int user) { manager.m_blinkTimers.erase(user); }
  // The avatar program (null before the first draw) and the vertex array
  // its draws bind their buffers in.
  static std::uint32_t Program(const AvatarManager& manager) {
    return manager.m_program != nullptr ? manager.m_program->GetProgram() : 0;
  }
  static std::uint32_t VertexArray(const AvatarManager& manager) { return manager.m_vertexArray; }
};
