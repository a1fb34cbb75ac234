#include "multiplayer/tickpatches.h"

const TickPatches::Patches& TickPatches::For(std::uint32_t base, const std::function<Patches()>& make) {
  Entry* entry = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    std::unique_ptr<Entry>& held = m_entries[base];
    if (!held) held = std::make_unique<Entry>();
    entry = held.get();
  }
  // Made outside the map's lock: a slow patch holds up only its own base.
  std::call_once(entry->once, [&] { entry->patches = make(); });
  return entry->patches;
}
