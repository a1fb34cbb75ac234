#pragma once
// The patches of one tick's broadcast, by the state they start from: the
// clients that confirmed the same state are sent the same patches, made
// once by whichever client's task asks first while the others wait for it.
// Clients with other bases are served in parallel. A tick's broadcast owns
// one, and drops it when its tasks are done.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class TickPatches {
 public:
  struct Patches {
    // False when no patch could be made: the state travels whole.
    bool made = false;
    std::string a;
    std::string b;
  };
  // The patches from state `base`, made by `make` on the first call for it.
  const Patches& For(std::uint32_t base, const std::function<Patches()>& make);

 private:
  struct Entry {
    std::once_flag once;
    Patches patches;
  };
  std::mutex m_lock;
  std::map<std::uint32_t, std::unique_ptr<Entry>> m_entries;
};
