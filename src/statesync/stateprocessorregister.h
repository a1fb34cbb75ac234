#pragma once
// Stand-in: the state synchronisation's processor register will replace it.
// The hash over the world-state types of this build, which a server and its
// clients must share. Until the state processors exist it is a settable
// text.
#include <mutex>
#include <string>

class StateProcessorRegister {
 public:
  static constexpr const char* k_standInHash = "world-state-types-unregistered";

  static std::string GetProcessorHash() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Hash();
  }
  static void SetProcessorHash(const std::string& hash) {
    std::lock_guard<std::mutex> lock(Mutex());
    Hash() = hash;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::string& Hash() {
    static std::string hash = k_standInHash;
    return hash;
  }
};
